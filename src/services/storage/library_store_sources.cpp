/*
 * Stores IPTV sources in two parts, a JSON list in the preferences with secrets removed or masked,
 * and the clear texts in the secure store. saveSources writes the secrets first, then the list and
 * its time stamp, and then publishes to the sources bridge. loadSources parses the list, reads the
 * matching secrets and merges them, saving again when a record still held a secret or had to be
 * dropped. It then lets a newer sibling list replace the result. Categories are a plain JSON list
 * with no secret part.
 */
#include "compat/ui_yield.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "models/address_credentials.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/channel_sources_bridge.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_state.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace kivo {

namespace {

bool nonEmpty(const std::optional<QString> &value) {
    return value && !value->isEmpty();
}

// Address fields that may carry credentials: stored masked, kept clear in
// the source's fields entry of the secure store.
struct AddressField {
    // Names the field in the stored record and in the secure fields entry alike. It must equal the
    // name toJson uses, because storedFormOf overwrites the clear address under this name.
    const char *key;
    // A pointer to member lets the same loop read the field from a source and, in
    // restoreSecretFields, write it back.
    std::optional<QString> IptvSource::*member;
};
// Adding an address field here covers masking, restoring and log redaction together, since those
// helpers all loop over this table.
constexpr AddressField kAddressFields[] = {{"playlistUrl", &IptvSource::playlistUrl},
                                           {"epgUrl", &IptvSource::epgUrl},
                                           {"serverUrl", &IptvSource::serverUrl},
                                           {"alternateServerUrl", &IptvSource::alternateServerUrl}};

// A Stalker source's user is its device's MAC address.
bool keepsUserSecret(const IptvSource &source) {
    return source.type == IptvSourceType::stalker && nonEmpty(source.username);
}

// The clear texts of the fields the stored record masks or leaves out; empty
// when there are none.
Json secretFieldsOf(const IptvSource &source) {
    Json fields = Json::object();
    for (const AddressField &field : kAddressFields) {
        const std::optional<QString> &value = source.*field.member;
        // An address without credentials is not copied, so a source with plain addresses gives an
        // empty object and saveSources removes its fields entry.
        if (value && hasAddressCredentials(*value))
            fields[field.key] = value->toStdString();
    }
    if (keepsUserSecret(source))
        fields["username"] = source.username->toStdString();
    return fields;
}

// The record as stored: no password or token, addresses masked, no MAC.
Json storedFormOf(const IptvSource &source) {
    Json object = source.toJson();
    // The password and token have secure entries of their own. Erasing a key that is absent does
    // nothing, so no check is needed.
    object.erase("password");
    object.erase("plexAccountToken");
    for (const AddressField &field : kAddressFields) {
        const std::optional<QString> &value = source.*field.member;
        // Uses the same condition as secretFieldsOf. The two must stay in step, or an address
        // would be masked here without its clear text being kept.
        if (value && hasAddressCredentials(*value))
            object[field.key] = maskAddressCredentials(*value).toStdString();
    }
    if (keepsUserSecret(source))
        object["username"] = nullptr;
    return object;
}

// Whether the stored record has masked fields or a missing MAC to fill in
// from the secure store.
bool needsSecretFields(const IptvSource &stored) {
    // A Stalker record without a user always asks for the entry, even if no MAC was ever saved;
    // the read then simply finds nothing to fill in.
    if (stored.type == IptvSourceType::stalker && !nonEmpty(stored.username))
        return true;
    for (const AddressField &field : kAddressFields) {
        const std::optional<QString> &value = stored.*field.member;
        // The asterisks are taken as the sign of a masked address. An address that contains them
        // by chance costs only an extra read, because restoreSecretFields replaces a field only on
        // an exact match.
        if (value && value->contains(QLatin1String("***")))
            return true;
    }
    return false;
}

// Fills the stored record's masked fields from the secure entry: a clear
// text is taken only when it masks to what the record holds. Gives whether
// the stored record held a secret in clear.
bool restoreSecretFields(IptvSource &source, const std::optional<QString> &entry) {
    // Worked out before anything is filled in. Afterwards the restored clear texts would look like
    // secrets found in the record, and every such load would cause a save.
    bool clearInRecord = keepsUserSecret(source);
    for (const AddressField &field : kAddressFields) {
        const std::optional<QString> &value = source.*field.member;
        clearInRecord = clearInRecord || (value && hasAddressCredentials(*value));
    }
    if (!entry || entry->isEmpty())
        return clearInRecord;
    // Parsing with exceptions off gives a discarded value for broken text, which then fails the
    // object test.
    const Json fields = Json::parse(entry->toStdString(), nullptr, false);
    if (!fields.is_object())
        return clearInRecord;
    // A member that is missing or not a string counts as no clear text, so one odd field does not
    // stop the others from being restored.
    auto text = [&fields](const char *key) -> std::optional<QString> {
        const auto it = fields.find(key);
        if (it == fields.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    for (const AddressField &field : kAddressFields) {
        std::optional<QString> &value = source.*field.member;
        const std::optional<QString> clear = text(field.key);
        // Masking the clear text again and comparing guards against a stale entry. If the record
        // now points at another host than the entry, the masks differ and the record's address
        // stays.
        if (value && clear && maskAddressCredentials(*clear) == *value)
            value = clear;
    }
    // The MAC is filled in only when the record has none, so a user still in clear in an older
    // record wins over the entry.
    if (source.type == IptvSourceType::stalker && !nonEmpty(source.username))
        if (const std::optional<QString> mac = text("username"); mac && !mac->isEmpty())
            source.username = mac;
    return clearInRecord;
}

// Collects the texts to hide from logs: password, Plex token, credentials inside addresses and the
// Stalker MAC. It needs sources with their secrets restored, since a masked record no longer
// contains them. Absent passwords and tokens go in as empty strings.
QStringList logSecretsOf(const QList<IptvSource> &sources) {
    QStringList secrets;
    for (const IptvSource &source : sources) {
        secrets << source.password.value_or(QString()) << source.plexAccountToken.value_or(QString());
        for (const AddressField &field : kAddressFields)
            secrets << addressCredentials((source.*field.member).value_or(QString()));
        if (keepsUserSecret(source))
            secrets << *source.username;
    }
    return secrets;
}

// The reads are all started before the first is awaited; a failure is raised
// once every read has ended.
QCoro::Task<std::vector<std::optional<QString>>> readTogether(SecureStore *secure, QStringList keys) {
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    // Result i belongs to key i, which loadSources relies on when it indexes the passwords by
    // source position.
    reads.reserve(std::size_t(keys.size()));
    for (const QString &key : std::as_const(keys))
        reads.push_back(secure->read(key));
    std::vector<std::optional<QString>> values;
    values.reserve(reads.size());
    std::exception_ptr failure;
    for (QCoro::Task<std::optional<QString>> &read : reads) {
        try {
            values.push_back(co_await read);
        } catch (...) {
            // Only the first failure is kept, and the loop goes on so that no started read is left
            // unawaited.
            if (!failure)
                failure = std::current_exception();
            values.emplace_back();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return values;
}

} // namespace

// Looks only at the raw objects and builds no IptvSource, so it also returns ids of records that
// loadSources would drop. List order is kept and duplicates are not removed.
QStringList sourceIdsInList(const std::optional<QString> &text) {
    QStringList ids;
    if (!text)
        return ids;
    const Json root = Json::parse(text->toStdString(), nullptr, false);
    if (!root.is_array())
        return ids;
    for (const Json &object : root) {
        if (!object.is_object())
            continue;
        const auto id = object.find("id");
        if (id != object.end() && id->is_string() && !id->get_ref<const std::string &>().empty())
            ids.append(QString::fromStdString(id->get<std::string>()));
    }
    return ids;
}

// Replaces the stored list with the given one and brings the secrets of its sources up to date.
// Secrets of sources that are no longer in the list are not touched; deleteSourcePassword removes
// those by id.
QCoro::Task<> LibraryStore::saveSources(QList<IptvSource> sources) {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    SecureStore *secure = co_await self.secureStore();
    // Secrets go first. If one of these writes throws, the old list is still in place, and no
    // record has been stripped of a secret that was not stored elsewhere.
    for (const IptvSource &source : std::as_const(sources)) {
        const QString passwordKey = self.sourcePasswordKey(source.id);
        // An empty password removes the entry; left in place, the old password would come back on
        // the next load.
        if (nonEmpty(source.password))
            co_await secure->write(passwordKey, *source.password);
        else
            co_await secure->remove(passwordKey);
        const QString tokenKey = self.sourcePlexAccountKey(source.id);
        // A token on a source that is not Plex is treated as absent, so changing a source's type
        // also clears its old token.
        if (source.type == IptvSourceType::plex && nonEmpty(source.plexAccountToken))
            co_await secure->write(tokenKey, *source.plexAccountToken);
        else
            co_await secure->remove(tokenKey);
        const Json fields = secretFieldsOf(source);
        if (!fields.empty())
            co_await secure->write(self.sourceFieldsKey(source.id), compactJsonText(fields));
        else
            co_await secure->remove(self.sourceFieldsKey(source.id));
    }
    Json list = Json::array();
    for (const IptvSource &source : std::as_const(sources))
        list.push_back(storedFormOf(source));
    co_await view->setString(kSourcesKey, compactJsonText(list));
    // The stamp is what adoptSiblingSourcesIfNeeded compares with the sibling's. It is written
    // after the list, so it does not announce a list that failed to store.
    co_await view->setString(kSourcesUpdatedAtKey, DateTime::nowUtc(*self.m_state->clock).toIso());
    LogRedactor::instance().registerSecrets(logSecretsOf(sources));
    // Last on purpose: the list, its stamp and the secrets are stored by the time the profile is
    // published.
    ChannelSourcesBridge::instance().publish(self.profileId());
}

QCoro::Task<QList<IptvSource>> LibraryStore::loadSources() {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    const std::optional<QString> text = view->getString(kSourcesKey);
    if (!text) {
        // With no list of its own, the profile passes no stamp, so a sibling snapshot for the same
        // profile is accepted whatever its date.
        std::optional<QList<IptvSource>> adopted =
            co_await self.adoptSiblingSourcesIfNeeded({}, std::nullopt);
        if (!adopted)
            co_return QList<IptvSource>();
        LogRedactor::instance().registerSecrets(logSecretsOf(*adopted));
        co_return std::move(*adopted);
    }

    bool resave = false;
    // Set when reading threw, for one record or for the whole list. A record that tryFromJson
    // declines without throwing only sets resave.
    bool keepAside = false;
    QList<IptvSource> sources;
    try {
        const JsonMaps maps = co_await decodeMapList(*text);
        for (const Json &map : maps) {
            std::optional<IptvSource> source;
            try {
                source = IptvSource::tryFromJson(map);
            } catch (const std::exception &e) {
                KivoLog::w(kStoreLogTag, QStringLiteral("dropping a source that cannot be read"),
                           errorText(e));
                keepAside = true;
            }
            if (source)
                sources.append(std::move(*source));
            else
                resave = true;
        }
    } catch (const std::exception &e) {
        // When the list as a whole cannot be decoded, resave is still false, so this load does not
        // overwrite the stored text with an empty list.
        KivoLog::w(kStoreLogTag, QStringLiteral("source list cannot be read, using none"), errorText(e));
        keepAside = true;
        sources.clear();
    }

    SecureStore *secure = co_await self.secureStore();
    // Has to come before the resave below, which replaces the original text in the preferences.
    if (keepAside) {
        const QString asideKey = self.secureKey(kSourcesUnreadableName);
        const std::optional<QString> kept = co_await secure->read(asideKey);
        // An earlier copy is not overwritten, so the first unreadable text is the one that stays.
        if (!kept)
            co_await secure->write(asideKey, *text);
    }

    QStringList passwordKeys;
    QStringList tokenKeys;
    QStringList fieldKeys;
    for (const IptvSource &source : std::as_const(sources)) {
        // There is one password key per source, but token and fields keys only for some, so those
        // two results need their own cursors. For the types Plex, Stalker, Plex the tokens have
        // two entries: index 0 for the first source and 1 for the third.
        passwordKeys.append(self.sourcePasswordKey(source.id));
        if (source.type == IptvSourceType::plex)
            tokenKeys.append(self.sourcePlexAccountKey(source.id));
        if (needsSecretFields(source))
            fieldKeys.append(self.sourceFieldsKey(source.id));
    }
    const std::vector<std::optional<QString>> passwords = co_await readTogether(secure, passwordKeys);
    const std::vector<std::optional<QString>> tokens = co_await readTogether(secure, tokenKeys);
    const std::vector<std::optional<QString>> fields = co_await readTogether(secure, fieldKeys);

    // Each cursor must move under exactly the condition that added its key above, or later sources
    // would receive another source's secret.
    std::size_t tokenAt = 0;
    std::size_t fieldsAt = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        IptvSource &source = sources[i];
        // A record from before the fields entry holds its addresses and MAC
        // in clear: the save moves them.
        const std::optional<QString> entry =
            needsSecretFields(source) ? fields[fieldsAt++] : std::optional<QString>();
        // The call stands left of the || because it also fills the source in. The other way round,
        // a resave already due would skip it and leave the fields masked.
        resave = restoreSecretFields(source, entry) || resave;
        // What tryFromJson read from the stored object.
        const QString jsonPassword = source.password.value_or(QString());
        const QString jsonToken = source.plexAccountToken.value_or(QString());
        // The secure entry wins over a password in the record; the latter then only causes a save
        // that removes it.
        if (nonEmpty(passwords[std::size_t(i)])) {
            source.password = passwords[std::size_t(i)];
            resave = resave || !jsonPassword.isEmpty();
        } else if (!jsonPassword.isEmpty()) {
            // No secure entry yet, so the password from the record is moved there and the source
            // keeps using it.
            co_await secure->write(self.sourcePasswordKey(source.id), jsonPassword);
            resave = true;
        }
        if (source.type != IptvSourceType::plex) {
            // A token on another kind of source is not kept; the save drops it.
            resave = resave || !jsonToken.isEmpty();
            // Skipped without advancing tokenAt, since no token key was added for this source.
            continue;
        }
        const std::optional<QString> &token = tokens[tokenAt++];
        if (nonEmpty(token)) {
            source.plexAccountToken = token;
            resave = resave || !jsonToken.isEmpty();
        } else if (!jsonToken.isEmpty()) {
            co_await secure->write(self.sourcePlexAccountKey(source.id), jsonToken);
            resave = true;
        }
    }
    if (resave)
        co_await self.saveSources(sources);

    // A sibling list replaces the loaded one completely; the two are not merged by source.
    std::optional<QList<IptvSource>> adopted =
        co_await self.adoptSiblingSourcesIfNeeded(sources, readSourcesUpdatedAt(*view));
    if (adopted)
        sources = std::move(*adopted);
    LogRedactor::instance().registerSecrets(logSecretsOf(sources));
    co_return sources;
}

// Removes more than the password: the Plex token, the clear address fields and the remembered Plex
// address go too. The source's record in the list stays, so the caller has to save the list
// without it.
QCoro::Task<> LibraryStore::deleteSourcePassword(QString sourceId) {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    SecureStore *secure = co_await self.secureStore();
    co_await secure->remove(self.sourcePasswordKey(sourceId));
    co_await secure->remove(self.sourcePlexAccountKey(sourceId));
    co_await secure->remove(self.sourceFieldsKey(sourceId));
    co_await view->remove(kPlexActiveUrlPrefix + sourceId);
}

QCoro::Task<> LibraryStore::saveCategories(QList<IptvCategory> categories) {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    Json list = Json::array();
    for (const IptvCategory &category : std::as_const(categories))
        list.push_back(category.toJson());
    co_await view->setString(kCategoriesKey, compactJsonText(list));
}

// Bad categories are only left out of the result. Unlike loadSources, this neither saves again nor
// puts the text aside, so they stay stored until the next saveCategories.
QCoro::Task<QList<IptvCategory>> LibraryStore::loadCategories() {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    QList<IptvCategory> categories;
    const std::optional<QString> text = view->getString(kCategoriesKey);
    if (!text)
        co_return categories;
    try {
        JsonMaps maps = co_await decodeMapList(*text);
        // Catching inside the mapping function limits a failure to its own category; an exception
        // escaping from here would reach the outer catch and empty the list.
        auto read = [](const Json &map) -> std::optional<IptvCategory> {
            try {
                return IptvCategory::fromJson(map);
            } catch (const std::exception &e) {
                KivoLog::w(kStoreLogTag, QStringLiteral("dropping a category that cannot be read"),
                           errorText(e));
                return std::nullopt;
            }
        };
        QCoro::Task<std::vector<std::optional<IptvCategory>>> mapping =
            mapYielding(std::move(maps), read, QStringLiteral("catalog-categories-map"));
        const std::vector<std::optional<IptvCategory>> decoded = co_await mapping;
        categories.reserve(qsizetype(decoded.size()));
        for (const std::optional<IptvCategory> &category : decoded)
            if (category)
                categories.append(*category);
    } catch (const std::exception &e) {
        KivoLog::w(kStoreLogTag, QStringLiteral("category list cannot be read, using none"), errorText(e));
        categories.clear();
    }
    co_return categories;
}

// A missing, empty or unreadable stamp gives nothing, which adoptSiblingSourcesIfNeeded treats as
// having no date to defend. The UTC form matches what saveSources writes.
std::optional<DateTime> LibraryStore::readSourcesUpdatedAt(const ScopedPrefs &view) {
    const std::optional<QString> text = view.getString(kSourcesUpdatedAtKey);
    if (!text || text->isEmpty())
        return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::parseIso(*text);
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

QCoro::Task<std::optional<QList<IptvSource>>>
LibraryStore::adoptSiblingSourcesIfNeeded(QList<IptvSource> sources, std::optional<DateTime> updatedAt) {
    Q_UNUSED(sources);
    ChannelSourcesBridge &bridge = ChannelSourcesBridge::instance();
    if (!bridge.isSupported())
        co_return std::nullopt;
    // Read before the first suspension, so the code after the awaits does not touch this object.
    const QString profile = profileId();
    QCoro::Task<std::optional<ChannelSourcesSnapshot>> pull = bridge.pullSibling();
    std::optional<ChannelSourcesSnapshot> snapshot = co_await pull;
    // A snapshot taken for another profile is ignored, so sources do not cross between profiles.
    if (!snapshot || snapshot->profileId != profile)
        co_return std::nullopt;
    // The sibling must be strictly newer: with equal stamps the own list stays, and one second
    // later the sibling's is taken. If only the own list has a stamp, the sibling loses.
    if (updatedAt && (!snapshot->updatedAt || *snapshot->updatedAt <= *updatedAt))
        co_return std::nullopt;
    co_return std::move(snapshot->sources);
}

} // namespace kivo
