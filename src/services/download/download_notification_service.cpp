/*
 * Turns the state of the download queue into system notifications. A change of the queue reaches
 * DownloadNotificationSync::onChanged(), which starts run() after a delay; run() hands the
 * manager's tasks to DownloadNotificationService::sync(), and that posts, updates or cancels one
 * notification per task through the LocalNotifier. What is on screen is remembered in m_shownIds
 * and m_lastPercent, which must change together: they decide whether a small step is posted,
 * whether an end state is announced and which leftovers are cancelled. A pass awaits
 * ensureInitialized() before it posts anything.
 */
#include "services/download/download_notification_service.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "core/stable_hash.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/notifications/local_notifier.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace kivo {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Tells a label that only counts, such as "Ep 4" or "EPISODE12", from a real title. The pattern is
// anchored at both ends, so "Episode 4: Pilot" does not match.
bool isBareEpisodeLabel(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^(episode|\u00E9pisode|ep)\\s*\\d+$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// Takes the part of the subtitle before the first separator: "Show · Pilot" gives "Show". "Episode
// 3 · Pilot" gives nothing, since a bare label is no series name, and neither does a subtitle
// without a separator.
std::optional<QString> seriesNameFor(const MediaItem &item) {
    const QString subtitle = item.subtitle.value_or(QString()).trimmed();
    const qsizetype at = subtitle.indexOf(kSeparator);
    if (at < 0)
        return std::nullopt;
    const QString first = subtitle.left(at).trimmed();
    if (first.isEmpty() || isBareEpisodeLabel(first))
        return std::nullopt;
    return first;
}

void debugLine(const QString &text) {
    qDebug().noquote() << text;
}

} // namespace

DownloadNotificationService::DownloadNotificationService(LocalNotifier &notifier,
                                                         EpgReminderService &reminders)
    : m_notifier(&notifier), m_reminders(reminders) {}

QCoro::Task<> DownloadNotificationService::ensureInitialized(const AppLocalizations *l10n) {
    m_reminders.ensureInitialized();
    if (m_initialized)
        co_return;
    // Platforms with notification channels describe the downloads' one by it.
    m_channelDescription =
        l10n ? l10n->downloadsChannelDesc()
             : appLocalizationsForLanguageCode(QLocale::system().name()).downloadsChannelDesc();
    // Set last, so a call that throws above leaves the service uninitialized and the next call
    // tries again.
    m_initialized = true;
}

QCoro::Task<> DownloadNotificationService::requestPermissionsIfNeeded() {
    auto init = ensureInitialized();
    co_await init;
    auto asking = m_reminders.requestPermissions();
    co_await asking;
}

QCoro::Task<> DownloadNotificationService::sync(const DownloadManager &manager,
                                                const AppLocalizations &l10n) {
    // The task list is copied into the by-value parameter of the other overload, so the queue may
    // change while that pass is suspended. The texts are only referenced and must outlive the
    // pass.
    auto pass = sync(manager.tasks(), l10n);
    co_await pass;
}

