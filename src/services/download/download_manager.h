#pragma once

#include "core/enum_names.h"
#include "core/json.h"
#include "models/media_item.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>
#include <vector>

namespace kivo {

class Clock;
class HttpClient;

// Stored by name. `paused`: a queued or running task that was paused (its
// part kept) or removed.
enum class DownloadStatus { queued, downloading, paused, completed, failed };
inline constexpr EnumNames<DownloadStatus, 5> kDownloadStatusNames{
    "DownloadStatus", {"queued", "downloading", "paused", "completed", "failed"}};

// One download of the queue.
struct DownloadTask {
    // A random UUID; for a restored task the stored item id without "dl-".
    QString id;
    MediaItem item;
    // An HTTP(S) file or HLS playlist, a magnet link or a .torrent path.
    QString remoteUrl;
    // The file (HTTP, torrent) or playlist (HLS) that plays the copy.
    std::optional<QString> localPath;
    DownloadStatus status = DownloadStatus::queued;
    double progress = 0;
    std::optional<QString> error;
    // The line under the task (bytes, retry, phase, chosen file); never stored.
    std::optional<QString> statusText;

    // The item's origin is torrent, or the address is a magnet link or a
    // .torrent path.
    bool isTorrentSource() const;
    // "id", "item", "remoteUrl", "localPath", "status", "progress", "error".
    Json toJson() const;
    // The playable library item of the download, made afresh: id "dl-<id>",
    // kind local, origin download, group "Downloads", the air date of a
    // catch-up recording in its subtitle.
    MediaItem asLocalItem() const;
};

// What the torrent bridge gets for one offline torrent job; it gives the path
// of the finished file.
struct TorrentOfflineJob {
    QString jobId;
    QString magnetOrPath;
    QString saveDir;
    MediaItem item;
    std::function<void(double)> onProgress;
    std::function<void(const QString &name, qint64 bytes)> onFileSelected;
    std::function<bool()> isCancelled;
};

// What the HLS downloader gets for one download into `folder`; it gives the
// path of the local playlist that plays it.
struct HlsDownloadJob {
    QString url;
    QString folder;
    StringMap headers;
    std::function<bool()> isCancelled;
    std::function<void(const QString &)> onStatus;
    std::function<void(double)> onProgress;
};
using HlsDownloadRoutine = std::function<QCoro::Task<QString>(HlsDownloadJob)>;

// The offline download queue of a profile's library. Tasks run one at a time
// (newest queued first): HTTP files with resume, HLS playlists through the
// HLS downloader, torrents through the torrent bridge. Transient network
// failures are retried after 1, 2, 4, 8 and 16 s; with Wi-Fi only on, a
// metered network holds the queue. A change notifier: listeners connect to
// changed(). Runs on the UI thread.
class DownloadManager : public QObject {
    Q_OBJECT
public:
    explicit DownloadManager(Clock &clock, QObject *parent = nullptr);
    DownloadManager();
    ~DownloadManager() override;

    // Whether the item can be downloaded from `url`: no live channels, DRM,
    // loopback hosts or DASH manifests; catch-up recordings only as HLS,
    // timeshift or plain video files.
    static bool isEligible(const MediaItem &item, const QString &url);
    static bool looksLikeHlsPlayUrl(const QString &url);

    // The task of the item: an existing one that has not failed (a paused
    // one queued again, to go on from its part), else a new queued one at
    // the front. Fails with "This stream cannot be downloaded offline" for an
    // item that is not eligible.
    QCoro::Task<DownloadTask> enqueue(MediaItem item, QString url);
    // Stops the task and drops it; a finished copy is deleted from the
    // downloads folder (nothing outside it is touched).
    QCoro::Task<> remove(QString id);
    // Stops a queued or running task and keeps it with what it fetched; the
    // next enqueue of its item goes on from there.
    QCoro::Task<> pause(QString id);
    // Lets one queued task start once on a metered network.
    QCoro::Task<> downloadAnyway(QString id);
    // The network changed: the queue runs again against it.
    void onNetworkChanged();

    // Used by every download from now on (the default is the platform client).
    void setHttpClient(std::shared_ptr<HttpClient> client);
    const std::shared_ptr<HttpClient> &httpClient() const { return m_http; }

