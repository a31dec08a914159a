#include "services/images/kivo_image_cache.h"

#include "compat/detach.h"
#include "services/background/completion.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"

#include <QPointer>
#include <QUrl>

namespace kivo {

struct KivoImageCache::Fetch {
    QString url;
    Completion done;
    std::optional<QByteArray> bytes;
};

KivoImageCache::KivoImageCache(QObject *parent) : QObject(parent) {}

KivoImageCache::~KivoImageCache() {
    // Waiters of queued loads resume with nothing.
    for (const auto &fetch : m_queue)
        fetch->done.complete();
    m_queue.clear();
    if (m_ownsHttp && m_http)
        m_http->close();
}

KivoImageCache &KivoImageCache::instance() {
    static KivoImageCache *cache = new KivoImageCache(); // lives as long as the process
    return *cache;
}

std::shared_ptr<HttpClient> KivoImageCache::httpClient() {
    if (!m_http) {
        m_http = createPlatformHttpClient();
        m_ownsHttp = true;
    }
    return m_http;
}

void KivoImageCache::setHttpClient(std::shared_ptr<HttpClient> client) {
    if (client == m_http)
        return;
    if (m_ownsHttp && m_http)
        m_http->close();
    m_http = std::move(client);
    m_ownsHttp = false;
}

void KivoImageCache::releaseHttpClient(const std::shared_ptr<HttpClient> &client) {
    if (client && client == m_http && !m_ownsHttp)
        m_http.reset();
}

void KivoImageCache::setStartupThrottle(bool on) {
    if (on == m_startupThrottle)
        return;
    m_startupThrottle = on;
    pump();
}

QCoro::Task<std::optional<QByteArray>> KivoImageCache::load(QString url) {
    url = url.trimmed();
    if (url.isEmpty())
        co_return std::nullopt;
    std::shared_ptr<Fetch> fetch = m_inflight.value(url);
    if (!fetch) {
        fetch = std::make_shared<Fetch>();
        fetch->url = url;
        m_inflight.insert(url, fetch);
        m_queue.push_back(fetch);
        pump();
    }
    co_await fetch->done.wait();
    std::optional<QByteArray> bytes = fetch->bytes; // every waiter gets its own copy
    co_return bytes;
}

void KivoImageCache::pump() {
    const int limit = m_startupThrottle ? kMaxStartupDownloads : kMaxDownloads;
    while (m_active < limit && !m_queue.empty()) {
        std::shared_ptr<Fetch> fetch = m_queue.front();
        m_queue.pop_front();
        ++m_active;
        detach(run(std::move(fetch)), QStringLiteral("image"));
    }
}

QCoro::Task<> KivoImageCache::run(std::shared_ptr<Fetch> fetch) {
    QPointer<KivoImageCache> self(this);
    std::optional<QByteArray> bytes = co_await download(fetch->url);
    fetch->bytes = std::move(bytes);
    fetch->done.complete();
    if (!self)
        co_return;
    if (m_inflight.value(fetch->url) == fetch)
        m_inflight.remove(fetch->url);
    --m_active;
    pump();
}

QCoro::Task<std::optional<QByteArray>> KivoImageCache::download(QString url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        co_return std::nullopt;
    std::shared_ptr<HttpClient> client = httpClient(); // kept for the whole download
    try {
        HttpRequest request = HttpRequest::get(parsed);
        request.options.timeout = kDownloadTimeout;
        HttpResult result = co_await client->fetch(std::move(request));
        if (result.status >= 400 || result.body.isEmpty())
            co_return std::nullopt;
        co_return std::move(result.body);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace kivo
