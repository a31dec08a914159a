#pragma once

#include "services/storage/store_handles.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kivo {

// The lock PIN of each locked profile: its PIN record in the secure entry
// "profile.<id>.lock_pin_v1" and the flag "profile.<id>.has_lock_pin" in the
// preference store (both prefixed for "default" too). The secure record
// decides whether a profile is locked; the flag only mirrors it. Wrong PINs
// are slowed down by a PinAttemptGuard on "profile.<id>.lock_pin_failures".
class ProfileLockStore {
public:
    static inline const QString kPinName = QStringLiteral("lock_pin_v1");
    static inline const QString kFlagName = QStringLiteral("has_lock_pin");
    static inline const QString kFailuresName = QStringLiteral("lock_pin_failures");

    explicit ProfileLockStore(StoreHandles handles = {}) : m_handles(handles) {}

    // Throws the PIN shape errors (and UserFacingError "Invalid profile id")
    // before anything is written.
    QCoro::Task<> setPin(QString profileId, QString pin);
    // False for a missing, empty or malformed record and for an invalid id.
    QCoro::Task<bool> verifyPin(QString profileId, QString pin);
    QCoro::Task<> clearPin(QString profileId);
    // The given ids that are locked, in the order given: a profile is locked
    // when its secure record is present (whatever the flag says); when the
    // secure store cannot be read the flag decides. Invalid ids are skipped.
    QCoro::Task<QStringList> loadLockedIds(QStringList profileIds);

private:
    StoreHandles m_handles;
};

} // namespace kivo
