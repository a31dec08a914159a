/*
 * Answers whether sources, groups, categories and adult items are hidden, from an in-memory copy
 * of one profile's stored settings. load() fills that copy; the queries read it without waiting,
 * and the setters change it first and save afterwards, except for the PIN, where the store goes
 * first. The object can be destroyed or bound to another profile while a coroutine waits, so those
 * that touch members afterwards hold a QPointer and a copy of the store or the generation, and
 * check both on waking.
 */
#include "services/parental/parental_lock_provider.h"

#include "compat/detach.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "services/storage/parental_controls_store.h"

#include <QPointer>
#include <algorithm>

namespace kivo {

namespace {

const QString kParentalLockProviderTag = QStringLiteral("parental");

// QSet has no fixed iteration order; sorting gives equal sets equal text, which lockFilterStamp()
// needs and which keeps the saved lists steady.
QStringList sortedList(const QSet<QString> &set) {
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

bool containsKey(const StringMap &map, const QString &key) {
    return std::any_of(map.cbegin(), map.cend(), [&](const auto &e) { return e.first == key; });
}

} // namespace

// The store is built from m_profileId because the parameter has been moved from by then; this
// needs m_profileId declared before m_store. The handles are kept so that bindProfile() can build
// later stores.
ParentalLockProvider::ParentalLockProvider(QString profileId, StoreHandles handles, QObject *parent)
    : QObject(parent), m_profileId(std::move(profileId)), m_handles(handles),
      m_store(std::make_shared<ParentalControlsStore>(m_profileId, handles)) {}

ParentalLockProvider::~ParentalLockProvider() = default;

ParentalLockProvider::State ParentalLockProvider::state() const {
    if (!m_loaded)
        return State::pending;
    return isOpen() ? State::open : State::engaged;
}

// Clearing m_unlocked keeps a PIN entered for one profile from opening the next one.
void ParentalLockProvider::resetFields() {
    m_loaded = false;
    m_hasPin = false;
    m_unlocked = false;
    m_lockOnResume = false;
    m_hideSourceAdult = true;
    m_hiddenLiveCategoryIds.clear();
    m_hiddenSourceIds.clear();
    m_hiddenLiveCategoryNames.clear();
}

QCoro::Task<> ParentalLockProvider::load() {
    QPointer<ParentalLockProvider> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    // Tests self first, as m_generation cannot be read once the object is gone. It must run after
    // each co_await, before the next member access.
    auto current = [&] { return self && self->m_generation == generation; };

    auto step1 = store->hasPin();
    const bool hasPin = co_await step1;
    if (!current())
        co_return;
    m_hasPin = hasPin;
    auto step2 = store->loadLockOnResume();
    const bool lockOnResume = co_await step2;
    if (!current())
        co_return;
    m_lockOnResume = lockOnResume;
    auto step3 = store->loadHideSourceAdult();
    const bool hideAdult = co_await step3;
    if (!current())
        co_return;
    m_hideSourceAdult = hideAdult;
    auto step4 = store->loadHiddenLiveCategoryIds();
    const QStringList categoryIds = co_await step4;
    if (!current())
        co_return;
    m_hiddenLiveCategoryIds = QSet<QString>(categoryIds.cbegin(), categoryIds.cend());
    auto step5 = store->loadHiddenSourceIds();
    const QStringList sourceIds = co_await step5;
    if (!current())
        co_return;
    m_hiddenSourceIds = QSet<QString>(sourceIds.cbegin(), sourceIds.cend());
    auto step6 = store->loadHiddenLiveCategoryNames();
    const StringMap names = co_await step6;
    if (!current())
        co_return;
    // Keeps the first non-blank name of each hidden id, so the ids must be read before this. With
    // id 7 hidden, the pairs (7, " News "), (7, "Old") and (9, "Kids") leave (7, "News").
    StringMap kept;
    for (const auto &entry : names) {
        const QString name = entry.second.trimmed();
        if (m_hiddenLiveCategoryIds.contains(entry.first) && !name.isEmpty() &&
            !containsKey(kept, entry.first))
            kept.append({entry.first, name});
    }
    m_hiddenLiveCategoryNames = kept;
    // Set after the last read, so a first load that fails or is dropped half way leaves the
    // queries answering as pending.
    m_loaded = true;
    emit changed();
}

QCoro::Task<> ParentalLockProvider::bindProfile(QString profileId) {
    // Makes a waiting load() give up at its next check. The store below is a new object even for
    // the same profile, which is how the other waiting coroutines notice the switch.
    ++m_generation;
    m_profileId = std::move(profileId);
    m_store = std::make_shared<ParentalControlsStore>(m_profileId, m_handles);
    resetFields();
    emit changed();
    auto step7 = load();
    co_await step7;
}

// ---- queries -----------------------------------------------------------------

bool ParentalLockProvider::isSourceIdHidden(const std::optional<QString> &sourceId) const {
    if (isOpen())
        return false;
    const QString id = sourceId.value_or(QString()).trimmed();
    if (id.isEmpty())
        return false;
    // Comes after the blank test, so an item without a source is not hidden here while pending;
    // isGroupNameHidden() tests in the other order and hides blank names too.
    if (!m_loaded)
        return true;
    return m_hiddenSourceIds.contains(id);
}

bool ParentalLockProvider::isGroupNameHidden(const std::optional<QString> &groupName) const {
    if (isOpen())
        return false;
    if (!m_loaded)
        return true;
    const QString name = groupName.value_or(QString()).trimmed();
    if (name.isEmpty())
        return false;
    const QString lower = name.toLower();
    for (const auto &entry : m_hiddenLiveCategoryNames) {
        if (entry.second.toLower() == lower)
            return true;
    }
    // Covers a hidden id that is itself the group name. Unlike the names above, ids are compared
    // with case.
    return m_hiddenLiveCategoryIds.contains(name);
}

bool ParentalLockProvider::isAdultItemHidden(const MediaItem &item) const {
    if (isOpen())
        return false;
    if (!m_loaded)
        return true;
    return m_hideSourceAdult && item.isAdult;
}

bool ParentalLockProvider::isLiveChannelHidden(const MediaItem &item) const {
    return isSourceIdHidden(item.sourceId) || isGroupNameHidden(item.group) || isAdultItemHidden(item);
}

bool ParentalLockProvider::isItemHidden(const MediaItem &item) const {
    if (isSourceIdHidden(item.sourceId))
        return true;
    // Hidden group names apply to live items alone: with "News" hidden, a film whose group is
    // "News" is not hidden by it. While pending, isAdultItemHidden() answers true for every item,
    // so both branches hide.
    return item.kind == MediaKind::live ? isLiveChannelHidden(item) : isAdultItemHidden(item);
}

QList<IptvCategory> ParentalLockProvider::filterLiveCategories(const QList<IptvCategory> &categories) const {
    if (!m_loaded)
        return {};
    if (isOpen())
        return categories;
    QList<IptvCategory> out;
    for (const IptvCategory &c : categories) {
        // Names count besides ids so that a category listed under another id stays hidden: with id
        // 7 remembered as "News", a category 12 named "news" is dropped too.
        if (isSourceIdHidden(c.sourceId) || m_hiddenLiveCategoryIds.contains(c.id) ||
            isGroupNameHidden(c.name) || m_hiddenLiveCategoryIds.contains(c.name.trimmed()) ||
            (m_hideSourceAdult && c.isAdult))
            continue;
        out.append(c);
    }
    return out;
}

QList<IptvCategory> ParentalLockProvider::filterCategories(const QList<IptvCategory> &categories) const {
    if (!m_loaded)
        return {};
    if (isOpen())
        return categories;
    QList<IptvCategory> out;
    for (const IptvCategory &c : categories) {
        if (isSourceIdHidden(c.sourceId) || (m_hideSourceAdult && c.isAdult))
            continue;
        out.append(c);
    }
    return out;
}

// Does not look at the lock state: the names come back even when the lock is open, and hidden ids
// without a remembered name are absent.
QStringList ParentalLockProvider::hiddenLiveGroupNames() const {
    QStringList names;
    for (const auto &entry : m_hiddenLiveCategoryNames) {
        const QString name = entry.second.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QString ParentalLockProvider::lockFilterStamp() const {
    if (!m_loaded)
        return QStringLiteral("pending");
    if (isOpen())
        return QStringLiteral("unlocked");
    // With ids b and a, source s1 and adult hiding on, this gives "locked|adult|a,b|src:s1";
    // without ids the field between the bars is empty.
    return QStringLiteral("locked|") +
           (m_hideSourceAdult ? QStringLiteral("adult") : QStringLiteral("noadult")) + u'|' +
           sortedList(m_hiddenLiveCategoryIds).join(u',') + QStringLiteral("|src:") +
           sortedList(m_hiddenSourceIds).join(u',');
}

// ---- session -----------------------------------------------------------------

QCoro::Task<bool> ParentalLockProvider::unlock(QString pin) {
    QPointer<ParentalLockProvider> self(this);
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    auto step8 = store->verifyPin(pin);
    const bool ok = co_await step8;
    // Comparing pointers is enough to notice a changed profile: the local copy keeps the old store
    // alive, so a new one cannot have its address. A right PIN then still returns false, because
    // the profile it belongs to is no longer bound.
    if (!ok || !self || self->m_store != store)
        co_return false;
    // load() does not write this field, so an unlock made while a load runs survives it; isOpen()
    // still waits for m_loaded.
    m_unlocked = true;
    emit changed();
    co_return true;
}

QCoro::Task<bool> ParentalLockProvider::verifyOnly(QString pin) {
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    auto step9 = store->verifyPin(pin);
    co_return co_await step9;
}

void ParentalLockProvider::lockSession() {
    if (!m_unlocked)
        return;
    m_unlocked = false;
    emit changed();
}

void ParentalLockProvider::onAppResumed() {
    if (m_loaded && m_hasPin && m_lockOnResume)
        lockSession();
}

// ---- settings ----------------------------------------------------------------

QCoro::Task<> ParentalLockProvider::setPin(QString pin) {
    QPointer<ParentalLockProvider> self(this);
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    auto step10 = store->setPin(pin);
    co_await step10;
    if (!self || self->m_store != store)
        co_return;
    m_hasPin = true;
    // Whoever sets the PIN stays in: with m_hasPin alone the lock would engage at once.
    m_unlocked = true;
    emit changed();
}

QCoro::Task<bool> ParentalLockProvider::clearPin(QString pin) {
    QPointer<ParentalLockProvider> self(this);
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    auto check = store->verifyPin(pin);
    if (!co_await check)
        co_return false;
    auto step11 = store->clearPin();
    co_await step11;
    if (self && self->m_store == store) {
        m_hasPin = false;
        m_unlocked = false;
        m_lockOnResume = false;
    }
    // Goes to the old profile's store even after a switch, so its saved lock-on-resume does not
    // outlive the PIN. Listeners are told after this second save.
    auto step12 = store->saveLockOnResume(false);
    co_await step12;
    if (self && self->m_store == store)
        emit changed();
    co_return true;
}

QCoro::Task<> ParentalLockProvider::notifyAfter(QCoro::Task<> save) {
    QPointer<ParentalLockProvider> self(this);
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    co_await save;
    if (self && self->m_store == store)
        emit changed();
}

QCoro::Task<> ParentalLockProvider::setLockOnResume(bool value) {
    m_lockOnResume = value;
    return notifyAfter(m_store->saveLockOnResume(value));
}

QCoro::Task<> ParentalLockProvider::setHideSourceAdult(bool value) {
    // Queries see the new value before the save finishes; changed() follows after it.
    m_hideSourceAdult = value;
    return notifyAfter(m_store->saveHideSourceAdult(value));
}

QCoro::Task<> ParentalLockProvider::toggleHiddenLiveCategory(IptvCategory category) {
    QSet<QString> ids = m_hiddenLiveCategoryIds;
    if (ids.contains(category.id)) {
        ids.remove(category.id);
        m_hiddenLiveCategoryNames.removeIf([&](const auto &e) { return e.first == category.id; });
    } else {
        ids.insert(category.id);
        // Stored before the call below, which saves the map together with the ids; an existing
        // entry is overwritten so that an id keeps one name.
        const QString name = category.name.trimmed();
        if (!name.isEmpty()) {
            auto it = std::find_if(m_hiddenLiveCategoryNames.begin(), m_hiddenLiveCategoryNames.end(),
                                   [&](const auto &e) { return e.first == category.id; });
            if (it != m_hiddenLiveCategoryNames.end())
                it->second = name;
            else
                m_hiddenLiveCategoryNames.append({category.id, name});
        }
    }
    auto step15 = setHiddenLiveCategoryIds(std::move(ids));
    co_await step15;
}

QCoro::Task<> ParentalLockProvider::setHiddenLiveCategoryIds(QSet<QString> ids) {
    QPointer<ParentalLockProvider> self(this);
    const std::shared_ptr<ParentalControlsStore> store = m_store;
    m_hiddenLiveCategoryIds = ids;
    // Without this, isGroupNameHidden() would go on hiding groups by name after their ids were
    // removed.
    m_hiddenLiveCategoryNames.removeIf([&](const auto &e) { return !ids.contains(e.first); });
    // A copy, because the member can change while the ids are being saved.
    const StringMap names = m_hiddenLiveCategoryNames;
    auto step16 = store->saveHiddenLiveCategoryIds(sortedList(ids));
    co_await step16;
    auto step17 = store->saveHiddenLiveCategoryNames(names);
    co_await step17;
    if (self && self->m_store == store)
        emit changed();
}

QCoro::Task<> ParentalLockProvider::toggleHiddenSourceId(QString sourceId) {
    // Trimmed because isSourceIdHidden() looks up trimmed ids; a blank id changes nothing and
    // notifies nobody.
    const QString id = sourceId.trimmed();
    if (id.isEmpty())
        co_return;
    QSet<QString> ids = m_hiddenSourceIds;
    if (ids.contains(id))
        ids.remove(id);
    else
        ids.insert(id);
    auto step18 = setHiddenSourceIds(std::move(ids));
    co_await step18;
}

QCoro::Task<> ParentalLockProvider::setHiddenSourceIds(QSet<QString> ids) {
    QSet<QString> cleaned;
    for (const QString &id : std::as_const(ids)) {
        const QString t = id.trimmed();
        if (!t.isEmpty())
            cleaned.insert(t);
    }
    m_hiddenSourceIds = cleaned;
    return notifyAfter(m_store->saveHiddenSourceIds(sortedList(cleaned)));
}

void ParentalLockProvider::syncCategoryNames(const QList<IptvCategory> &liveCategories) {
    StringMap next;
    // Starts from the remembered names, so a hidden category missing from the given list keeps its
    // old name.
    for (const auto &entry : std::as_const(m_hiddenLiveCategoryNames)) {
        if (m_hiddenLiveCategoryIds.contains(entry.first))
            next.append(entry);
    }
    for (const IptvCategory &c : liveCategories) {
        const QString name = c.name.trimmed();
        if (!m_hiddenLiveCategoryIds.contains(c.id) || name.isEmpty())
            continue;
        auto it = std::find_if(next.begin(), next.end(), [&](const auto &e) { return e.first == c.id; });
        if (it != next.end())
            it->second = name;
        else
            next.append({c.id, name});
    }
    // Order does not count: equal sizes plus an equal value for every key of next mean no change,
    // and then nothing is saved.
    bool same = next.size() == m_hiddenLiveCategoryNames.size();
    for (qsizetype i = 0; same && i < next.size(); ++i) {
        const QString *current = stringMapValue(m_hiddenLiveCategoryNames, next[i].first);
        same = current && *current == next[i].second;
    }
    if (same)
        return;
    m_hiddenLiveCategoryNames = next;
    detach(m_store->saveHiddenLiveCategoryNames(next), kParentalLockProviderTag);
}

} // namespace kivo