QCoro::Task<> DownloadNotificationService::sync(std::vector<DownloadTask> tasks,
                                                const AppLocalizations &l10n) {
    try {
        auto init = ensureInitialized(&l10n);
        co_await init;
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Download notifications init failed: ") + errorText(e));
        // m_shownIds stays as it was, so a later pass can still announce tasks that end meanwhile.
        co_return;
    }
    QSet<QString> handled;
    for (const DownloadTask &task : tasks) {
        switch (task.status) {
        case DownloadStatus::queued:
        case DownloadStatus::downloading:
            handled.insert(task.id);
            showActive(task, l10n);
            break;
        case DownloadStatus::paused: {
            // cancel() also forgets the task, so when it is queued again showActive() has no old
            // percentage to compare with.
            auto cancelling = cancel(task.id);
            co_await cancelling;
            break;
        }
        case DownloadStatus::completed:
            // Without this check, restored downloads, which arrive already completed, would be
            // announced as new. Forgetting the id afterwards keeps the next pass from posting the
            // message again.
            if (m_shownIds.contains(task.id)) {
                handled.insert(task.id);
                showCompleted(task, l10n);
                m_shownIds.remove(task.id);
                m_lastPercent.remove(task.id);
            }
            break;
        case DownloadStatus::failed:
            if (m_shownIds.contains(task.id)) {
                handled.insert(task.id);
                showFailed(task, l10n);
                m_shownIds.remove(task.id);
                m_lastPercent.remove(task.id);
            }
            break;
        }
    }
    // Ids left over here belong to tasks dropped from the queue. The loop goes over a copy because
    // cancel() removes ids from m_shownIds.
    const QSet<QString> shown = m_shownIds;
    for (const QString &id : shown)
        if (!handled.contains(id)) {
            auto cancelling = cancel(id);
            co_await cancelling;
        }
}

QCoro::Task<> DownloadNotificationService::cancel(QString taskId) {
    // The task is forgotten before anything that can throw. Exceptions from the rest end in this
    // method, which lets sync() go on with its other tasks.
    m_shownIds.remove(taskId);
    m_lastPercent.remove(taskId);
    try {
        auto init = ensureInitialized();
        co_await init;
        if (m_notifier)
            m_notifier->cancel(notificationId(taskId));
    } catch (...) {
    }
}

void DownloadNotificationService::showActive(const DownloadTask &task, const AppLocalizations &l10n) {
    const int percent = int(std::lround(std::clamp(task.progress, 0.0, 1.0) * 100.0));
    const bool downloading = task.status == DownloadStatus::downloading;
    const auto last = m_lastPercent.constFind(task.id);
    // A queued task is posted on every pass, a running one only when it moved enough: after 40, 43
    // is held back and 45 is posted. From a last value of 0 any movement is posted, and so is
    // reaching 100.
    if (downloading && last != m_lastPercent.constEnd()) {
        const int previous = *last;
        const bool unchanged = percent == previous && m_shownIds.contains(task.id) && !task.statusText;
        const bool smallStep = std::abs(percent - previous) < 5 && percent != 100 && previous != 0;
        if (unchanged || smallStep)
            return;
    }
    // Recorded only when posted, so steps held back add up: after 40, the values 42, 44 and 45 are
    // all compared with 40.
    m_lastPercent.insert(task.id, percent);
    m_shownIds.insert(task.id);

    const QString statusText = task.statusText.value_or(QString());
    const bool blank = statusText.trimmed().isEmpty();
    QString body;
    if (!downloading)
        body = blank ? l10n.waitingEllipsis() : statusText;
    else if (blank)
        body = l10n.downloadingPercent(percent);
    else
        body = statusText + kSeparator + QString::number(percent) + u'%';
    show(task, body);
}

void DownloadNotificationService::showCompleted(const DownloadTask &task, const AppLocalizations &l10n) {
    show(task, l10n.downloadComplete());
}

void DownloadNotificationService::showFailed(const DownloadTask &task, const AppLocalizations &l10n) {
    const QString error = task.error.value_or(QString()).trimmed();
    show(task, error.isEmpty() ? l10n.downloadFailed() : l10n.downloadFailedWithError(error));
}

void DownloadNotificationService::show(const DownloadTask &task, const QString &body) {
    if (!m_notifier)
        return;
    LocalNotification n;
    // The number depends on the task id alone, so progress, end message and cancel() all address
    // the same notification.
    n.id = notificationId(task.id);
    n.title = titleFor(task.item);
    n.body = body;
    n.payload = QStringLiteral("download:") + task.item.id;
    m_notifier->show(n);
}