    // While on, the next queued download waits for an unmetered network.
    void setWifiOnly(bool on) { m_wifiOnly = on; }
    bool wifiOnly() const { return m_wifiOnly; }
    // Whether the current network is unmetered; absent or failing, it is.
    std::function<QCoro::Task<bool>()> isUnmeteredNetwork;
    // The torrent bridge and the cancel of its job by task id.
    std::function<QCoro::Task<QString>(TorrentOfflineJob)> torrentOfflineDownloader;
    std::function<QCoro::Task<>(QString)> cancelTorrentOffline;
    // Builds the HLS download routine over the queue's HTTP client, on the
    // first HLS task and again after setHttpClient (HlsDownloader unless
    // replaced).
    std::function<HlsDownloadRoutine(std::shared_ptr<HttpClient>)> makeHlsDownloader;
    // The address a transfer of the task fetches, asked afresh at every
    // start and retry (credentials put back); the task keeps its own address.
    // Absent: the task's address.
    std::function<QString(const DownloadTask &)> transferUrlFor;

    // Tasks queued or downloading.
    int activeCount() const;
    // The first queued task waits for an unmetered network.
    bool waitingForUnmetered() const { return m_waitingForUnmetered; }
    // All tasks, newest first.
    const std::vector<DownloadTask> &tasks() const { return m_tasks; }
    std::optional<DownloadTask> taskById(const QString &id) const;

    // The offline items of the completed tasks with a local path, in order.
    std::vector<MediaItem> completedItems() const;
    // A completed task (at the end) for each stored offline item whose id
    // (without "dl-") has no task yet; restoring twice adds nothing.
    void restoreCompletedItems(const std::vector<MediaItem> &items);
    // The task of an item id or an offline item id, the best status first.
    std::optional<DownloadTask> taskForItemId(const QString &id) const;
    // The task that best matches an item (by id, episode or address).
    std::optional<DownloadTask> bestTaskFor(const MediaItem &item, bool completedOnly = false) const;
    // The existing local file that plays the item, or none.
    std::optional<QString> offlinePlayPathFor(const MediaItem &item) const;
    // Copies watch progress into the matching tasks.
    void syncItemProgress(const MediaItem &item, std::optional<std::chrono::milliseconds> duration,
                          double progress, bool notify = true);

    // "<folder of the data root>/downloads", created.
    static QCoro::Task<QString> downloadsFolder();
    // ".ts" for timeshift addresses, else the video extension of the path, else ".mp4".
    static QString guessExtension(const QString &url);
    // "0 B", "512 B", "1.5 KB", "15 KB", "1536 GB".
    static QString formatBytes(qint64 bytes);
    // A catch-up recording's length in seconds times 512000 bytes, else 0.
    static qint64 estimatedCatchupBytes(const MediaItem &item);
    // 2^(n-1) seconds with the exponent held within 0 and 4.
    static std::int64_t retryDelayMs(int attempt);
    static constexpr int kMaxTransientRetries = 5;

signals:
    void changed();
    // Emitted by onNetworkChanged().
    void networkChanged();

private:
    DownloadTask *findTask(const QString &id);
    bool isStopped(const QString &id) const;
    // The task was paused or removed, or the run that `stop` belongs to was stopped.
    bool isStopped(const QString &id, const std::stop_token &stop) const;
    void pump();
    void pumpAfter(std::int64_t delayMs);
    QCoro::Task<> pumpPass();
    QCoro::Task<bool> networkAllows(QString id);
    QCoro::Task<> downloadHttp(QString id);
    QCoro::Task<> downloadHls(QString id);
    QCoro::Task<> downloadTorrent(QString id);
    void setProgress(const QString &id, double progress);
    void setStatusText(const QString &id, std::optional<QString> text, bool notify);
    std::shared_ptr<HttpClient> client();
    QString transferUrl(const DownloadTask &task) const;

    Clock &m_clock;
    std::shared_ptr<HttpClient> m_http;
    HlsDownloadRoutine m_hlsDownloader;
    std::vector<DownloadTask> m_tasks;
    QHash<QString, int> m_progressBuckets;
    QHash<QString, int> m_retryCounts;
    QSet<QString> m_allowMetered;
    // Stops the HTTP exchange of the running task when it is removed.
    QString m_runningId;
    std::stop_source m_runningStop;
    bool m_pumping = false;
    bool m_waitingForUnmetered = false;
    bool m_wifiOnly = true;
};

} // namespace kivo
