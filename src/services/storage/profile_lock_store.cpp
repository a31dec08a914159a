/*
 * Sets, checks, clears and lists profile PINs across two stores. The PIN record and the failure
 * entry are in the secure store, and a boolean flag in the preference store stands in when the
 * secure store cannot be read. Each operation copies the handles first, so its coroutine does not
 * depend on this object after a wait. Both setPin and clearPin touch the secure record first and
 * the flag last, so an interruption leaves the deciding record up to date.
 */
#include "services/storage/profile_lock_store.h"

#include "services/diagnostics/kivo_log.h"
#include "services/storage/pin_attempt_guard.h"
#include "services/storage/pin_hash.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_id.h"
#include "services/storage/secure_store.h"

namespace kivo {

QCoro::Task<> ProfileLockStore::setPin(QString profileId, QString pin) {
    const StoreHandles handles = m_handles;
    requireValidProfileId(profileId);
    auto step1 = PinHash::encode(pin);
    const QString record = co_await step1;
    auto step2 = handles.secureStore();
    SecureStore *secure = co_await step2;
    auto step3 = secure->write(profileEntryKey(profileId, kPinName), record);
    co_await step3;
    // A new PIN starts without the failures counted against the previous one.
    PinAttemptGuard guard(secure, profileEntryKey(profileId, kFailuresName), handles.clockRef());
    auto step4 = guard.reset();
    co_await step4;
    auto step5 = handles.preferences();
    PreferenceStore *prefs = co_await step5;
    auto step6 = prefs->setBool(profileEntryKey(profileId, kFlagName), true);
    co_await step6;
}

// An exception from the secure store reaches the caller; it is not turned into false.
QCoro::Task<bool> ProfileLockStore::verifyPin(QString profileId, QString pin) {
    const StoreHandles handles = m_handles;
    if (!isValidProfileId(profileId))
        co_return false;
    auto step7 = handles.secureStore();
    SecureStore *secure = co_await step7;
    auto step8 = secure->read(profileEntryKey(profileId, kPinName));
    const std::optional<QString> record = co_await step8;
    if (!record || record->isEmpty())
        co_return false;
    PinAttemptGuard guard(secure, profileEntryKey(profileId, kFailuresName), handles.clockRef());
    const QString stored = *record;
    // The comparison is passed as a function, so it runs only when the guard calls it.
    auto step9 = guard.attempt([pin, stored] { return PinHash::verify(pin, stored); });
    co_return co_await step9;
}

QCoro::Task<> ProfileLockStore::clearPin(QString profileId) {
    const StoreHandles handles = m_handles;
    requireValidProfileId(profileId);
    auto step10 = handles.secureStore();
    SecureStore *secure = co_await step10;
    auto step11 = secure->remove(profileEntryKey(profileId, kPinName));
    co_await step11;
    auto step12 = secure->remove(profileEntryKey(profileId, kFailuresName));
    co_await step12;
    auto step13 = handles.preferences();
    PreferenceStore *prefs = co_await step13;
    auto step14 = prefs->remove(profileEntryKey(profileId, kFlagName));
    co_await step14;
}

QCoro::Task<QStringList> ProfileLockStore::loadLockedIds(QStringList profileIds) {
    const StoreHandles handles = m_handles;
    auto step15 = handles.preferences();
    PreferenceStore *prefs = co_await step15;
    SecureStore *secure = nullptr;
    // Failure here is caught so that the flags can still answer; a failure to get the preference
    // store is passed on.
    try {
        auto step16 = handles.secureStore();
        secure = co_await step16;
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("store"), QStringLiteral("profile locks: secure store unavailable"),
                   errorText(e));
    }
    QStringList locked;
    for (const QString &id : std::as_const(profileIds)) {
        if (!isValidProfileId(id))
            continue;
        const bool flag = prefs->getBool(profileEntryKey(id, kFlagName)).value_or(false);
        // Starts from the flag and is overwritten only after a successful read. With the flag set,
        // a missing or empty record gives "not locked", while a read that throws leaves the
        // profile locked. One failed read does not stop the remaining ids.
        bool hasRecord = flag;
        if (secure) {
            try {
                auto step17 = secure->read(profileEntryKey(id, kPinName));
                const std::optional<QString> record = co_await step17;
                hasRecord = record && !record->isEmpty();
            } catch (const std::exception &e) {
                KivoLog::w(QStringLiteral("store"),
                           QStringLiteral("profile locks: a lock record was not read"), errorText(e));
            }
        }
        if (hasRecord)
            locked.append(id);
    }
    co_return locked;
}

} // namespace kivo
