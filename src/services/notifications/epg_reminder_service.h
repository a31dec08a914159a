#pragma once

#include "core/clock.h"
#include "core/date_time.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct EpgReminder;
class LocalNotifier;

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
    using ClickHandler = std::function<void(const QString &payload)>;

    virtual ~ReminderNotifier() = default;
    virtual void initialize() {}
    virtual bool requestPermission() { return true; }
    virtual void schedule(const ReminderNotification &notification) = 0;
    virtual void cancel(std::int32_t id) = 0;
    // Called with the payload of a chosen notification.
    void setClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }

protected:
    void clicked(const QString &payload) const {
        if (m_onClick)
            m_onClick(payload);
    }

private:
    ClickHandler m_onClick;
};

// Notifications shown by the app itself: each one is raised by due() at its
// time while the app runs.
class InAppReminderNotifier : public QObject, public ReminderNotifier {
    Q_OBJECT
public:
    explicit InAppReminderNotifier(Clock &clock = Clock::system(), QObject *parent = nullptr);

    void schedule(const ReminderNotification &notification) override;
    // Stands for a click on a shown notification.
    void choose(const QString &payload) const { clicked(payload); }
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

// Reminders shown through a local notifier (the desktop's notifications, or
// the app's own messages) at their time while the app runs; choosing one
// hands its payload to the click handler.
class LocalReminderNotifier final : public InAppReminderNotifier {
    Q_OBJECT
public:
    explicit LocalReminderNotifier(LocalNotifier &notifier, Clock &clock = Clock::system(),
                                   QObject *parent = nullptr);

    void cancel(std::int32_t id) override;

private:
    QPointer<LocalNotifier> m_notifier;
    // Ids shown and not cancelled: only their clicks are reminders'.
    QSet<std::int32_t> m_shown;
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

    // Takes another notifier (the app root's platform one) and, when given,
    // the clock it runs on; what the old one had scheduled is dropped with it.
    void setNotifier(std::unique_ptr<ReminderNotifier> notifier, Clock *clock = nullptr);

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

    // What a chosen reminder opens, given its payload (the channel's item
    // id); the app shell sets it.
    std::function<void(const QString &payload)> onOpen;
    // A chosen reminder: onOpen with a payload that is not empty.
    void handleClick(const QString &payload) const;

private:
    std::unique_ptr<ReminderNotifier> m_notifier;
    Clock *m_clock;
    bool m_initialized = false;
};

} // namespace kivo
