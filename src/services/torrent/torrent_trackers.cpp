/*
 * Fetches a plain-text tracker list, one entry per line, and appends such entries to magnet links.
 * A request that throws or answers with anything but 200 gives an empty list, so a caller simply
 * adds no trackers.
 */
#include "services/torrent/torrent_trackers.h"

#include "core/uri.h"
#include "services/network/platform_http_client.h"

namespace kivo {

namespace {
const char kDefaultTrackersUrl[] = "https://raw.githubusercontent.com/ngosang/trackerslist/master/trackers_best.txt";
}

QString publicTrackersUrl() {
    if (qEnvironmentVariableIsSet("KIVO_PUBLIC_TRACKERS_URL"))
        return qEnvironmentVariable("KIVO_PUBLIC_TRACKERS_URL").trimmed();
    return QString::fromLatin1(kDefaultTrackersUrl);
}

QCoro::Task<QStringList> fetchPublicTrackers(QString url) {
    if (url.isEmpty())
        co_return QStringList();
    PlatformHttpClientOptions options;
    options.connectTimeout = std::chrono::seconds(5);
    auto http = createPlatformHttpClient(std::move(options));
    QStringList trackers;
    try {
        HttpRequestOptions requestOptions;
        requestOptions.timeout = std::chrono::seconds(30);
        const HttpResult result = co_await http->get(QUrl(url), {}, requestOptions);
        if (result.status == 200) {
            for (const QString &line : QString::fromLocal8Bit(result.body).split('\n')) {
                const QString tracker = line.trimmed();
                if (!tracker.isEmpty())
                    trackers << tracker;
            }
        }
    } catch (...) {
        // Lines gathered before the exception are dropped too, so the result is a complete list or
        // none. Swallowing the exception also lets the close below run on both paths.
        trackers.clear();
    }
    http->close();
    co_return trackers;
}

QString injectTrackers(const QString &magnet, const QStringList &trackers) {
    QString link = magnet;
    for (const QString &entry : trackers) {
        const QString tracker = entry.trimmed();
        if (tracker.isEmpty())
            continue;
        const QString encoded = Uri::encodeComponent(tracker);
        // A magnet link may carry a tracker percent-encoded or raw, so both forms are looked for.
        // The search runs on the growing link, which also skips duplicates within the list.
        if (link.contains(encoded) || link.contains(tracker))
            continue;
        link += "&tr=" + encoded;
    }
    return link;
}

} // namespace kivo
