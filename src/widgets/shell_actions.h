#pragma once

#include "models/profile.h"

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

    using QObject::QObject;

    void setSwitchProfile(SwitchProfile action) { m_switchProfile = std::move(action); }
    bool canSwitchProfile() const { return bool(m_switchProfile); }
    // Throws UserFacingError when the shell offers no switch.
    QCoro::Task<> switchProfile(Profile profile, bool pinVerified);

private:
    SwitchProfile m_switchProfile;
};

} // namespace kivo
