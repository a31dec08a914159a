/*
 * Forwards profile switches and restores to callbacks set by the shell, and throws a user-facing
 * error when the callback is empty.
 */
#include "widgets/shell_actions.h"

#include "core/errors.h"

namespace kivo {

QString noProfileSwitchText() {
    return QStringLiteral("Profiles cannot be switched here");
}

QCoro::Task<> ShellActions::switchProfile(Profile profile, bool pinVerified) {
    // The copy lives in the coroutine's frame, so the callable and its captures survive the wait
    // even if the setter replaces the member.
    const SwitchProfile action = m_switchProfile;
    if (!action)
        throw UserFacingError(noProfileSwitchText());
    auto task = action(std::move(profile), pinVerified);
    co_await task;
}

QCoro::Task<> ShellActions::restoreProfile(RemoteProfileEntry entry) {
    const RestoreProfile action = m_restoreProfile;
    if (!action)
        throw UserFacingError(QStringLiteral("Profiles cannot be restored here"));
    auto task = action(std::move(entry));
    co_await task;
}

} // namespace kivo
