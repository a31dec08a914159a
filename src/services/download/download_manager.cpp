// The download queue: eligibility, enqueue, the pump with its Wi-Fi gate and
// retries, and removal.
#include "services/download/download_manager.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/hls_downloader.h"
#include "services/network/platform_http_client.h"
#include "services/network/transient_network_error.h"
#include "services/playback/drm_kind.h"
#include "services/storage/app_documents.h"
#include "services/torrent/torrent_stream_service.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kTag = QStringLiteral("download");

// Leaves out the query, so that an ending can be tested on addresses with parameters. Text that
// does not parse as a URL is used whole.
QString lowerPath(const QString &url) {
    const QUrl parsed(url);
    return parsed.isValid() ? parsed.path().toLower() : url.toLower();
}

// The caller must pass lower-case text, as the comparison is case-sensitive.
bool isTimeshiftUrl(const QString &lowerUrl) {
    return lowerUrl.contains(QLatin1String("timeshift.php")) || lowerUrl.contains(QLatin1String("/timeshift/"));
}

const char *const kVideoExtensions[] = {".mp4", ".mkv", ".webm", ".avi", ".mov", ".ts"};

// `path` cleaned and absolute, when it lies inside `folder`.
bool liesInside(const QString &path, const QString &folder) {
    // Cleaning resolves ".." before the comparison. The added slash keeps a sibling such as
    // "downloads-old" from matching "downloads", and also means the folder does not count as lying
    // inside itself.
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return target.startsWith(base + QLatin1Char('/'));
}

} // namespace

bool DownloadTask::isTorrentSource() const {
    return item.origin == MediaOrigin::torrent || looksLikeTorrentPlayUrl(remoteUrl);
}

// A missing path or error is written as null rather than left out. The status text is not written,
// so it lasts no longer than the task in memory.
Json DownloadTask::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["item"] = item.toJson();
    j["remoteUrl"] = remoteUrl.toStdString();
    j["localPath"] = localPath ? Json(localPath->toStdString()) : Json();
    j["status"] = std::string(kDownloadStatusNames.stdName(status));
    j["progress"] = progress;
    j["error"] = error ? Json(error->toStdString()) : Json();
    return j;
}

DownloadManager::DownloadManager(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {
    // The returned routine shares ownership of the downloader, which therefore lives as long as
    // the routine does. The clock is held by plain pointer and must outlive both.
    makeHlsDownloader = [clock = &m_clock](std::shared_ptr<HttpClient> http) -> HlsDownloadRoutine {
        auto downloader = std::make_shared<HlsDownloader>(std::move(http), clock);
        return [downloader](HlsDownloadJob job) {
            return downloader->download(job.url, job.folder, job.headers, job.isCancelled, job.onStatus,
                                        job.onProgress);
        };
    };
}

DownloadManager::DownloadManager() : DownloadManager(Clock::system()) {}

DownloadManager::~DownloadManager() = default;

bool DownloadManager::looksLikeHlsPlayUrl(const QString &url) {
    const QString lower = url.toLower();
    // The path test covers plain playlists. The other two look at the whole address, so a playlist
    // nested in a query, as in "proxy?u=a.m3u8?t=1", counts as well.
    return lowerPath(url).endsWith(QLatin1String(".m3u8")) || lower.contains(QLatin1String(".m3u8?")) ||
           lower.contains(QLatin1String("/m3u8"));
}

// The order of the checks matters: live items are refused even when they are torrents, and
// torrents are accepted before the scheme test, which a non-HTTP torrent address would fail.
bool DownloadManager::isEligible(const MediaItem &item, const QString &url) {
    if (item.kind == MediaKind::live)
        return false;
    if (item.origin == MediaOrigin::torrent || looksLikeTorrentPlayUrl(url))
        return true;
    if (headersIndicateDrm(item.httpHeaders))
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // These hosts name the device itself, so such an address depends on a local server running at
    // download time.
    const QString host = parsed.host().toLower();
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"))
        return false;
    const QString path = parsed.path().toLower();
    if (path.endsWith(QLatin1String(".mpd")))
        return false;
    // Other kinds pass with whatever HTTP address is left at this point; a catch-up item must also
    // look like a playlist, a timeshift address or a known video file.
    if (item.kind != MediaKind::catchup || looksLikeHlsPlayUrl(url))
        return true;
    if (isTimeshiftUrl(url.toLower()))
        return true;
    return std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                       [&](const char *ext) { return path.endsWith(QLatin1String(ext)); });
}

