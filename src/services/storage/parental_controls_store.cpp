/*
 * Keeps one profile's viewing restrictions and PIN, with lists, switches and category names in the
 * preference store and the PIN record and its failure count in the secure store. Each operation
 * checks the profile id, awaits the store it needs, and then reads or writes one entry under a key
 * built from that id. Setting a PIN hashes it through PinHash, while verifying one loads the
 * record and runs the hash check inside a PinAttemptGuard. The guard's failure entry therefore has
 * to be cleared along with any change or removal of the PIN.
 */
#include "services/storage/parental_controls_store.h"

#include "core/json.h"
#include "services/storage/pin_attempt_guard.h"
#include "services/storage/pin_hash.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_id.h"
#include "services/storage/secure_store.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// The plain entries, each a coroutine of its own that holds what it needs.
QCoro::Task<PreferenceStore *> checkedPrefs(const StoreHandles &handles, const QString &profileId) {
    // Runs before the store is requested, so a refused id never reaches it. This is a plain
    // function, so the throw happens inside the calling coroutine and comes out when that
    // coroutine's task is awaited.
    requireValidProfileId(profileId);
    return handles.preferences();
}

// Parameters are taken by value because they must outlive the caller's arguments across the
// suspension. A missing list and a stored empty list both come back empty.
QCoro::Task<QStringList> readList(StoreHandles handles, QString profileId, QString name) {
    auto obtain = checkedPrefs(handles, profileId);
    PreferenceStore *prefs = co_await obtain;
    co_return prefs->getStringList(profileEntryKey(profileId, name)).value_or(QStringList());
}

QCoro::Task<> writeList(StoreHandles handles, QString profileId, QString name, QStringList list) {
    auto obtain = checkedPrefs(handles, profileId);
    PreferenceStore *prefs = co_await obtain;
    auto write = prefs->setStringList(profileEntryKey(profileId, name), list);
    co_await write;
}

// The fallback replaces only an absent value: with a fallback of true, a stored false still gives
// false.
QCoro::Task<bool> readSwitch(StoreHandles handles, QString profileId, QString name, bool fallback) {
    auto obtain = checkedPrefs(handles, profileId);
    PreferenceStore *prefs = co_await obtain;
    co_return prefs->getBool(profileEntryKey(profileId, name)).value_or(fallback);
}

QCoro::Task<> writeSwitch(StoreHandles handles, QString profileId, QString name, bool on) {
    auto obtain = checkedPrefs(handles, profileId);
    PreferenceStore *prefs = co_await obtain;
    auto write = prefs->setBool(profileEntryKey(profileId, name), on);
    co_await write;
}

} // namespace

ParentalControlsStore::ParentalControlsStore(QString profileId, StoreHandles handles)
    : m_profileId(std::move(profileId)), m_handles(handles) {}

// Validates the id first, as checkedPrefs does for the plain entries, so the PIN operations refuse
// a bad id before they ask for the secure store.
QCoro::Task<SecureStore *> ParentalControlsStore::secure() const {
    requireValidProfileId(m_profileId);
    return m_handles.secureStore();
}

// Not a coroutine itself: it hands out the helper's task, whose frame has its own copies of the
// handles, id and name.
QCoro::Task<QStringList> ParentalControlsStore::loadHiddenSourceIds() {
    return readList(m_handles, m_profileId, kHiddenSourceIdsName);
}

QCoro::Task<> ParentalControlsStore::saveHiddenSourceIds(QStringList ids) {
    return writeList(m_handles, m_profileId, kHiddenSourceIdsName, std::move(ids));
}

QCoro::Task<QStringList> ParentalControlsStore::loadHiddenLiveCategoryIds() {
    return readList(m_handles, m_profileId, kHiddenLiveCategoryIdsName);
}

QCoro::Task<> ParentalControlsStore::saveHiddenLiveCategoryIds(QStringList ids) {
    return writeList(m_handles, m_profileId, kHiddenLiveCategoryIdsName, std::move(ids));
}

