/*
 * Keeps the panel's two switches responsive while the service applies a change. The show methods
 * move the local copies and notify QML; the commit methods start coroutines that call the service
 * and then feed its resulting value back through the same show methods.
 */
#include "discord_presence_settings_model.h"

#include "compat/detach.h"
#include "platform/layout_mode.h"
#include "services/discord/discord_presence_service.h"

namespace kivo {

DiscordPresenceSettingsModel::DiscordPresenceSettingsModel(QObject *parent)
    : DiscordPresenceSettingsModel(DiscordPresenceService::instance(), parent) {}

DiscordPresenceSettingsModel::DiscordPresenceSettingsModel(DiscordPresenceService *service, QObject *parent)
    : QObject(parent), m_service(service) {
    // The copies are read once here. Without a service both stay false, and the apply coroutines
    // return early.
    if (m_service) {
        m_enabled = m_service->enabled();
        m_hideTitle = m_service->hideTitle();
    }
}

bool DiscordPresenceSettingsModel::desktopUi() const {
    return DesktopUi::enabled();
}

void DiscordPresenceSettingsModel::showEnabled(bool on) {
    // The guard keeps a commit that confirms the value already shown from notifying QML again.
    if (m_enabled == on)
        return;
    m_enabled = on;
    emit changed();
}

void DiscordPresenceSettingsModel::showHideTitle(bool on) {
    if (m_hideTitle == on)
        return;
    m_hideTitle = on;
    emit changed();
}

void DiscordPresenceSettingsModel::commitEnabled(bool on) {
    // QML does not wait for the task, so it is detached, with the service's tag passed along.
    detach(applyEnabled(on), DiscordPresenceService::kTag);
}

void DiscordPresenceSettingsModel::commitHideTitle(bool on) {
    detach(applyHideTitle(on), DiscordPresenceService::kTag);
}

QCoro::Task<> DiscordPresenceSettingsModel::applyEnabled(bool on) {
    // The page may close during the await, so both pointers live in the coroutine and are checked
    // again before use; m_service itself would be gone with the model.
    QPointer<DiscordPresenceSettingsModel> self(this);
    QPointer<DiscordPresenceService> service = m_service;
    if (!service)
        co_return;
    co_await service->setEnabled(on);
    // Reads the service instead of trusting the argument: if true was requested but the service
    // still holds false, the switch goes back to false.
    if (self && service)
        showEnabled(service->enabled());
}

QCoro::Task<> DiscordPresenceSettingsModel::applyHideTitle(bool on) {
    QPointer<DiscordPresenceSettingsModel> self(this);
    QPointer<DiscordPresenceService> service = m_service;
    if (!service)
        co_return;
    co_await service->setHideTitle(on);
    if (self && service)
        showHideTitle(service->hideTitle());
}

} // namespace kivo