QString DownloadManager::guessExtension(const QString &url) {
    // Tested first because a path ending in "timeshift.php" has no video ending and would
    // otherwise fall through to ".mp4".
    if (isTimeshiftUrl(url.toLower()))
        return QStringLiteral(".ts");
    const QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral(".mp4");
    const QString path = parsed.path().toLower();
    for (const char *ext : kVideoExtensions)
        if (path.endsWith(QLatin1String(ext)))
            return QLatin1String(ext);
    return QStringLiteral(".mp4");
}

QString DownloadManager::formatBytes(qint64 bytes) {
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at GB, so larger sizes just grow in number. One decimal is kept below 10 in the scaled
    // units: 1536 gives "1.5 KB", 10240 gives "10 KB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QString number = value < 10 && unit > 0 ? QString::number(value, 'f', 1) : QString::number(value, 'f', 0);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

qint64 DownloadManager::estimatedCatchupBytes(const MediaItem &item) {
    if (item.kind != MediaKind::catchup || !item.duration)
        return 0;
    // Reckons 512000 bytes for a second of video, with part seconds dropped: one hour gives
    // 1843200000, which formatBytes shows as "1.7 GB". A negative duration counts as zero.
    return std::max<qint64>(0, item.duration->count() / 1000) * 512000;
}

std::int64_t DownloadManager::retryDelayMs(int attempt) {
    // Doubles from one second: attempts 1 to 5 wait 1, 2, 4, 8 and 16 seconds, and later ones stay
    // at 16. The clamp also keeps the shift count from going negative.
    return std::int64_t(1000) << std::clamp(attempt - 1, 0, 4);
}

QCoro::Task<QString> DownloadManager::downloadsFolder() {
    const QString root = co_await AppDocuments::directory();
    const QString dir = root + QLatin1Char('/') + AppDocuments::kDownloadsFolder;
    // mkpath also succeeds when the folder already exists, so this can be called before each use.
    if (!QDir().mkpath(dir))
        throw UserFacingError(QStringLiteral("The downloads folder could not be created (%1)").arg(dir));
    co_return dir;
}

// The pointer leads into m_tasks, so it must not be kept across a change of the list or a
// co_await; look the task up again by id instead.
DownloadTask *DownloadManager::findTask(const QString &id) {
    for (DownloadTask &t : m_tasks)
        if (t.id == id)
            return &t;
    return nullptr;
}

// An id that is no longer in the list counts as stopped, which is how removing a task also ends
// work that polls this.
bool DownloadManager::isStopped(const QString &id) const {
    for (const DownloadTask &t : m_tasks)
        if (t.id == id)
            return t.status == DownloadStatus::paused;
    return true;
}

// The token is needed besides the status: a task paused and quickly resumed is queued again, and
// by status alone the old transfer would seem free to go on. A stop request on its token cannot be
// taken back.
bool DownloadManager::isStopped(const QString &id, const std::stop_token &stop) const {
    return stop.stop_requested() || isStopped(id);
}

std::optional<DownloadTask> DownloadManager::taskById(const QString &id) const {
    for (const DownloadTask &t : m_tasks)
        if (t.id == id)
            return t;
    return std::nullopt;
}

int DownloadManager::activeCount() const {
    return int(std::count_if(m_tasks.begin(), m_tasks.end(), [](const DownloadTask &t) {
        return t.status == DownloadStatus::queued || t.status == DownloadStatus::downloading;
    }));
}

std::shared_ptr<HttpClient> DownloadManager::client() {
    if (!m_http)
        m_http = createPlatformHttpClient();
    return m_http;
}

void DownloadManager::setHttpClient(std::shared_ptr<HttpClient> client) {
    m_http = std::move(client);
    // Drops the routine held so far, which may be tied to the previous client.
    m_hlsDownloader = nullptr;
}

void DownloadManager::onNetworkChanged() {
    emit networkChanged();
    // Gives a queued task that the Wi-Fi gate held back another try.
    pump();
}

QCoro::Task<DownloadTask> DownloadManager::enqueue(MediaItem item, QString url) {
    if (!isEligible(item, url))
        throw UserFacingError(QStringLiteral("This stream cannot be downloaded offline"));
    for (DownloadTask &t : m_tasks) {
        // A failed task does not block its item: a fresh task is added beside it. In the other
        // states the existing task is returned and the new address is ignored.
        if (t.item.id != item.id || t.status == DownloadStatus::failed)
            continue;
        if (t.status == DownloadStatus::paused) {
            t.status = DownloadStatus::queued;
            t.error.reset();
            t.statusText.reset();
            // Copied before the signal and the pump, since both can run code that changes the
            // list. The caller gets a snapshot that still says queued.
            const DownloadTask resumed = t;
            emit changed();
            pump();
            co_return resumed;
        }
        // A copy: returning the element itself would move out of the list.
        const DownloadTask existing = t;
        co_return existing;
    }
    DownloadTask task;
    task.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    task.item = std::move(item);
    task.remoteUrl = std::move(url);
    // New tasks go to the front and pumpPass takes the first queued one, so the newest waiting
    // download starts first.
    m_tasks.insert(m_tasks.begin(), task);
    emit changed();
    pump();
    co_return task;
}

QCoro::Task<> DownloadManager::remove(QString id) {
    const auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const DownloadTask &t) { return t.id == id; });
    if (it == m_tasks.end())
        co_return;
    DownloadTask task = *it;
    // Taken out of the list before the first co_await, so that isStopped reports true for this id
    // while the cancel and the file removal are still under way.
    m_tasks.erase(it);
    m_allowMetered.remove(id);
    m_progressBuckets.remove(id);
    m_retryCounts.remove(id);
    // The manager may be destroyed while this coroutine is suspended. After each co_await `self`
    // is checked before a member is touched.
    QPointer<DownloadManager> self(this);
    if (task.status == DownloadStatus::queued || task.status == DownloadStatus::downloading) {
        task.status = DownloadStatus::paused;
        if (m_runningId == id)
            m_runningStop.request_stop();
        if (task.isTorrentSource() && cancelTorrentOffline) {
            try {
                QCoro::Task<> cancel = cancelTorrentOffline(id);
                co_await cancel;
            } catch (const std::exception &e) {
                // A failed cancel is logged and the removal goes on, so the files are still dealt
                // with and `changed` is still emitted.
                KivoLog::w(kTag, QStringLiteral("torrent cancel of %1 failed").arg(id), errorText(e));
            }
            if (!self)
                co_return;
        }
    }
    if (task.localPath) {
        try {
            const QString dir = co_await downloadsFolder();
            if (!self)
                co_return;
            // Only what lies inside the downloads folder is deleted.
            if (liesInside(*task.localPath, dir) && QFileInfo(*task.localPath).isFile())
                QFile::remove(*task.localPath);
            // Working folders carry the task id in their names, so they can be found without being
            // recorded in the task.
            for (const QString &name : {QStringLiteral("torrent-") + id, QStringLiteral("hls-") + id}) {
                const QString folder = dir + QLatin1Char('/') + name;
                if (liesInside(folder, dir) && QFileInfo(folder).isDir())
                    QDir(folder).removeRecursively();
            }
        } catch (const std::exception &e) {
            KivoLog::w(kTag, QStringLiteral("removing the files of %1 failed").arg(id), errorText(e));
        }
        if (!self)
            co_return;
    }
    emit changed();
}

