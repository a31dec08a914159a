#include "services/notifications/epg_reminder_service.h"

#include "models/epg_program.h"

namespace kivo {

InAppReminderNotifier::InAppReminderNotifier(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(&clock) {}

void InAppReminderNotifier::schedule(const ReminderNotification &notification) {
    cancel(notification.id);
    const std::int64_t delayMs = std::max<std::int64_t>(0, notification.at.msSinceEpoch() - m_clock->nowMs());
    const std::int32_t id = notification.id;
    m_pending.insert(id, notification);
    m_timers.insert(id, m_clock->callAfter(delayMs, this, [this, id] {
        const ReminderNotification shown = m_pending.take(id);
        m_timers.remove(id);
        emit due(shown);
    }));
}

void InAppReminderNotifier::cancel(std::int32_t id) {
    if (auto it = m_timers.find(id); it != m_timers.end()) {
        it->cancel();
        m_timers.erase(it);
    }
    m_pending.remove(id);
}

EpgReminderService &EpgReminderService::instance() {
    static EpgReminderService service(std::make_unique<InAppReminderNotifier>());
    return service;
}

EpgReminderService::EpgReminderService(std::unique_ptr<ReminderNotifier> notifier, Clock &clock)
    : m_notifier(std::move(notifier)), m_clock(&clock) {}

void EpgReminderService::ensureInitialized() {
    if (m_initialized)
        return;
    m_notifier->initialize();
    m_initialized = true;
}

QCoro::Task<bool> EpgReminderService::requestPermissions() {
    ensureInitialized();
    co_return m_notifier->requestPermission();
}

void EpgReminderService::schedule(const EpgReminder &reminder) {
    if (reminder.start.msSinceEpoch() <= m_clock->nowMs())
        return;
    m_notifier->schedule(ReminderNotification{reminder.notificationId(),
                                              QStringLiteral("Starting now on ") + reminder.channelTitle,
                                              reminder.programTitle, reminder.mediaItemId, reminder.start});
}

void EpgReminderService::cancel(const EpgReminder &reminder) {
    m_notifier->cancel(reminder.notificationId());
}

void EpgReminderService::rescheduleAll(const std::vector<EpgReminder> &reminders) {
    for (const EpgReminder &reminder : reminders) {
        if (reminder.start.msSinceEpoch() <= m_clock->nowMs())
            cancel(reminder);
        else
            schedule(reminder);
    }
}

} // namespace kivo
