/*
 * Ties a profile's preference entries, secure entries and folder together behind a shared state
 * object. Access to preferences goes through ensurePrefs, which loads them once and hands out a
 * view that puts the profile's prefix before each key; secure entries use the same prefix. Member
 * coroutines hold a copy of the store or its state, so they can finish after the object is gone.
 * Reads of named secrets consult a stored list of names first, and long JSON lists are encoded or
 * read on a worker.
 */
#include "services/storage/library_store.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "compat/signal_latch.h"
#include "compat/ui_yield.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "models/media_item.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_id.h"
#include "services/storage/secure_store.h"

#include <QDir>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {

// An indent of -1 keeps the text on one line. Invalid UTF-8 is replaced by U+FFFD, where
// nlohmann's default handler would throw.
QString compactJsonText(const Json &value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Both the erasing of a profile and the first listing of its stored secrets go by this list, so a
// credential name missing here is neither erased nor found in an older profile.
const QStringList LibraryStore::kProfileSecureNames = {
    QStringLiteral("simkl_credentials"),     QStringLiteral("network_proxy"),
    QStringLiteral("tmdb_credentials"),      QStringLiteral("trakt_credentials"),
    QStringLiteral("serializd_credentials"), QStringLiteral("betaseries_credentials"),
    QStringLiteral("sync_passphrase")};

// ---- scoped view -------------------------------------------------------------

std::optional<QString> ScopedPrefs::getString(const QString &k) const {
    // With the prefix "profile.kids." the key "watchlist" is looked up as
    // "profile.kids.watchlist"; with an empty prefix it is used as given.
    return m_store->getString(key(k));
}
std::optional<QStringList> ScopedPrefs::getStringList(const QString &k) const {
    return m_store->getStringList(key(k));
}
std::optional<bool> ScopedPrefs::getBool(const QString &k) const {
    return m_store->getBool(key(k));
}
bool ScopedPrefs::containsKey(const QString &k) const {
    return m_store->containsKey(key(k));
}
QCoro::Task<> ScopedPrefs::setString(const QString &k, const QString &v) const {
    return m_store->setString(key(k), v);
}
QCoro::Task<> ScopedPrefs::setStringList(const QString &k, const QStringList &v) const {
    return m_store->setStringList(key(k), v);
}
QCoro::Task<> ScopedPrefs::setBool(const QString &k, bool v) const {
    return m_store->setBool(key(k), v);
}
QCoro::Task<> ScopedPrefs::remove(const QString &k) const {
    return m_store->remove(key(k));
}

// ---- frame -------------------------------------------------------------------

LibraryStore::LibraryStore(QString profileId, PreferenceStore *prefs, SecureStore *secure, Clock *clock)
    : m_state(std::make_shared<State>()) {
    // The id is not checked here: ensurePrefs does that, so a refused id shows up in the first
    // operation and not in the constructor.
    m_state->profileId = profileId.isEmpty() ? kDefaultProfileId : std::move(profileId);
    // The closing dot keeps ids apart: "profile.kid." does not match "profile.kids.watchlist" when
    // entries are selected by prefix.
    if (m_state->profileId != kDefaultProfileId)
        m_state->prefix = QStringLiteral("profile.") + m_state->profileId + u'.';
    m_state->prefs = prefs;
    m_state->secure = secure;
    m_state->clock = clock ? clock : &Clock::system();
}

const QString &LibraryStore::profileId() const {
    return m_state->profileId;
}

const QString &LibraryStore::keyPrefix() const {
    return m_state->prefix;
}

QCoro::Task<ScopedPrefs *> LibraryStore::ensurePrefs() {
    // This local reference keeps the state alive across the suspensions below, even when the store
    // itself is destroyed meanwhile.
    const std::shared_ptr<State> state = m_state;
    if (state->view)
        co_return state->view.get();
    if (state->failure)
        std::rethrow_exception(state->failure);
    // Every caller, the one that starts the load too, waits on the latch, so
    // callers resume (and write) in the order they asked.
    if (!state->pending) {
        // Set before the load starts, so that a call arriving while the load is suspended finds
        // the latch and does not start a second one.
        state->pending = std::make_shared<SignalLatch>();
        // Parameters, not captures: they live in the coroutine's frame.
        auto load = [](std::shared_ptr<State> state, std::shared_ptr<SignalLatch> loaded) -> QCoro::Task<> {
            try {
                // Checked before a store is touched, because the id becomes part of entry keys.
                requireValidProfileId(state->profileId);
                if (state->prefs) {
                    co_await state->prefs->load();
                } else {
                    QCoro::Task<PreferenceStore *> obtain = PreferenceStore::obtain();
                    state->prefs = co_await obtain;
                }
                state->view = std::make_unique<ScopedPrefs>(state->prefs, state->prefix);
            } catch (...) {
                state->failure = std::current_exception();
            }
            // Reached on success and failure alike, since the catch above keeps the exception. If
            // the latch stayed shut, the waiting callers would never resume.
            loaded->open();
        };
        detach(load(state, state->pending), QStringLiteral("library store"));
    }
    const std::shared_ptr<SignalLatch> pending = state->pending;
    co_await pending->wait();
    if (state->failure)
        std::rethrow_exception(state->failure);
    co_return state->view.get();
}

QCoro::Task<SecureStore *> LibraryStore::secureStore() {
    const std::shared_ptr<State> state = m_state;
    // Unlike in ensurePrefs, a failure is not kept here: the next call asks for the store again.
    if (!state->secure) {
        QCoro::Task<SecureStore *> obtain = SecureStore::obtain();
        state->secure = co_await obtain;
    }
    co_return state->secure;
}

namespace {

bool profileHasEntries(const ScopedPrefs &view) {
    const QStringList keys = view.store()->keys();
    // With the empty prefix of "default" every key in the store counts, those of other profiles
    // included; at worst this causes a needless probe of the secure store.
    if (view.prefix().isEmpty())
        return !keys.isEmpty();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const QString &k) { return k.startsWith(view.prefix()); });
}

