#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class HttpClient;

// The process-wide artwork store. A load answers from the disk folder when it
// can, otherwise downloads through a small queue that runs at most 6
// downloads at once, 2 while the start-up throttle is on, and stores what it
// got. Concurrent loads of one address share one result; an address that
// gave nothing is not tried again for five minutes. The folder is kept under
// its size cap by deleting the least recently used files.
class KivoImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDownloads = 6;
    static constexpr int kMaxRedirects = 5;
    static constexpr int kMaxStartupDownloads = 2;
    static constexpr std::chrono::seconds kDownloadTimeout{20};
    static constexpr qint64 kMaxStoredBytes = 12'582'912;
    static constexpr int kWritesPerTrim = 250;
    static constexpr qint64 kTrimAboveBytes = 335'544'320;
    static constexpr qint64 kTrimToBytes = 268'435'456;
    static constexpr std::int64_t kFailureMemoryMs = 300'000;
    static constexpr int kMaxRememberedFailures = 600;
    static inline const QString kFolderName = QStringLiteral("image_cache");

    // `folder`: where the files go; when empty, "image_cache" under the
    // application-support folder (the temporary folder when there is none).
    // `clock`: the system clock when null.
    explicit KivoImageCache(QString folder = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~KivoImageCache() override;

    static KivoImageCache &instance();

    // The client downloads go through; while none is set, a default client
    // is made on first use and kept.
    std::shared_ptr<HttpClient> httpClient();
    void setHttpClient(std::shared_ptr<HttpClient> client);
    // Forgets the client when it is still `client` (its owner closes it).
    void releaseHttpClient(const std::shared_ptr<HttpClient> &client);

    // A change lets queued downloads start up to the new limit; setting the
    // current value does nothing.
    void setStartupThrottle(bool on);
    bool startupThrottle() const { return m_startupThrottle; }

    // The bytes at the trimmed address, or nothing when there are none to be
    // had (blank or unusable address, error status, empty body, failure, or
    // a failure of the same address in the last five minutes).
    QCoro::Task<std::optional<QByteArray>> load(QString url);

    // The bytes given for `url` are no image: its file is deleted (also when
    // its write is still running) and the address counts as failed.
    void discard(const QString &url);

    // Forgets the recent failures.
    void dropTransientMemory();

    // Headers sent with every download from `origin` (scheme, host and port
    // of an address), registered by `owner` (a media-server source); a
    // redirect to another origin drops them. The cache key stays the address.
    void setOriginHeaders(const QString &owner, const QString &origin,
                          const QList<QPair<QByteArray, QByteArray>> &headers);
    void clearOriginHeaders(const QString &owner);
    // The registered headers for the origin of `url`; empty when none.
    QList<QPair<QByteArray, QByteArray>> originHeadersFor(const QUrl &url) const;
    // "scheme://host:port" of an address, lower case, the default port filled
    // in; empty for an address without scheme or host.
    static QString originOf(const QUrl &url);

    // The file name of an address: FNV-1a and djb2 over its UTF-16 units, in
    // hexadecimal of 8 digits each, then the number of units in hexadecimal.
    static QString cacheKeyFor(const QString &url);

    // The folder in use; empty while not known or when it cannot be had.
    QString folder() const { return m_dir.value_or(QString()); }

    // Deletes the least recently used files of `folder` down to `target`
    // bytes when its files together exceed `cap`; gives how many it deleted.
    // Runs on any thread.
    static int trimDirectory(const QString &folder, qint64 cap = kTrimAboveBytes,
                             qint64 target = kTrimToBytes);

    int activeDownloads() const { return m_active; }
    int queuedDownloads() const { return int(m_queue.size()); }
    // Writes and trims started and not finished yet.
    int pendingDiskWork() const { return int(m_writing.size()) + (m_trimming ? 1 : 0); }

private:
    struct Pending;
    struct Fetch;
    QCoro::Task<> run(QString url, std::shared_ptr<Pending> pending);
    QCoro::Task<std::optional<QByteArray>> loadUncached(QString url);
    QCoro::Task<std::optional<QByteArray>> enqueue(QString url);
    void pump();
    QCoro::Task<> runFetch(std::shared_ptr<Fetch> fetch);
    QCoro::Task<std::optional<QByteArray>> download(QString url);
    void rememberFailure(const QString &url);
    std::optional<QString> fileFor(const QString &url);
    std::optional<QString> ensureDir();
    QCoro::Task<> write(QString file, QByteArray bytes);
    QCoro::Task<> trimIfNeeded(bool force);

    Clock *m_clock;
    QString m_configuredFolder;
    std::optional<QString> m_dir;
    std::shared_ptr<HttpClient> m_http;
    bool m_ownsHttp = false;
    bool m_startupThrottle = false;
    int m_active = 0;
    int m_writesSinceTrim = 0;
    bool m_trimming = false;
    std::deque<std::shared_ptr<Fetch>> m_queue;
    QHash<QString, std::shared_ptr<Pending>> m_inflight;
    QHash<QString, std::int64_t> m_recentFailures; // address -> monotonic ms
    struct Writing {
        int count = 0;
        bool discard = false; // delete the file once the last write ends
    };
    QHash<QString, Writing> m_writing; // by file
    struct OriginHeaders {
        QString origin;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    QHash<QString, OriginHeaders> m_originHeaders; // by owner
};

} // namespace kivo