QCoro::Task<StringMap> ParentalControlsStore::loadHiddenLiveCategoryNames() {
    // The key is built before the first suspension, and after the store arrives the body works
    // only on locals.
    const QString k = key(kHiddenLiveCategoryNamesName);
    auto step7 = checkedPrefs(m_handles, m_profileId);
    PreferenceStore *p = co_await step7;
    StringMap names;
    const std::optional<QString> text = p->getString(k);
    if (!text || text->isEmpty())
        co_return names;
    try {
        const Json object = Json::parse(text->toStdString());
        if (!object.is_object())
            co_return names;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Members of another type are skipped one by one, so {"1":"News","2":5} still yields
            // the entry for "1".
            if (it.value().is_string())
                names.append({QString::fromStdString(it.key()),
                              QString::fromStdString(it.value().get<std::string>())});
        }
    } catch (const std::exception &) {
        // An exception gives an empty map rather than a partly filled one, so the caller can carry
        // on without names.
        names.clear();
    }
    co_return names;
}

QCoro::Task<> ParentalControlsStore::saveHiddenLiveCategoryNames(StringMap names) {
    const QString k = key(kHiddenLiveCategoryNamesName);
    auto step8 = checkedPrefs(m_handles, m_profileId);
    PreferenceStore *p = co_await step8;
    if (names.isEmpty()) {
        auto step9 = p->remove(k);
        co_await step9;
        co_return;
    }
    Json object = Json::object();
    // Assignment by key means that a repeated id keeps its last name: ("7", "A") followed by ("7",
    // "B") is stored as {"7":"B"}.
    for (const auto &entry : std::as_const(names))
        object[entry.first.toStdString()] = entry.second.toStdString();
    auto step10 = p->setString(k, QString::fromStdString(object.dump()));
    co_await step10;
}

QCoro::Task<bool> ParentalControlsStore::loadHideSourceAdult() {
    return readSwitch(m_handles, m_profileId, kHideSourceAdultName, true);
}

QCoro::Task<> ParentalControlsStore::saveHideSourceAdult(bool hide) {
    return writeSwitch(m_handles, m_profileId, kHideSourceAdultName, hide);
}

QCoro::Task<bool> ParentalControlsStore::loadLockOnResume() {
    return readSwitch(m_handles, m_profileId, kLockOnResumeName, false);
}

QCoro::Task<> ParentalControlsStore::saveLockOnResume(bool on) {
    return writeSwitch(m_handles, m_profileId, kLockOnResumeName, on);
}

QCoro::Task<bool> ParentalControlsStore::hasPin() {
    const QString k = key(kPinName);
    auto step17 = secure();
    SecureStore *s = co_await step17;
    auto step18 = s->read(k);
    const std::optional<QString> record = co_await step18;
    co_return record && !record->isEmpty();
}

QCoro::Task<> ParentalControlsStore::setPin(QString pin) {
    const QString k = key(kPinName);
    const QString failures = key(kFailuresName);
    Clock &clock = m_handles.clockRef();
    auto step19 = secure();
    SecureStore *s = co_await step19;
    // Hashing comes before the first write, so a PIN of the wrong shape or a failed derivation
    // throws with the old record and the failure count untouched.
    auto step20 = PinHash::encode(pin);
    const QString record = co_await step20;
    auto step21 = s->write(k, record);
    co_await step21;
    // Reset only after the new record is written. If that write throws, the old PIN stays in force
    // together with its accumulated delay.
    PinAttemptGuard guard(s, failures, clock);
    auto step22 = guard.reset();
    co_await step22;
}

QCoro::Task<bool> ParentalControlsStore::verifyPin(QString pin) {
    const QString k = key(kPinName);
    const QString failures = key(kFailuresName);
    Clock &clock = m_handles.clockRef();
    auto step23 = secure();
    SecureStore *s = co_await step23;
    auto step24 = s->read(k);
    const std::optional<QString> record = co_await step24;
    // Without a record there is nothing to guess, so the answer comes at once and no failure is
    // counted.
    if (!record || record->isEmpty())
        co_return false;
    PinAttemptGuard guard(s, failures, clock);
    const QString stored = *record;
    // The lambda owns copies of the PIN and record and starts the hash only when the guard calls
    // it, after any delay. The guard is a local of this coroutine and lives until the attempt has
    // finished.
    auto step25 = guard.attempt([pin, stored] { return PinHash::verify(pin, stored); });
    co_return co_await step25;
}

QCoro::Task<> ParentalControlsStore::clearPin() {
    const QString k = key(kPinName);
    const QString failures = key(kFailuresName);
    auto step26 = secure();
    SecureStore *s = co_await step26;
    // The PIN goes first: if removing the failures then throws, only a leftover count remains,
    // which the next successful setPin clears.
    auto step27 = s->remove(k);
    co_await step27;
    auto step28 = s->remove(failures);
    co_await step28;
}

} // namespace kivo