// The stored-name list, made when the profile has none yet.
QCoro::Task<QStringList> storedSecureNames(LibraryStore self) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    if (const auto names = view->getStringList(LibraryStore::kStoredSecureNamesKey))
        co_return *names;
    QStringList found;
    // A profile without entries skips the probe and gets an empty list, so the secure store is not
    // opened for it.
    if (profileHasEntries(*view)) {
        SecureStore *secure = co_await self.secureStore();
        for (const QString &name : LibraryStore::kProfileSecureNames)
            if (co_await secure->read(self.secureKey(name)))
                found.append(name);
    }
    // Looked up again because the secure reads suspend: a writeNamedSecret running meanwhile may
    // have stored the list, and writing `found` over it would drop the name it added.
    if (!view->getStringList(LibraryStore::kStoredSecureNamesKey))
        co_await view->setStringList(LibraryStore::kStoredSecureNamesKey, found);
    co_return view->getStringList(LibraryStore::kStoredSecureNamesKey).value_or(found);
}

} // namespace

QCoro::Task<std::optional<QString>> LibraryStore::readNamedSecret(QString name) {
    LibraryStore self = *this;
    const QStringList stored = co_await storedSecureNames(self);
    if (!stored.contains(name))
        co_return std::nullopt;
    SecureStore *secure = co_await self.secureStore();
    co_return co_await secure->read(self.secureKey(name));
}

QCoro::Task<> LibraryStore::writeNamedSecret(QString name, QString text) {
    LibraryStore self = *this;
    const QStringList stored = co_await storedSecureNames(self);
    SecureStore *secure = co_await self.secureStore();
    // The secret is written before its name is listed, so a failing write does not leave a listed
    // name behind.
    co_await secure->write(self.secureKey(name), text);
    ScopedPrefs *view = co_await self.ensurePrefs();
    // The list is read afresh, since another write may have added its name while this one was
    // suspended; `stored` is only the fallback.
    QStringList now = view->getStringList(kStoredSecureNamesKey).value_or(stored);
    if (!now.contains(name)) {
        now.append(name);
        co_await view->setStringList(kStoredSecureNamesKey, now);
    }
}

QCoro::Task<QString> LibraryStore::encodeJson(Json value, int count) {
    // The caller supplies the count, and nested size plays no part: with 63 the text is made on
    // the calling thread, with 64 on a worker.
    if (count < kEncodeOffThreadCount)
        co_return compactJsonText(value);
    // The tree is taken out, so that it is freed on the worker too.
    auto encode = [value = std::move(value)]() mutable {
        const Json tree = std::move(value);
        return compactJsonText(tree);
    };
    QCoro::Task<QString> task = kivoCompute(std::move(encode));
    co_return co_await task;
}