QString DownloadNotificationService::titleFor(const MediaItem &item) {
    const bool hasCode = item.seasonNumber.has_value() || item.episodeNumber.has_value();
    QString code;
    // A missing season counts as 1 and a missing episode as 0: season 3 alone gives "S03E00".
    if (hasCode)
        code = QStringLiteral("S%1E%2")
                   .arg(item.seasonNumber.value_or(1), 2, 10, QLatin1Char('0'))
                   .arg(item.episodeNumber.value_or(0), 2, 10, QLatin1Char('0'));
    const bool episode = item.isEpisode() || hasCode;
    const std::optional<QString> series = seriesNameFor(item);
    // An episode prefers the series name to its own title: season 1, episode 2 with the subtitle
    // "Show · Pilot" gives "S01E02 · Show".
    if (episode && series)
        return hasCode ? code + kSeparator + *series : *series;
    if (!episode || !hasCode)
        return item.title;
    const QString title = item.title.trimmed();
    if (isBareEpisodeLabel(title))
        return code;
    return code + kSeparator + title;
}

std::int32_t DownloadNotificationService::notificationId(const QString &taskId) {
    // The mask and the offset keep the result between 0x44000000 and 0x53FFFFFF, so it fits a
    // signed 32-bit number and stays positive. Ids whose hashes agree in the low 28 bits share a
    // number.
    return static_cast<std::int32_t>((fnv1a32(taskId.toUtf8()) & 0x0FFFFFFFu) + 0x44000000u);
}

DownloadNotificationSync::DownloadNotificationSync(DownloadNotificationService &service,
                                                   DownloadManager &manager,
                                                   std::function<AppLocalizations()> texts, Clock &clock,
                                                   QObject *parent)
    : QObject(parent), m_service(service), m_manager(&manager), m_texts(std::move(texts)), m_clock(clock) {
    // Tasks that exist already count as seen, so they do not cause a permission request at the
    // first change.
    for (const DownloadTask &t : manager.tasks())
        m_seenIds.insert(t.id);
    connect(&manager, &DownloadManager::changed, this, &DownloadNotificationSync::onChanged);
}

void DownloadNotificationSync::onChanged() {
    if (!m_manager)
        return;
    // A newly queued download asks for the permission to notify.
    bool queuedNew = false;
    for (const DownloadTask &t : m_manager->tasks())
        if (!m_seenIds.contains(t.id)) {
            m_seenIds.insert(t.id);
            queuedNew = queuedNew || t.status == DownloadStatus::queued;
        }
    if (queuedNew)
        detach(m_service.requestPermissionsIfNeeded(), QStringLiteral("download notifications"));
    // A pass is under way: run() finds m_again set and goes round once more, so no timer is needed
    // and passes do not overlap.
    if (m_running) {
        m_again = true;
        return;
    }
    // Changes at 0, 100 and 200 ms share the timer set by the first one and give a single pass at
    // 250 ms.
    if (m_scheduled)
        return;
    m_scheduled = true;
    m_clock.callAfter(kDelayMs, this, [this] {
        m_scheduled = false;
        detach(run(), QStringLiteral("download notifications"));
    });
}

QCoro::Task<> DownloadNotificationSync::run() {
    // The object may be destroyed while the pass is suspended. self is null then, and run() must
    // return before it touches a member.
    QPointer<DownloadNotificationSync> self(this);
    m_running = true;
    do {
        // Cleared before the tasks are read, so a change that arrives during the pass sets it
        // again and is not lost.
        m_again = false;
        if (!m_manager)
            break;
        try {
            // Asked for in each round, so changed texts reach the next pass. The local keeps them
            // alive while sync() refers to them.
            const AppLocalizations texts = m_texts();
            auto pass = m_service.sync(*m_manager, texts);
            co_await pass;
        } catch (const std::exception &e) {
            debugLine(QStringLiteral("Download notification sync failed: ") + errorText(e));
        }
        if (!self)
            co_return;
    } while (m_again);
    m_running = false;
}

} // namespace kivo