QCoro::Task<> DownloadManager::pause(QString id) {
    DownloadTask *task = findTask(id);
    if (!task || (task->status != DownloadStatus::queued && task->status != DownloadStatus::downloading))
        co_return;
    // Set before the stop request: when the transfer ends with an exception, pumpPass sees the
    // pause and does not report a failure.
    task->status = DownloadStatus::paused;
    task->statusText.reset();
    // A resumed download starts again with its full number of retries.
    m_retryCounts.remove(id);
    // Read now because `task` may no longer be valid after the signal or the co_await below.
    const bool torrent = task->isTorrentSource();
    if (m_runningId == id)
        m_runningStop.request_stop();
    emit changed();
    if (torrent && cancelTorrentOffline) {
        QPointer<DownloadManager> self(this);
        try {
            QCoro::Task<> cancel = cancelTorrentOffline(id);
            co_await cancel;
        } catch (const std::exception &e) {
            KivoLog::w(kTag, QStringLiteral("torrent cancel of %1 failed").arg(id), errorText(e));
        }
        if (!self)
            co_return;
    }
    // If this was the running task, the pump returns at once while its pass is still winding down,
    // and that pass pumps again at its end. Otherwise the next queued task gets its chance here.
    pump();
}

QCoro::Task<> DownloadManager::downloadAnyway(QString id) {
    // The permission is good for one start: pumpPass takes it back when the task begins, so a
    // retry asks the network again.
    m_allowMetered.insert(id);
    m_waitingForUnmetered = false;
    emit changed();
    pump();
    co_return;
}