QCoro::Task<JsonMaps> LibraryStore::decodeMapList(QString text) {
    if (text.isEmpty())
        co_return JsonMaps();
    QCoro::Task<JsonMaps> task = decodeJsonListMapsInWorker(std::move(text));
    co_return co_await task;
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::hydrateInSlices(JsonMaps maps) {
    auto read = [](const Json &map) { return MediaItem::fromJson(map); };
    QCoro::Task<std::vector<MediaItem>> task =
        mapYielding(std::move(maps), read, QStringLiteral("store-hydrate-items"));
    co_return co_await task;
}

namespace {

struct ReadItems {
    std::vector<MediaItem> items;
    int bad = 0;
};

// The items of the maps, the bad ones counted; the read trees are freed here.
ReadItems readItemsSkippingBad(JsonMaps maps) {
    ReadItems out;
    out.items.reserve(maps.size());
    for (const Json &map : maps) {
        try {
            out.items.push_back(MediaItem::fromJson(map));
        } catch (const std::exception &) {
            // Of three maps with an unreadable second one, the first and third are kept in order
            // and the count becomes 1.
            ++out.bad;
        }
    }
    // Swapping with an empty vector releases the storage at this point; clear() would keep the
    // capacity.
    JsonMaps().swap(maps);
    return out;
}

} // namespace

QCoro::Task<std::vector<MediaItem>> LibraryStore::hydrateSkippingBad(JsonMaps maps, int *skipped) {
    ReadItems read;
    // 255 maps are read on the calling thread and 256 go to a worker. Both paths use the same
    // reader, so items and count do not depend on the size.
    if (static_cast<qsizetype>(maps.size()) < kHydrateOffThreadCount) {
        read = readItemsSkippingBad(std::move(maps));
    } else {
        // Read on a worker: the items, the strings they hold and the freed
        // trees never touch the UI loop's memory.
        auto job = [maps = std::move(maps)]() mutable { return readItemsSkippingBad(std::move(maps)); };
        QCoro::Task<ReadItems> reading = kivoCompute(std::move(job), QStringLiteral("store-hydrate-items"));
        read = co_await reading;
    }
    // Written only after the read has finished, so the pointer has to stay valid until the task
    // completes.
    if (skipped)
        *skipped = read.bad;
    co_return std::move(read.items);
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadMediaItemList(QString key) {
    LibraryStore self = *this;
    // Outside the try on purpose of the contract: a refused profile id or a failed load reaches
    // the caller and is not mistaken for an empty list.
    ScopedPrefs *view = co_await self.ensurePrefs();
    const std::optional<QString> text = view->getString(key);
    if (!text || text->isEmpty())
        co_return std::vector<MediaItem>();
    try {
        JsonMaps maps = co_await decodeMapList(*text);
        int skipped = 0;
        std::vector<MediaItem> items = co_await hydrateSkippingBad(std::move(maps), &skipped);
        noteSkippedElements(key, skipped);
        co_return items;
    } catch (const std::exception &e) {
        // The stored text is left untouched here; only this load gives an empty list.
        KivoLog::w(kStoreLogTag, QStringLiteral("unreadable list %1, using none").arg(key), errorText(e));
    }
    co_return std::vector<MediaItem>();
}

QCoro::Task<QString> LibraryStore::profileDirectory() {
    return AppDocuments::profileDirectory(profileId());
}

QCoro::Task<> LibraryStore::deleteProfileData() {
    LibraryStore self = *this;
    // The prefix of "default" is empty, so the startsWith below would match every key in the
    // store, other profiles' entries included.
    if (self.profileId() == kDefaultProfileId)
        co_return;
    // This also validates the id, so a refused one throws before anything is erased.
    ScopedPrefs *view = co_await self.ensurePrefs();
    PreferenceStore *prefs = view->store();
    const QString prefix = self.keyPrefix();

    // Source ids are read before the list goes, so that their secrets go too.
    const QStringList sourceIds = sourceIdsInList(view->getString(kSourcesKey));

    for (const QString &key : prefs->keys()) {
        if (key.startsWith(prefix))
            co_await prefs->remove(key);
    }

    // The keys are gathered before the secure store is opened. With two sources there are 14:
    // seven credential names, one further entry and three for each source.
    QStringList secureKeys;
    for (const QString &name : kProfileSecureNames)
        secureKeys.append(self.secureKey(name));
    secureKeys.append(self.secureKey(kSourcesUnreadableName));
    for (const QString &id : sourceIds) {
        secureKeys.append(self.sourcePasswordKey(id));
        secureKeys.append(self.sourcePlexAccountKey(id));
        secureKeys.append(self.sourceFieldsKey(id));
    }
    try {
        SecureStore *secure = co_await self.secureStore();
        for (const QString &key : std::as_const(secureKeys)) {
            // Each deletion has its own catch, so one failure does not keep the remaining entries
            // from being deleted; the outer catch handles a store that cannot be obtained.
            try {
                co_await secure->remove(key);
            } catch (const std::exception &e) {
                KivoLog::w(kStoreLogTag, QStringLiteral("profile erase: a secure entry was not deleted"),
                           errorText(e));
            }
        }
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("profile erase: secure store unavailable"), errorText(e));
    }

    try {
        // profileFolderPath is used because profileDirectory would create the folder just to have
        // it removed.
        const QString folder = co_await AppDocuments::profileFolderPath(self.profileId());
        QDir dir(folder);
        // A missing folder counts as done. removeRecursively gives false when something could not
        // be deleted, and that is only journalled.
        if (dir.exists() && !dir.removeRecursively())
            KivoLog::w(kStoreLogTag, QStringLiteral("profile erase: folder not fully removed"));
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("profile erase: folder not removed"), errorText(e));
    }
}

} // namespace kivo
