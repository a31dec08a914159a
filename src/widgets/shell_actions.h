#pragma once

#include "models/profile.h"
#include "services/sync/profile_sync_service.h"

#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The failure of a switch asked for where the shell offers none.
QString noProfileSwitchText();

// The shell's callbacks that shared components call back into.
class ShellActions : public QObject {
    Q_OBJECT
public:
    // Completes once the switch is done; with `pinVerified` the profile's PIN
    // is not asked for again.
    using SwitchProfile = std::function<QCoro::Task<>(Profile profile, bool pinVerified)>;
    // Adopts a profile found on a sync target, then syncs or switches to it
    // and completes onboarding.
    using RestoreProfile = std::function<QCoro::Task<>(RemoteProfileEntry entry)>;

    using QObject::QObject;

    void setSwitchProfile(SwitchProfile action) { m_switchProfile = std::move(action); }
    bool canSwitchProfile() const { return bool(m_switchProfile); }
    // Throws UserFacingError when the shell offers no switch.
    QCoro::Task<> switchProfile(Profile profile, bool pinVerified);
    void setRestoreProfile(RestoreProfile action) { m_restoreProfile = std::move(action); }
    bool canRestoreProfile() const { return bool(m_restoreProfile); }
    // Throws UserFacingError when the shell offers no restore.
    QCoro::Task<> restoreProfile(RemoteProfileEntry entry);

private:
    SwitchProfile m_switchProfile;
    RestoreProfile m_restoreProfile;
};

} // namespace kivo
