#pragma once

#include "core/clock.h"
#include "core/date_time.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct EpgReminder;

// One local notification of a guide reminder.
struct ReminderNotification {
    std::int32_t id = 0;
    QString title;
    QString body;
    // The channel item id; choosing the notification opens that channel.
    QString payload;
    DateTime at;
};

// Where reminder notifications are shown. An id scheduled again replaces
// its earlier notification.
class ReminderNotifier {
public:
    virtual ~ReminderNotifier() = default;
    virtual void initialize() {}
    virtual bool requestPermission() { return true; }
    virtual void schedule(const ReminderNotification &notification) = 0;
    virtual void cancel(std::int32_t id) = 0;
};

// Notifications shown by the app itself: each one is raised by due() at its
// time while the app runs.
class InAppReminderNotifier : public QObject, public ReminderNotifier {
    Q_OBJECT
public:
    explicit InAppReminderNotifier(Clock &clock = Clock::system(), QObject *parent = nullptr);

    void schedule(const ReminderNotification &notification) override;
    void cancel(std::int32_t id) override;
    // Scheduled and not yet due, by id.
    const QHash<std::int32_t, ReminderNotification> &pending() const { return m_pending; }

signals:
    void due(const kivo::ReminderNotification &notification);

private:
    Clock *m_clock;
    QHash<std::int32_t, ReminderNotification> m_pending;
    QHash<std::int32_t, Clock::Timer> m_timers;
};

// The process-wide guide reminder service: the one place that shows the
// notifications of guide reminders, at each programme's start. Libraries
// keep a reference to it.
class EpgReminderService {
public:
    // In-app notifications on the system clock.
    static EpgReminderService &instance();

    explicit EpgReminderService(std::unique_ptr<ReminderNotifier> notifier, Clock &clock = Clock::system());
    EpgReminderService(const EpgReminderService &) = delete;
    EpgReminderService &operator=(const EpgReminderService &) = delete;

    // Prepares the notifier once.
    void ensureInitialized();
    // Initialises, then asks the notifier.
    QCoro::Task<bool> requestPermissions();
    // "Starting now on <channel>" with the programme title, at the start;
    // nothing for a reminder whose start has come.
    void schedule(const EpgReminder &reminder);
    void cancel(const EpgReminder &reminder);
    // Cancels the reminders whose start has come and schedules the others.
    void rescheduleAll(const std::vector<EpgReminder> &reminders);

    ReminderNotifier &notifier() const { return *m_notifier; }

private:
    std::unique_ptr<ReminderNotifier> m_notifier;
    Clock *m_clock;
    bool m_initialized = false;
};

} // namespace kivo
