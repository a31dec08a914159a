#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class Clock;
class DownloadManager;
class EpgReminderService;
class LocalNotifier;
struct DownloadTask;
struct MediaItem;

// Keeps one system notification per download in step with the download
// queue: its progress while queued or downloading, then "Download complete"
// or the failure, shown once and only for a task whose progress was on
// screen. Shares the local notifications of the guide reminders.
class DownloadNotificationService {
public:
    DownloadNotificationService(LocalNotifier &notifier, EpgReminderService &reminders);

    // Prepares the shared notifications; the texts, when given, are kept for
    // notification groups.
    QCoro::Task<> ensureInitialized(const AppLocalizations *l10n = nullptr);
    QCoro::Task<> requestPermissionsIfNeeded();
    // One pass over the manager's tasks with these texts.
    QCoro::Task<> sync(const DownloadManager &manager, const AppLocalizations &l10n);
    QCoro::Task<> sync(std::vector<DownloadTask> tasks, const AppLocalizations &l10n);
    // Removes the task's notification; never fails.
    QCoro::Task<> cancel(QString taskId);

    // "S01E02 · Show", the title, or the code alone for a bare episode label.
    static QString titleFor(const MediaItem &item);
    // 1140850688 plus the low 28 bits of a stable hash of the task id.
    static std::int32_t notificationId(const QString &taskId);

    bool initialized() const { return m_initialized; }

private:
    void showActive(const DownloadTask &task, const AppLocalizations &l10n);
    void showCompleted(const DownloadTask &task, const AppLocalizations &l10n);
    void showFailed(const DownloadTask &task, const AppLocalizations &l10n);
    void show(const DownloadTask &task, const QString &body);

    QPointer<LocalNotifier> m_notifier;
    EpgReminderService &m_reminders;
    bool m_initialized = false;
    QString m_channelDescription;
    QSet<QString> m_shownIds;
    QHash<QString, int> m_lastPercent;
};

// Runs the service's sync 250 ms after a change of the download queue,
// folding the changes that arrive meanwhile into one pass (one pass at a
// time), and asks for the permission to notify when a download is queued.
class DownloadNotificationSync : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDelayMs = 250;

    DownloadNotificationSync(DownloadNotificationService &service, DownloadManager &manager,
                             std::function<AppLocalizations()> texts, Clock &clock,
                             QObject *parent = nullptr);

private:
    void onChanged();
    QCoro::Task<> run();

    DownloadNotificationService &m_service;
    QPointer<DownloadManager> m_manager;
    std::function<AppLocalizations()> m_texts;
    Clock &m_clock;
    bool m_scheduled = false;
    bool m_running = false;
    bool m_again = false;
    QSet<QString> m_seenIds;
};

} // namespace kivo
