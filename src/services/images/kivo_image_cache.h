#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// The process-wide artwork store: loads go through a small download queue
// that runs at most 6 downloads at once, 2 while the start-up throttle is on.
// Concurrent loads of one address share one download.
class KivoImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDownloads = 6;
    static constexpr int kMaxStartupDownloads = 2;
    static constexpr std::chrono::seconds kDownloadTimeout{20};

    explicit KivoImageCache(QObject *parent = nullptr);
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
    // had (blank or unusable address, error status, empty body, failure).
    QCoro::Task<std::optional<QByteArray>> load(QString url);

    int activeDownloads() const { return m_active; }
    int queuedDownloads() const { return int(m_queue.size()); }

private:
    struct Fetch;
    void pump();
    QCoro::Task<> run(std::shared_ptr<Fetch> fetch);
    QCoro::Task<std::optional<QByteArray>> download(QString url);

    std::shared_ptr<HttpClient> m_http;
    bool m_ownsHttp = false;
    bool m_startupThrottle = false;
    int m_active = 0;
    std::deque<std::shared_ptr<Fetch>> m_queue;
    QHash<QString, std::shared_ptr<Fetch>> m_inflight;
};

} // namespace kivo