void DownloadManager::pump() {
    // Runs the pass without waiting for it. Calling this freely is fine, because a pass that finds
    // another download running returns at once.
    detach(pumpPass(), kTag);
}

void DownloadManager::pumpAfter(std::int64_t delayMs) {
    if (delayMs <= 0)
        pump();
    else
        m_clock.callAfter(delayMs, this, [this] { pump(); });
}

QCoro::Task<bool> DownloadManager::networkAllows(QString id) {
    // Without the Wi-Fi-only setting, with the user's permission for this task, or with no network
    // check installed, there is nothing to ask.
    if (!m_wifiOnly || m_allowMetered.contains(id) || !isUnmeteredNetwork)
        co_return true;
    try {
        QCoro::Task<bool> answer = isUnmeteredNetwork();
        const bool unmetered = co_await answer;
        co_return unmetered;
    } catch (const std::exception &e) {
        KivoLog::w(kTag, QStringLiteral("network check failed; downloading anyway"), errorText(e));
        // A failed check counts as a yes, so a broken network query cannot hold up the queue for
        // good.
        co_return true;
    }
}

// Runs at most one download: picks a queued task, asks the network gate, transfers it, settles the
// outcome and pumps again. m_pumping marks the transfer, not the wait for the gate, so several
// passes may be waiting there together.
QCoro::Task<> DownloadManager::pumpPass() {
    if (m_pumping)
        co_return;
    const auto next = std::find_if(m_tasks.begin(), m_tasks.end(),
                                   [](const DownloadTask &t) { return t.status == DownloadStatus::queued; });
    if (next == m_tasks.end()) {
        if (m_waitingForUnmetered) {
            m_waitingForUnmetered = false;
            emit changed();
        }
        co_return;
    }
    // The id is copied because the iterator may not survive the co_await; the task is looked up
    // again afterwards.
    const QString id = next->id;
    QPointer<DownloadManager> self(this);
    QCoro::Task<bool> gate = networkAllows(id);
    const bool allowed = co_await gate;
    // Another pass may have started a download while this one waited. From here to the setting of
    // m_pumping there is no co_await, so two passes cannot both get through.
    if (!self || m_pumping)
        co_return;
    DownloadTask *task = findTask(id);
    if (!task || task->status != DownloadStatus::queued) {
        // The task moved on while the gate answered: look again.
        pump();
        co_return;
    }
    if (!allowed) {
        // The task stays queued and no timer is set. It is tried again at the next pump, such as
        // the one from onNetworkChanged or downloadAnyway.
        m_waitingForUnmetered = true;
        emit changed();
        co_return;
    }
    m_waitingForUnmetered = false;
    m_allowMetered.remove(id);
    m_pumping = true;
    m_runningId = id;
    // A fresh source for each run, because a stop request left over from the previous run would
    // end this one at once.
    m_runningStop = std::stop_source();
    task->status = DownloadStatus::downloading;
    task->error.reset();
    const bool torrent = task->isTorrentSource();
    const bool hls = looksLikeHlsPlayUrl(task->remoteUrl);
    // Failure texts name the task's own address, never the one fetched.
    const QString storedUrl = task->remoteUrl;
    const QString fetchedUrl = torrent ? storedUrl : transferUrl(*task);
    // A transfer error may quote the address it fetched; that text is swapped for the stored
    // address before it reaches the log or the task.
    auto shown = [&](const std::exception &e) {
        QString text = errorText(e);
        if (fetchedUrl != storedUrl)
            text.replace(fetchedUrl, storedUrl);
        return text;
    };
    emit changed();

    std::int64_t delayMs = 0;
    try {
        if (torrent) {
            QCoro::Task<> run = downloadTorrent(id);
            co_await run;
        } else if (hls) {
            QCoro::Task<> run = downloadHls(id);
            co_await run;
        } else {
            QCoro::Task<> run = downloadHttp(id);
            co_await run;
        }
        if (!self)
            co_return;
        // A transfer can also return without completing, so the retry count is cleared on the
        // completed status alone.
        if (const DownloadTask *done = findTask(id); done && done->status == DownloadStatus::completed)
            m_retryCounts.remove(id);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        DownloadTask *failed = findTask(id);
        // A stop request counts even if the task has been resumed since. It is then queued again
        // and must not be marked failed because its old transfer broke off.
        if (!failed || failed->status == DownloadStatus::paused || m_runningStop.stop_requested()) {
            // Removed meanwhile: nothing to report.
        } else if (isTransientNetworkError(e) && m_retryCounts.value(id) < kMaxTransientRetries) {
            const int n = m_retryCounts.value(id) + 1;
            m_retryCounts.insert(id, n);
            // Back in the queue, the task can be picked by another pump before the delay is over;
            // the delay merely postpones the pump that this pass sets up. The first failure waits
            // 1 second, the second 2.
            failed->status = DownloadStatus::queued;
            failed->error.reset();
            failed->statusText = QStringLiteral("Retrying (%1/%2)…").arg(n).arg(kMaxTransientRetries);
            KivoLog::i(kTag, QStringLiteral("Download %1 transient failure (attempt %2): %3")
                                 .arg(id)
                                 .arg(n)
                                 .arg(shown(e)));
            delayMs = retryDelayMs(n);
        } else {
            // Reached by lasting errors and by transient ones whose retries are used up.
            // Forgetting the count lets a later start begin afresh.
            m_retryCounts.remove(id);
            failed->status = DownloadStatus::failed;
            failed->error = shown(e);
            failed->statusText.reset();
        }
    }
    // Must be cleared before the pump below, or the next pass would see a running download and
    // return.
    m_pumping = false;
    m_runningId.clear();
    emit changed();
    pumpAfter(delayMs);
}

void DownloadManager::setProgress(const QString &id, double progress) {
    DownloadTask *task = findTask(id);
    if (!task)
        return;
    task->progress = std::clamp(progress, 0.0, 1.0);
    // Splits the range into steps of 2.5 % so that listeners are not called for tiny advances:
    // 0.50 and 0.51 both fall in step 20, while 0.53 reaches 21 and signals. The exact progress is
    // stored either way, and a fall to a lower step signals too.
    const int bucket = int(std::floor(task->progress * 40));
    const auto last = m_progressBuckets.constFind(id);
    if (last != m_progressBuckets.constEnd() && *last == bucket)
        return;
    m_progressBuckets.insert(id, bucket);
    emit changed();
}

// An empty `text` clears the line, and an id that has been removed is ignored. With `notify` off,
// the new text shows at the next `changed` from elsewhere.
void DownloadManager::setStatusText(const QString &id, std::optional<QString> text, bool notify) {
    if (DownloadTask *task = findTask(id)) {
        task->statusText = std::move(text);
        if (notify)
            emit changed();
    }
}

} // namespace kivo
