/*
 * Turns guide reminders into notifications raised at a programme's start. The service hands each
 * one to its notifier, which keeps it with a timer under its id and emits due() when the timer
 * fires; the local variant answers that signal by showing it. A click travels back through
 * clicked(), the click handler and handleClick to onOpen.
 */
#include "services/notifications/epg_reminder_service.h"

#include "models/epg_program.h"
#include "services/notifications/local_notifier.h"

namespace kivo {

InAppReminderNotifier::InAppReminderNotifier(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(&clock) {}

void InAppReminderNotifier::schedule(const ReminderNotification &notification) {
    // The call is virtual: in LocalReminderNotifier it also closes a notification already shown
    // under this id.
    cancel(notification.id);
    // A time already past gives no negative delay: at 5000 with the clock at 7000, the delay is 0.
    const std::int64_t delayMs = std::max<std::int64_t>(0, notification.at.msSinceEpoch() - m_clock->nowMs());
    const std::int32_t id = notification.id;
    m_pending.insert(id, notification);
    m_timers.insert(id, m_clock->callAfter(delayMs, this, [this, id] {
        // Both entries go before due() is emitted, so a slot that schedules the same id again does
        // not lose its new entry.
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

LocalReminderNotifier::LocalReminderNotifier(LocalNotifier &notifier, Clock &clock, QObject *parent)
    : InAppReminderNotifier(clock, parent), m_notifier(&notifier) {
    connect(this, &InAppReminderNotifier::due, this, [this](const ReminderNotification &n) {
        if (!m_notifier)
            return;
        // Noted before showing, so that a click arriving during show() is already known as a
        // reminder's.
        m_shown.insert(n.id);
        m_notifier->show(LocalNotification{n.id, n.title, n.body, n.payload});
    });
    connect(&notifier, &LocalNotifier::clicked, this, [this](std::int32_t id, const QString &payload) {
        if (m_shown.contains(id))
            clicked(payload);
    });
}

void LocalReminderNotifier::cancel(std::int32_t id) {
    InAppReminderNotifier::cancel(id);
    // An id this object has not shown is left alone, since the notifier may be showing it for
    // someone else.
    if (m_shown.remove(id) && m_notifier)
        m_notifier->cancel(id);
}

EpgReminderService &EpgReminderService::instance() {
    static EpgReminderService service(std::make_unique<InAppReminderNotifier>());
    return service;
}

EpgReminderService::EpgReminderService(std::unique_ptr<ReminderNotifier> notifier, Clock &clock)
    : m_clock(&clock) {
    setNotifier(std::move(notifier));
}

void EpgReminderService::setNotifier(std::unique_ptr<ReminderNotifier> notifier, Clock *clock) {
    if (clock)
        m_clock = clock;
    // The notifier must not be null: it is used on the next line and by the other methods without
    // a check.
    m_notifier = std::move(notifier);
    m_notifier->setClickHandler([this](const QString &payload) { handleClick(payload); });
    // The new notifier has not been prepared, so ensureInitialized has to run for it again.
    m_initialized = false;
}

void EpgReminderService::handleClick(const QString &payload) const {
    if (!payload.isEmpty() && onOpen)
        onOpen(payload);
}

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
    m_notifier->schedule(ReminderNotification{reminder.notificationId(), reminder.programTitle,
                                              QStringLiteral("Starting now on ") + reminder.channelTitle,
                                              reminder.mediaItemId, reminder.start});
}

void EpgReminderService::cancel(const EpgReminder &reminder) {
    m_notifier->cancel(reminder.notificationId());
}

void EpgReminderService::rescheduleAll(const std::vector<EpgReminder> &reminders) {
    for (const EpgReminder &reminder : reminders) {
        // A start equal to the current time counts as come, as in schedule. Reminders still ahead
        // replace their earlier notification by id, so repeated calls make no duplicates.
        if (reminder.start.msSinceEpoch() <= m_clock->nowMs())
            cancel(reminder);
        else
            schedule(reminder);
    }
}

} // namespace kivo
