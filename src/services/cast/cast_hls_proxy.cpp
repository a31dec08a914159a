/*
 * Runs an HTTP server on the LAN address through which a cast receiver fetches streams by signed
 * ids. startFor publishes an address and returns the one for the receiver. Server threads check a
 * request in Core::handle, then answer a playlist wrapper, fetch plain HTTP themselves through a
 * DirectFetch, or hand a Pipe to the UI thread, where serve fills it. Playlists are rewritten so
 * that their entries come back through the same server. Both ways of fetching pause the upstream
 * while too much waits unsent. To stop, detachCore must cancel and wake what runs before closeCore
 * joins the threads.
 */
#include "services/cast/cast_hls_proxy.h"

#include "compat/detach.h"
#include "services/cast/cast_mime.h"
#include "services/cast/hls_playlist.h"
#include "services/network/platform_http_client.h"

#include <QFuture>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace kivo {

namespace {

// Bounds a playlist that only its first bytes gave away: reading stops with the piece that reaches
// this.
constexpr qint64 kSniffBytes = 524288;
constexpr qint64 kPeekBytes = 65536;
// A response holds its server thread until it is sent, so this bounds how many run at once.
constexpr int kServerThreads = 16;
// Ids kept in a session's table; the oldest go first beyond this.
constexpr size_t kMaxRelayIds = 32768;
constexpr int kMaxRedirects = 5;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray newSessionKey() {
    QByteArray key(32, Qt::Uninitialized);
    // Filled as eight 32-bit words, so the length must stay a multiple of four. Each server start
    // makes a new key, and addresses signed with the old one are no longer accepted.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

std::string toStd(const QByteArray &b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Tasks, lambdas and awaiters are named before they are awaited: GCC 12
// destroys temporaries of a co_await expression twice.

// Wakes a pump that waits for its receiver to catch up.
class PumpWaker : public QObject {
    Q_OBJECT
signals:
    void wake();
};

} // namespace

// The item a relayed address belongs to: its origin and whether it lies on
// this machine.
struct CastRelayItem {
    QString scheme;
    QString host;
    int port = 0;
    bool local = false;

    bool sameOrigin(const QUrl &url) const {
        const QString s = url.scheme().toLower();
        return s == scheme && url.host().compare(host, Qt::CaseInsensitive) == 0 &&
               url.port(s == QLatin1String("https") ? 443 : 80) == port;
    }
    static CastRelayItem of(const QUrl &url) {
        CastRelayItem item;
        item.scheme = url.scheme().toLower();
        item.host = url.host();
        item.port = url.port(item.scheme == QLatin1String("https") ? 443 : 80);
        return item;
    }
};

// An address with the item it is fetched for. Addresses found in a playlist share the item of the
// stream they came from, so they are judged by that stream's origin and not by their own.
struct CastRelayEntry {
    QUrl url;
    std::shared_ptr<const CastRelayItem> item;
};

// What the UI thread answers a request with.
struct CastHlsProxy::Upstream {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    // Decides the framing: above zero a fixed length, zero an empty body, -1 (unknown) a chunked
    // response.
    qint64 contentLength = -1;
    // The whole answer when not streamed.
    std::optional<std::string> body;
};

// One request in flight, shared by its server thread and the UI thread.
struct CastHlsProxy::Pipe {
    // Set by the server thread before the pipe is handed over.
    std::string method;
    QUrl url;
    std::shared_ptr<const CastRelayItem> item;
    std::optional<QByteArray> range;

    // Guards the fields from head down to waker. What stands above is read without a lock, since
    // it no longer changes after the hand-over.
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Upstream> head; // set once by the UI thread
    std::deque<QByteArray> chunks;
    qint64 queued = 0;
    // No more chunks will come. With failed also set the stream broke off, and the receiver must
    // not take it for whole.
    bool ended = false;
    bool failed = false;
    bool receiverGone = false;
    bool pumpWaiting = false;
    PumpWaker *waker = nullptr; // UI thread object; nulled under the mutex before deletion
    HttpBody *body = nullptr;   // UI thread only

    // The test and the post share the mutex under which serve nulls waker, so a wake is not posted
    // to a deleted object. The emit is queued since waker lives on the UI thread.
    void postWake() { // with the mutex held
        if (waker)
            QMetaObject::invokeMethod(waker, [w = waker] { emit w->wake(); }, Qt::QueuedConnection);
    }
    // The pump may be asleep for lack of room; without the wake it would not learn that nobody
    // reads any more.
    void finishReceiver() {
        std::lock_guard lock(mutex);
        receiverGone = true;
        postWake();
    }
};

namespace {

constexpr size_t kDirectBlockBytes = 256 * 1024;

// A plain-HTTP upstream fetched on a thread of its own while the server thread
// that asked for it writes to the receiver: the bytes never pass through the
// event loop. The upstream thread stops reading while too much waits unsent.
struct DirectFetch {
    // Guards the fields from headReady to consumerWaiting. client is set before the upstream
    // thread starts.
    std::mutex mutex;
    std::condition_variable dataReady;  // the server thread waits here
    std::condition_variable spaceReady; // the upstream thread waits here
    bool headReady = false;
    bool done = false;
    httplib::Error error = httplib::Error::Success;
    int status = 0;
    httplib::Headers headers;
    // Filled blocks, oldest first; tail is the newest and still growing. tail is sent only when
    // full is empty, which keeps the bytes in order.
    std::deque<std::string> full;
    std::string tail;
    std::vector<std::string> spare;
    qint64 queued = 0;
    bool receiverGone = false;
    bool producerWaiting = false;
    bool consumerWaiting = false;
    std::unique_ptr<httplib::Client> client;
    std::thread thread;

    // Body of the upstream thread: one blocking GET whose callbacks publish the head and then the
    // data. A callback that returns false ends the exchange, which is how a vanished receiver
    // stops it.
    void run(const std::string &path, const httplib::Headers &requestHeaders, qint64 maxUnsent) {
        const qint64 resumeAt = maxUnsent / 2;
        const httplib::Result result = client->Get(
            path, requestHeaders,
            [this](const httplib::Response &r) {
                std::lock_guard lock(mutex);
                status = r.status;
                headers = r.headers;
                headReady = true;
                dataReady.notify_all();
                return !receiverGone;
            },
            [this, maxUnsent, resumeAt](const char *data, size_t length) {
                std::unique_lock lock(mutex);
                // Tested before the piece is added, so queued can pass the limit by one piece. The
                // wait ends at half the limit: with 8 MiB allowed, reading stops at 8 and goes on
                // at 4, which spares the two threads a switch for each piece.
                if (queued >= maxUnsent) {
                    producerWaiting = true;
                    spaceReady.wait(lock, [&] { return receiverGone || queued <= resumeAt; });
                    producerWaiting = false;
                }
                if (receiverGone)
                    return false;
                // After a swap or a move tail has lost its memory; a spare block is taken before
                // new memory is asked for.
                if (tail.capacity() < kDirectBlockBytes) {
                    if (!spare.empty()) {
                        tail.swap(spare.back());
                        spare.pop_back();
                    } else {
                        tail.reserve(kDirectBlockBytes);
                    }
                }
                tail.append(data, length);
                queued += static_cast<qint64>(length);
                if (tail.size() >= kDirectBlockBytes)
                    full.push_back(std::move(tail)), tail = std::string();
                if (consumerWaiting)
                    dataReady.notify_one();
                return true;
            });
        // Comes after the last data callback. The error is stored together with done, so whoever
        // sees done can tell a whole body from a broken one.
        std::lock_guard lock(mutex);
        done = true;
        error = result.error();
        dataReady.notify_all();
    }

    // Ends the upstream exchange and waits for its thread.
    void finish() {
        {
            std::lock_guard lock(mutex);
            receiverGone = true;
            spaceReady.notify_all();
        }
        if (!thread.joinable())
            return;
        // A stop that comes before the request is on the wire does not end it: ask again.
        for (;;) {
            client->stop();
            std::unique_lock lock(mutex);
            if (dataReady.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; }))
                break;
        }
        thread.join();
    }
    void wake() {
        std::lock_guard lock(mutex);
        dataReady.notify_all();
        spaceReady.notify_all();
    }
};

// Ties the upstream thread to the response. The content providers hold it, so the thread is ended
// and joined when the server drops them, or at once when pipeDirect returns without them. The
// thread's bare pointer to the fetch holds until then.
struct DirectGuard {
    explicit DirectGuard(std::shared_ptr<DirectFetch> f) : fetch(std::move(f)) {}
    ~DirectGuard() { fetch->finish(); }
    std::shared_ptr<DirectFetch> fetch;
};

// Gives the first header of that name, in upper or lower case. An empty value still counts as
// present, unlike a header that is not there.
std::optional<std::string> headerValue(const httplib::Headers &headers, const char *name) {
    for (const auto &[key, value] : headers) {
        if (QByteArray::fromStdString(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

// One run of the server. It is shared, as exchanges on the UI thread and a closing stop can
// outlast the proxy's hold on it. The server threads use a plain pointer, which holds because
// closeCore joins them while it still has a reference.
struct CastHlsProxy::Core : std::enable_shared_from_this<CastHlsProxy::Core> {
    httplib::Server http;
    std::thread thread;
    QByteArray key;
    QString lanIp;
    int port = 0;
    QPointer<CastHlsProxy> owner; // used on the UI thread only
    std::mutex contextMutex;
    QObject *context = nullptr; // the owner, for posting to its thread; cleared as it stops
    CastHlsProxyOptions options;
    std::atomic<bool> stopping{false};
    // Whether the streams' traffic goes straight out (no proxy); set by the owner.
    std::atomic<bool> directUpstream{false};
    // Guards both lists. Where a pipe's or a fetch's own mutex is needed as well, this one is
    // taken first.
    std::mutex pipesMutex;
    std::vector<std::weak_ptr<Pipe>> pipes;
    std::vector<std::weak_ptr<DirectFetch>> directs;
    // The relayed addresses by id, and each address's id (kind, item and
    // address), oldest first.
    std::mutex tableMutex;
    QHash<QString, CastRelayEntry> entries;
    QHash<QString, QString> idOf;
    std::deque<std::pair<QString, QString>> order;

    // The id of `url` of `kind` for `item`, made on its first use.
    QString publish(const QString &kind, const QUrl &url, const std::shared_ptr<const CastRelayItem> &item) {
        // The item's pointer is part of the key: the same address under two items gets two ids, as
        // their reach differs. The pointer cannot be reused by a later item while its key is here,
        // since the entry keeps the item alive and both leave together.
        const QString address = kind + QLatin1Char(' ') +
                                QString::number(reinterpret_cast<quintptr>(item.get())) + QLatin1Char(' ') +
                                url.toString(QUrl::FullyEncoded);
        std::lock_guard lock(tableMutex);
        // A playlist fetched again names its known segments by the same ids. A hit does not make
        // an id younger.
        if (const auto it = idOf.constFind(address); it != idOf.constEnd())
            return *it;
        const QString id = newProxiedId();
        entries.insert(kind + QLatin1Char('/') + id, CastRelayEntry{url, item});
        idOf.insert(address, id);
        order.emplace_back(kind + QLatin1Char('/') + id, address);
        // Address number 32769 drops the oldest. The three tables must shrink together, or idOf
        // would hand out ids that no longer lead anywhere.
        while (order.size() > kMaxRelayIds) {
            entries.remove(order.front().first);
            idOf.remove(order.front().second);
            order.pop_front();
        }
        return id;
    }
    std::optional<CastRelayEntry> entry(const QString &kind, const QString &id) {
        std::lock_guard lock(tableMutex);
        const auto it = entries.constFind(kind + QLatin1Char('/') + id);
        if (it == entries.constEnd())
            return std::nullopt;
        return *it;
    }
    QString proxied(const QUrl &url, const std::shared_ptr<const CastRelayItem> &item,
                    const std::optional<QString> &fileName = std::nullopt) {
        const QString text = url.toString(QUrl::FullyEncoded);
        return proxify(publish(QStringLiteral("u"), url, item), text, lanIp, port, key, fileName);
    }

    // Blocks on the system resolver for a name; a name it cannot resolve is
    // not taken for this machine's.
    bool isLocalHost(const QString &host) const {
        const QHostAddress literal(host);
        if (!literal.isNull())
            return options.isLocalAddress(literal);
        const QHostInfo info = QHostInfo::fromName(host);
        for (const QHostAddress &address : info.addresses()) {
            if (options.isLocalAddress(address))
                return true;
        }
        return false;
    }
    // Whether mayRelay must ask the system resolver: a host name outside the
    // origin of an item that is not on this machine.
    static bool needsResolver(const QUrl &url, const CastRelayItem &item) {
        return !item.sameOrigin(url) && !item.local && QHostAddress(url.host()).isNull();
    }
    // The item's own origin, anything for an item on this machine, and
    // otherwise only hosts that are not this machine's.
    bool mayRelay(const QUrl &url, const CastRelayItem &item) const {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return false;
        // The cheapest tests come first; only the last may block. Code on the UI thread therefore
        // asks needsResolver before it comes here.
        return item.sameOrigin(url) || item.local || !isLocalHost(url.host());
    }

    void handle(const httplib::Request &req, httplib::Response &res);
    void applyCors(const httplib::Request &req, httplib::Response &res) const;
    void serveTsWrapper(const httplib::Request &req, httplib::Response &res, const CastRelayEntry &entry);
    void pipeUpstream(const httplib::Request &req, httplib::Response &res, const CastRelayEntry &entry);
    bool pipeDirect(const httplib::Request &req, httplib::Response &res, const QUrl &url);
    void registerPipe(const std::shared_ptr<Pipe> &pipe) {
        std::lock_guard lock(pipesMutex);
        std::erase_if(pipes, [](const std::weak_ptr<Pipe> &p) { return p.expired(); });
        pipes.push_back(pipe);
    }
    // stopping must be set before: a woken thread that finds nothing changed goes back to waiting.
    // Stopping the client also breaks off a connection that no condition variable can wake.
    void wakeAll() {
        std::lock_guard lock(pipesMutex);
        for (const auto &weak : pipes) {
            if (auto pipe = weak.lock()) {
                std::lock_guard pl(pipe->mutex);
                pipe->postWake();
                pipe->cv.notify_all();
            }
        }
        for (const auto &weak : directs) {
            if (auto fetch = weak.lock()) {
                fetch->wake();
                fetch->client->stop();
            }
        }
    }
};

void CastHlsProxy::Core::applyCors(const httplib::Request &req, httplib::Response &res) const {
    const QString origin = QString::fromStdString(req.get_header_value("Origin"));
    // Sent even without a match, because the answer depends on Origin and a cache must not give
    // one origin's copy to another.
    res.set_header("Vary", "Origin");
    if (origin.isEmpty() || !options.corsOrigins.contains(origin))
        return;
    res.set_header("Access-Control-Allow-Origin", origin.toStdString());
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Range");
    res.set_header("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Type, Accept-Ranges, Date");
    res.set_header("Access-Control-Max-Age", "86400");
}

// Runs on a server thread. The refusals tell what went wrong: 400 is a path of the wrong shape,
// 403 a bad signature or a target out of reach, 404 a well-signed id that has left the table.
void CastHlsProxy::Core::handle(const httplib::Request &req, httplib::Response &res) {
    applyCors(req, res);
    if (req.method == "OPTIONS") {
        res.status = 204;
        return;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.status = 405;
        return;
    }
    const auto split = splitProxiedPath(QString::fromStdString(req.path));
    if (!split || !looksLikeProxiedId(split->id)) {
        res.status = 400;
        return;
    }
    // Only ids this session handed out are relayed.
    if (!proxiedSignatureValid(key, split->kind, split->id,
                               QString::fromStdString(req.get_param_value("sig")))) {
        res.status = 403;
        return;
    }
    const auto found = entry(split->kind, split->id);
    if (!found) {
        res.status = 404;
        return;
    }
    // Asked again as the name may resolve elsewhere by now.
    if (!mayRelay(found->url, *found->item)) {
        res.status = 403;
        return;
    }
    if (split->kind == QLatin1String("ts"))
        return serveTsWrapper(req, res, *found);
    pipeUpstream(req, res, *found);
}

void CastHlsProxy::Core::serveTsWrapper(const httplib::Request &req, httplib::Response &res,
                                        const CastRelayEntry &entry) {
    const bool live = req.get_param_value("live") == "1";
    // The playlist points at the same address under kind u, so the receiver's next request for it
    // goes to pipeUpstream and not back here.
    const QString segment = proxied(entry.url, entry.item);
    const std::string text = wrapMpegTsAsHlsPlaylist(live, segment).toStdString();
    res.status = 200;
    if (req.method == "HEAD") {
        res.set_header("Content-Type", "application/vnd.apple.mpegurl");
        res.set_header("Content-Length", std::to_string(text.size()));
        return;
    }
    res.set_content(text, "application/vnd.apple.mpegurl");
}

// Returns true when res holds the answer, false to leave the request to the regular path. A return
// of false comes before res is touched here, and the guard, once made, then ends this exchange;
// the regular path asks the upstream again from the start.
bool CastHlsProxy::Core::pipeDirect(const httplib::Request &req, httplib::Response &res, const QUrl &url) {
    const QString urlText = url.toString(QUrl::FullyEncoded);
    auto fetch = std::make_shared<DirectFetch>();
    QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    fetch->client = std::make_unique<httplib::Client>(origin.toString(QUrl::FullyEncoded).toStdString());
    if (!fetch->client->is_valid())
        return false;
    const auto headLimit = std::chrono::duration_cast<std::chrono::milliseconds>(options.upstreamHeadTimeout);
    fetch->client->set_connection_timeout(std::chrono::seconds(15));
    fetch->client->set_read_timeout(headLimit);
    // Redirects are followed by the regular path, which checks each target.
    fetch->client->set_follow_location(false);
    // The body must pass as the upstream sends it: its Content-Length and Content-Range would not
    // fit decompressed bytes.
    fetch->client->set_decompress(false);
    fetch->client->set_keep_alive(false);
    httplib::Headers headers{{"User-Agent", kCastProxyUserAgent}, {"Accept-Encoding", "identity"}};
    if (req.has_header("Range"))
        headers.emplace("Range", req.get_header_value("Range"));
    std::string path = toStd(url.path(QUrl::FullyEncoded).toUtf8());
    if (path.empty())
        path = "/";
    if (url.hasQuery())
        path += "?" + toStd(url.query(QUrl::FullyEncoded).toUtf8());
    {
        // Listed before stopping is tested. A stop that set the flag earlier is seen below, and a
        // later one finds the fetch in the list, so neither slips by.
        std::lock_guard lock(pipesMutex);
        std::erase_if(directs, [](const std::weak_ptr<DirectFetch> &f) { return f.expired(); });
        directs.push_back(fetch);
    }
    if (stopping) {
        res.status = 503;
        return true;
    }
    const qint64 maxUnsent = options.maxUnsentBytes;
    fetch->thread = std::thread([raw = fetch.get(), path, headers, maxUnsent] { raw->run(path, headers, maxUnsent); });
    auto guard = std::make_shared<DirectGuard>(fetch);

    int status = 0;
    httplib::Headers upstreamHeaders;
    {
        std::unique_lock lock(fetch->mutex);
        // Connecting may take 15 seconds and the head another headLimit, so this leaves about 5 to
        // spare and the upstream thread's own error usually arrives first.
        const auto deadline = std::chrono::steady_clock::now() + headLimit + std::chrono::seconds(20);
        fetch->dataReady.wait_until(lock, deadline, [&] { return fetch->headReady || fetch->done || stopping; });
        if (stopping) {
            res.status = 503;
            return true;
        }
        if (!fetch->headReady) {
            // A name the system resolver could not find may still be found by
            // the regular client's fallbacks.
            if (fetch->done && fetch->error == httplib::Error::Connection && !isIpLiteral(url.host()))
                return false;
            res.status = 502;
            return true;
        }
        status = fetch->status;
        upstreamHeaders = fetch->headers;
    }
    if (isRedirect(status) && headerValue(upstreamHeaders, "Location"))
        return false;
    std::string type = headerValue(upstreamHeaders, "Content-Type").value_or(std::string());
    // Playlists are read whole and rewritten by the regular path; what may be
    // one is told by its first bytes.
    if (maybeHlsPlaylist(urlText, QString::fromStdString(type))) {
        std::unique_lock lock(fetch->mutex);
        // The oldest bytes are looked at in place and not taken, so take sends them later. With
        // consumerWaiting set the upstream thread notifies for each piece. If no bytes came at
        // all, the regular path gets the request too.
        const auto first = [&]() -> const std::string & { return fetch->full.empty() ? fetch->tail : fetch->full.front(); };
        fetch->consumerWaiting = true;
        fetch->dataReady.wait_until(lock, std::chrono::steady_clock::now() + headLimit,
                                    [&] { return first().size() >= 16 || fetch->done || stopping; });
        fetch->consumerWaiting = false;
        if (stopping) {
            res.status = 503;
            return true;
        }
        if (first().empty() || startsWithExtM3u(QByteArray::fromStdString(first())))
            return false;
    }
    if (looksLikeMpegTsUrl(urlText)) {
        // A missing, general or playlist type would mislead the receiver about a transport stream;
        // a more exact one is kept.
        const QString lower = QString::fromStdString(type).toLower();
        if (type.empty() || lower.contains(QLatin1String("octet-stream")) || lower.contains(QLatin1String("mpegurl")))
            type = "video/mp2t";
    }
    if (type.empty())
        type = "application/octet-stream";
    res.status = status;
    if (auto range = headerValue(upstreamHeaders, "Content-Range"))
        res.set_header("Content-Range", *range);
    res.set_header("Accept-Ranges", "bytes");
    qint64 length = -1;
    // A chunked body's Content-Length does not count. A value that is no number, such as abc, or
    // is negative leaves -1 and leads to a chunked response.
    const bool chunked = headerValue(upstreamHeaders, "Transfer-Encoding").has_value();
    if (auto value = headerValue(upstreamHeaders, "Content-Length"); value && !chunked) {
        bool ok = false;
        length = QByteArray::fromStdString(*value).trimmed().toLongLong(&ok);
        if (!ok || length < 0)
            length = -1;
    }
    // The upstream answered the range itself: the server must not cut it again.
    const_cast<httplib::Request &>(req).ranges.clear();
    if (length == 0) {
        res.set_content(std::string(), type);
        return true;
    }
    const qint64 resumeAt = options.maxUnsentBytes / 2;
    // The next block to send; false when the response must end (ended tells
    // whether it ended whole).
    auto take = [this, fetch, resumeAt](httplib::DataSink &sink, std::string &block, bool &ended) {
        std::unique_lock lock(fetch->mutex);
        // The wait is cut into turns of 250 ms to notice a receiver that left while the upstream
        // sends nothing; otherwise the thread would be held until the upstream moved.
        while (fetch->full.empty() && fetch->tail.empty() && !fetch->done && !stopping) {
            fetch->consumerWaiting = true;
            fetch->dataReady.wait_for(lock, std::chrono::milliseconds(250));
            fetch->consumerWaiting = false;
            if (fetch->full.empty() && fetch->tail.empty() && !sink.is_writable())
                return false;
        }
        if (stopping)
            return false;
        if (fetch->full.empty() && fetch->tail.empty()) {
            ended = fetch->error == httplib::Error::Success;
            return false;
        }
        if (!fetch->full.empty()) {
            block = std::move(fetch->full.front());
            fetch->full.pop_front();
        } else {
            block.swap(fetch->tail);
        }
        fetch->queued -= static_cast<qint64>(block.size());
        // Woken at half the limit, the mark run waits for; an earlier notice would only send it
        // back to sleep.
        if (fetch->producerWaiting && fetch->queued <= resumeAt)
            fetch->spaceReady.notify_one();
        return true;
    };
    auto recycle = [fetch](std::string &block) {
        // clear keeps the block's memory for reuse as a later tail. At most four blocks are kept,
        // about 1 MiB at 256 KiB each.
        block.clear();
        std::lock_guard lock(fetch->mutex);
        if (fetch->spare.size() < 4)
            fetch->spare.push_back(std::move(block));
        block = std::string();
    };
    if (length > 0) {
        res.set_content_provider(static_cast<size_t>(length), type,
                                 [take, recycle, guard](size_t, size_t most, httplib::DataSink &sink) {
                                     // Called again until length bytes are out. A call sends one
                                     // block, cut to most, so an upstream that sends more than it
                                     // announced does not overrun the length.
                                     std::string block;
                                     bool ended = false;
                                     // An upstream that ends short ends the response.
                                     if (!take(sink, block, ended))
                                         return false;
                                     const bool written = sink.write(block.data(), std::min(block.size(), most));
                                     recycle(block);
                                     return written;
                                 });
    } else {
        res.set_chunked_content_provider(type, [take, recycle, guard](size_t, httplib::DataSink &sink) {
            std::string block;
            bool ended = false;
            // Only sink.done closes a chunked body properly. A break returns false without it, so
            // the receiver can tell it from a normal end.
            if (!take(sink, block, ended)) {
                if (!ended)
                    return false;
                sink.done();
                return true;
            }
            const bool written = sink.write(block.data(), block.size());
            recycle(block);
            return written;
        });
    }
    return true;
}

void CastHlsProxy::Core::pipeUpstream(const httplib::Request &req, httplib::Response &res,
                                      const CastRelayEntry &entry) {
    const QUrl &url = entry.url;
    // The direct way is for plain media: other methods, TLS, user names in the address and
    // playlist addresses need the regular path. A false from pipeDirect falls through to it as
    // well.
    if (directUpstream && req.method == "GET" && url.scheme() == QLatin1String("http") && url.userInfo().isEmpty() &&
        !looksLikeHlsUrl(url.toString(QUrl::FullyEncoded)) && pipeDirect(req, res, url))
        return;
    auto pipe = std::make_shared<Pipe>();
    pipe->method = req.method;
    pipe->url = url;
    pipe->item = entry.item;
    if (req.has_header("Range"))
        pipe->range = QByteArray::fromStdString(req.get_header_value("Range"));
    // Marks the receiver gone once the response is done with, however it ends.
    struct ReceiverGuard {
        explicit ReceiverGuard(std::shared_ptr<Pipe> p) : pipe(std::move(p)) {}
        ~ReceiverGuard() { pipe->finishReceiver(); }
        std::shared_ptr<Pipe> pipe;
    };
    // The content providers hold copies, so it fires when the server drops the response; on an
    // early return it fires at once.
    auto guard = std::make_shared<ReceiverGuard>(pipe);
    if (stopping) {
        res.status = 503;
        return;
    }
    registerPipe(pipe);
    // Held over the test and the post: detachCore clears context under the same lock, so the owner
    // cannot be destroyed in between.
    std::unique_lock contextLock(contextMutex);
    if (!context) {
        res.status = 503;
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [core = shared_from_this(), pipe] {
            // Runs later on the owner's thread, by which time a stop may have come. Then the head
            // is filled in here, as no serve will do it.
            if (core->owner && !core->stopping)
                detach(core->owner->serve(core, pipe), QStringLiteral("cast"));
            else {
                std::lock_guard lock(pipe->mutex);
                pipe->head = Upstream{503, {}, {}, -1, std::string()};
                pipe->cv.notify_all();
            }
        },
        Qt::QueuedConnection);
    contextLock.unlock();
    Upstream head;
    {
        std::unique_lock lock(pipe->mutex);
        // Five seconds more than serve gives the upstream for a head, so that serve's own 502
        // usually comes first. The deadline is fixed before the loop, so wake-ups do not extend
        // it.
        const auto deadline = std::chrono::steady_clock::now() + options.upstreamHeadTimeout + std::chrono::seconds(5);
        while (!pipe->head && !stopping) {
            if (pipe->cv.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        if (stopping) {
            res.status = 503;
            return;
        }
        if (!pipe->head) {
            res.status = 502;
            return;
        }
        head = *pipe->head;
    }
    res.status = head.status;
    for (const auto &[name, value] : head.headers)
        res.set_header(name, value);
    if (head.body) {
        if (req.method == "HEAD") {
            if (!head.contentType.empty())
                res.set_header("Content-Type", head.contentType);
            return;
        }
        res.set_content(*head.body, head.contentType.empty() ? "application/octet-stream" : head.contentType);
        return;
    }
    // The upstream answered the range itself: the server must not cut it again.
    const_cast<httplib::Request &>(req).ranges.clear();
    const std::string type = head.contentType.empty() ? "application/octet-stream" : head.contentType;
    const qint64 resumeAt = options.maxUnsentBytes / 2;
    // Gives the next piece, no larger than most. No value means the response must break off; ended
    // means it is complete.
    auto take = [this, pipe, resumeAt](size_t most, httplib::DataSink &sink, bool &ended) -> std::optional<QByteArray> {
        std::unique_lock lock(pipe->mutex);
        while (pipe->chunks.empty() && !pipe->ended && !stopping) {
            pipe->cv.wait_for(lock, std::chrono::milliseconds(250));
            if (pipe->chunks.empty() && !sink.is_writable())
                return std::nullopt;
        }
        // What was queued before a failure is still sent; the break comes after it.
        if (stopping || (pipe->chunks.empty() && pipe->failed))
            return std::nullopt;
        if (pipe->chunks.empty()) {
            ended = true;
            return QByteArray();
        }
        QByteArray piece = std::move(pipe->chunks.front());
        pipe->chunks.pop_front();
        // A piece of 100 bytes with room for 60 is split: 60 are sent, 40 go back to the front and
        // queued falls by 60.
        if (static_cast<size_t>(piece.size()) > most) {
            pipe->chunks.push_front(piece.mid(static_cast<qsizetype>(most)));
            piece.truncate(static_cast<qsizetype>(most));
        }
        pipe->queued -= piece.size();
        if (pipe->pumpWaiting && pipe->queued <= resumeAt) {
            // Cleared here and not by the pump, so one pause gets one wake and not one for each
            // further piece.
            pipe->pumpWaiting = false;
            pipe->postWake();
        }
        return piece;
    };
    if (head.contentLength > 0) {
        res.set_content_provider(static_cast<size_t>(head.contentLength), type,
                                 [take, guard](size_t, size_t length, httplib::DataSink &sink) {
                                     bool ended = false;
                                     const auto piece = take(length, sink, ended);
                                     // An upstream that ends short ends the response.
                                     if (!piece || ended)
                                         return false;
                                     return sink.write(piece->constData(), static_cast<size_t>(piece->size()));
                                 });
    } else if (head.contentLength == 0) {
        res.set_content(std::string(), type);
    } else {
        res.set_chunked_content_provider(type, [take, guard](size_t, httplib::DataSink &sink) {
            bool ended = false;
            const auto piece = take(std::numeric_limits<size_t>::max(), sink, ended);
            if (!piece)
                return false;
            if (ended) {
                sink.done();
                return true;
            }
            return sink.write(piece->constData(), static_cast<size_t>(piece->size()));
        });
    }
}

CastHlsProxy::CastHlsProxy(CastHlsProxyOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {
    if (!m_options.lanAddress)
        m_options.lanAddress = [] { return resolveLanIpv4(); };
    if (!m_options.isLocalAddress)
        m_options.isLocalAddress = [](const QHostAddress &address) {
            return isLocalHostAddress(address, QNetworkInterface::allAddresses());
        };
}

void CastHlsProxy::setUpstreamClientSource(std::function<std::shared_ptr<HttpClient>()> source,
                                           std::function<bool()> direct) {
    // Exchanges under way keep the client they hold. Server threads see a changed direct answer
    // after the next startFor or serve, which copy it into the core.
    m_options.upstreamClient = std::move(source);
    m_options.upstreamDirect = std::move(direct);
}

bool CastHlsProxy::upstreamIsDirect() const {
    if (m_options.upstreamDirect)
        return m_options.upstreamDirect();
    return !m_options.upstreamClient;
}

std::shared_ptr<HttpClient> CastHlsProxy::upstreamClient() {
    if (m_options.upstreamClient) {
        // A source may give no client; the proxy's own then steps in, made at first need and kept.
        if (auto client = m_options.upstreamClient())
            return client;
    }
    if (!m_ownClient) {
        PlatformHttpClientOptions opts;
        opts.connectTimeout = std::chrono::seconds(15);
        m_ownClient = createPlatformHttpClient(opts);
    }
    return m_ownClient;
}

// Needs m_lanIp. The core takes a copy of the options, so later changes to m_options do not reach
// the server threads. If the port cannot be bound, the core is dropped and the members stay as
// they were.
bool CastHlsProxy::startServer() {
    auto core = std::make_shared<Core>();
    core->key = newSessionKey();
    core->lanIp = *m_lanIp;
    core->owner = this;
    core->context = this;
    core->options = m_options;
    core->http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    core->http.set_keep_alive_max_count(1000);
    // Idle connections close soon, so a stop does not wait long for them.
    core->http.set_keep_alive_timeout(1);
    core->http.set_write_timeout(m_options.receiverWriteTimeout.count(), 0);
    Core *raw = core.get();
    // Set as the pre-routing handler and answering Handled in all cases, so the server's own
    // routing does not run. An exception becomes a 502 for the receiver.
    auto handler = [raw](const httplib::Request &req, httplib::Response &res) {
        try {
            raw->handle(req, res);
        } catch (...) {
            res.status = 502;
        }
        return httplib::Server::HandlerResponse::Handled;
    };
    core->http.set_pre_routing_handler(handler);
    core->port = core->http.bind_to_any_port(core->lanIp.toStdString());
    if (core->port <= 0)
        return false;
    core->thread = std::thread([raw] { raw->http.listen_after_bind(); });
    // A stop before the server runs would be missed.
    for (int i = 0; i < 2000 && !core->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_port = core->port;
    m_core = std::move(core);
    return true;
}

// Cuts the core off from the proxy without waiting for its threads; closeCore does that. It runs
// on the UI thread, which alone touches body. The order matters: stopping comes first, so whoever
// is woken or cancelled sees it; then no new work can be posted; then what runs is cancelled and
// woken.
std::shared_ptr<CastHlsProxy::Core> CastHlsProxy::detachCore() {
    std::shared_ptr<Core> core = std::move(m_core);
    m_core.reset();
    m_lanIp.reset();
    m_port = 0;
    if (!core)
        return nullptr;
    core->stopping = true;
    core->owner = nullptr;
    {
        std::lock_guard lock(core->contextMutex);
        core->context = nullptr;
    }
    {
        std::lock_guard lock(core->pipesMutex);
        for (const auto &weak : core->pipes) {
            if (auto pipe = weak.lock()) {
                if (pipe->body)
                    pipe->body->cancel();
            }
        }
    }
    core->wakeAll();
    return core;
}

// Blocks until the server threads are done. detachCore must come first: in the destructor the UI
// thread waits here, and a request still hoping for an answer from that thread would hold it up
// until its deadline.
void CastHlsProxy::closeCore(const std::shared_ptr<Core> &core) {
    core->http.stop();
    if (core->thread.joinable())
        core->thread.join();
}

CastHlsProxy::~CastHlsProxy() {
    if (auto core = detachCore())
        closeCore(core);
}

QCoro::Task<> CastHlsProxy::stop() {
    // The members are cleared before the first suspension, so a startFor during the wait builds a
    // new server. From here on only core is used and not this, so the proxy may be deleted
    // meanwhile.
    std::shared_ptr<Core> core = detachCore();
    if (!core)
        co_return;
    // Waits for the server's threads without holding up the event loop.
    auto closing = [core] { closeCore(core); };
    QFuture<void> closed = QtConcurrent::run(closing);
    co_await closed;
}

// Gives the address to hand to the receiver: the URL itself when no proxy is needed or it already
// points here, else one on this server. No value means the URL cannot be cast, there is no LAN
// address, the server did not start, or the proxy was stopped or deleted meanwhile.
QCoro::Task<std::optional<QString>> CastHlsProxy::startFor(QString url, std::optional<QString> fileName, bool force,
                                                           bool live) {
    if (!isHttpCastableUrl(url))
        co_return std::nullopt;
    if (!force && !needsLanProxy(url)) {
        m_hlsSegmentFormat.reset();
        co_return url;
    }
    if (!m_lanIp)
        m_lanIp = m_options.lanAddress();
    if (!m_lanIp)
        co_return std::nullopt;
    const QUrl parsed(url);
    // Proxying this server's own address would make it fetch from itself.
    if (m_core && parsed.host() == *m_lanIp && parsed.port(parsed.scheme() == QLatin1String("https") ? 443 : 80) == m_port)
        co_return url;
    if (!m_core && !startServer()) {
        m_lanIp.reset();
        co_return std::nullopt;
    }
    m_core->directUpstream = upstreamIsDirect();
    m_hlsSegmentFormat.reset();
    QPointer<CastHlsProxy> self(this);
    // Kept to tell after the lookup whether the proxy still runs this same server; an id published
    // in a stopped one would lead nowhere.
    const std::shared_ptr<Core> core = m_core;
    auto item = std::make_shared<CastRelayItem>(CastRelayItem::of(parsed));
    if (const QHostAddress literal(parsed.host()); !literal.isNull()) {
        item->local = core->options.isLocalAddress(literal);
    } else {
        // The resolver may block, so it runs on a pool thread, with copies of what it needs. local
        // must be known before anything is published, since it decides what the item may reach.
        auto resolving = [core, host = parsed.host()] { return core->isLocalHost(host); };
        QFuture<bool> resolved = QtConcurrent::run(resolving);
        item->local = co_await resolved;
        if (!self || m_core != core)
            co_return std::nullopt;
    }
    if (looksLikeMpegTsUrl(url)) {
        m_hlsSegmentFormat = QStringLiteral("ts");
        co_return mpegTsHlsPlaylistUrl(*m_lanIp, live, core->publish(QStringLiteral("ts"), parsed, item),
                                       m_port, core->key);
    }
    const QString proxied = core->proxied(parsed, item, fileName);
    if (looksLikeHlsUrl(url)) {
        QCoro::Task<QString> peeking = peekHlsFormat(url);
        const QString format = co_await peeking;
        if (!self)
            co_return std::nullopt;
        m_hlsSegmentFormat = format;
    }
    co_return proxied;
}

// Reads the start of the playlist to name its segment format. A failure counts as ts, so a stream
// that cannot be looked at is still handed out.
QCoro::Task<QString> CastHlsProxy::peekHlsFormat(QString url) {
    try {
        std::shared_ptr<HttpClient> client = upstreamClient();
        HttpRequest request = HttpRequest::get(QUrl(url), HttpHeaders{{"User-Agent", kCastProxyUserAgent}});
        request.options.priority = WorkPriority::interactive;
        request.options.headersTimeout = m_options.upstreamHeadTimeout;
        QCoro::Task<HttpResponse> sending = client->send(std::move(request));
        HttpResponse response = co_await sending;
        QByteArray kept;
        while (kept.size() <= kPeekBytes) {
            QCoro::Task<std::optional<QByteArray>> reading = response.body->next();
            const auto piece = co_await reading;
            if (!piece)
                break;
            kept += *piece;
        }
        response.body->cancel();
        co_return inspectHlsPlaylist(QString::fromUtf8(kept));
    } catch (...) {
        co_return QStringLiteral("ts");
    }
}

// Does one exchange with the upstream on the UI thread and fills the pipe: first the head, and for
// streamed media the chunks after it. After a wait the proxy may be gone or stopped, so self and
// stopping are looked at before members are used again.
QCoro::Task<> CastHlsProxy::serve(std::shared_ptr<Core> coreArg, std::shared_ptr<Pipe> pipeArg) {
    // Held by the frame for the whole exchange.
    const std::shared_ptr<Core> core = coreArg;
    const std::shared_ptr<Pipe> pipe = pipeArg;
    QPointer<CastHlsProxy> self(this);
    auto answer = [&](Upstream head) {
        std::lock_guard lock(pipe->mutex);
        pipe->head = std::move(head);
        pipe->cv.notify_all();
    };
    if (!core || core->stopping) {
        answer(Upstream{503, {}, {}, -1, std::string()});
        co_return;
    }
    std::shared_ptr<HttpClient> client = upstreamClient();
    core->directUpstream = upstreamIsDirect();
    const QString urlText = pipe->url.toString(QUrl::FullyEncoded);
    std::optional<HttpResponse> response;
    bool bodyStarted = false;
    // Made on this thread, so wake arrives here. It stands before release since locals die in
    // reverse order: the pointer is nulled before the object goes.
    auto waker = std::make_unique<PumpWaker>();
    {
        std::lock_guard lock(pipe->mutex);
        pipe->waker = waker.get();
    }
    // However serving ends, the server thread stops seeing the waker and the body.
    struct Release {
        Pipe &pipe;
        ~Release() {
            std::lock_guard lock(pipe.mutex);
            pipe.waker = nullptr;
            pipe.body = nullptr;
            pipe.ended = true;
            pipe.cv.notify_all();
        }
    } release{*pipe};
    try {
        HttpHeaders headers{{"User-Agent", kCastProxyUserAgent}};
        if (pipe->range)
            headers.set("Range", *pipe->range);
        // Each redirect is followed here, to a target the item may reach.
        QUrl url = pipe->url;
        for (int hop = 0;; ++hop) {
            HttpRequest request(pipe->method == "HEAD" ? HttpRequest{"HEAD", url, headers}
                                                       : HttpRequest::get(url, headers));
            request.options.priority = WorkPriority::interactive;
            request.options.headersTimeout = m_options.upstreamHeadTimeout;
            // Left to the client, a redirect could lead to a host that mayRelay refuses.
            request.options.followRedirects = false;
            QCoro::Task<HttpResponse> sending = client->send(std::move(request));
            response.emplace(co_await sending);
            if (!self || core->stopping)
                throw std::runtime_error("stopped");
            const QByteArray location = response->headers.valueOr("location");
            if (!isRedirect(response->status) || location.isEmpty())
                break;
            response->body->cancel();
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            // hop counts from 0, so five redirects are followed and a sixth fails with 502.
            if (hop >= kMaxRedirects)
                throw std::runtime_error("too many redirects");
            bool allowed = false;
            if (Core::needsResolver(next, *pipe->item)) {
                auto checking = [core, next, item = pipe->item] { return core->mayRelay(next, *item); };
                QFuture<bool> checked = QtConcurrent::run(checking);
                allowed = co_await checked;
                if (!self || core->stopping)
                    throw std::runtime_error("stopped");
            } else {
                allowed = core->mayRelay(next, *pipe->item);
            }
            if (!allowed) {
                answer(Upstream{403, {}, {}, -1, std::string()});
                co_return;
            }
            url = next;
        }
        // From here detachCore can cancel the body and so end a read that is pending.
        pipe->body = response->body.get();

        Upstream head;
        head.status = response->status;
        const QByteArray contentType = response->headers.valueOr("content-type");
        head.contentType = toStd(contentType);
        if (auto range = response->headers.value("content-range"))
            head.headers.emplace_back("Content-Range", toStd(*range));
        head.headers.emplace_back("Accept-Ranges", "bytes");
        const qint64 length = response->contentLength;
        const QString typeText = QString::fromLatin1(contentType);

        if (pipe->method == "HEAD") {
            // The length travels as a plain header, and the empty body sends pipeUpstream down its
            // whole-answer branch.
            if (length >= 0)
                head.headers.emplace_back("Content-Length", std::to_string(length));
            head.body = std::string();
            response->body->cancel();
            answer(std::move(head));
            co_return;
        }
        // What is read to identify the content ends in one of three ways: rewritten as a playlist,
        // sent unchanged as a whole, or put in front of the stream as prefix, so that no byte
        // already read is lost.
        std::vector<QByteArray> prefix;
        bool rewrite = false;
        bool unchangedWhole = false;
        QByteArray whole;
        if (looksLikeMpegTsUrl(urlText)) {
            const QString lower = typeText.toLower();
            if (contentType.isEmpty() || lower.contains(QLatin1String("octet-stream")) ||
                lower.contains(QLatin1String("mpegurl")))
                head.contentType = "video/mp2t";
        } else if (maybeHlsPlaylist(urlText, typeText)) {
            if (looksLikeHlsUrl(urlText)) {
                QCoro::Task<QByteArray> reading = response->readAll(m_options.maxPlaylistBytes);
                whole = co_await reading;
                if (isHlsBody(whole, typeText, urlText))
                    rewrite = true;
                else
                    unchangedWhole = true;
            } else {
                while (whole.size() < 16) {
                    QCoro::Task<std::optional<QByteArray>> reading = response->body->next();
                    const auto piece = co_await reading;
                    if (!piece)
                        break;
                    whole += *piece;
                }
                if (startsWithExtM3u(whole)) {
                    while (whole.size() < kSniffBytes) {
                        QCoro::Task<std::optional<QByteArray>> reading = response->body->next();
                        const auto piece = co_await reading;
                        if (!piece)
                            break;
                        whole += *piece;
                    }
                    response->body->cancel();
                    rewrite = true;
                } else if (!whole.isEmpty()) {
                    prefix.push_back(whole);
                }
            }
            if (!self || core->stopping)
                throw std::runtime_error("stopped");
        }
        if (rewrite) {
            // Host names the item may not reach unless the resolver says so
            // are rewritten again off the event loop.
            auto rewriting = [core, whole, base = url, item = pipe->item](bool resolve, bool *asked) {
                // The base is the address after redirects, so relative entries follow the place
                // the playlist really came from. The lambda holds copies, as it runs either here
                // or on a pool thread; publish takes the table's lock.
                return rewriteHlsPlaylist(QString::fromUtf8(whole), base, [&](const QString &uri) {
                    const QUrl named(uri);
                    const QString scheme = named.scheme().toLower();
                    // data: and key-system URIs, and addresses the item may
                    // not reach, stay as they are.
                    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                        return uri;
                    if (!resolve && Core::needsResolver(named, *item)) {
                        *asked = true;
                        return uri;
                    }
                    if (!core->mayRelay(named, *item))
                        return uri;
                    return core->proxied(named, item);
                });
            };
            bool needsResolver = false;
            QString text = rewriting(false, &needsResolver);
            // The first text is thrown away if an entry needed the resolver, and the whole
            // playlist is rewritten. Ids made in the first pass are found again by publish and
            // reused.
            if (needsResolver) {
                QFuture<QString> rewritten =
                    QtConcurrent::run([rewriting] { return rewriting(true, nullptr); });
                text = co_await rewritten;
                if (!self || core->stopping)
                    throw std::runtime_error("stopped");
            }
            head.contentType = "application/vnd.apple.mpegurl";
            head.body = text.toStdString();
            answer(std::move(head));
            co_return;
        }
        if (unchangedWhole) {
            head.body = toStd(whole);
            answer(std::move(head));
            co_return;
        }
        head.contentLength = length;
        {
            // Queued before the head is answered and before the pump adds more, so the bytes stay
            // in order.
            std::lock_guard lock(pipe->mutex);
            for (QByteArray &p : prefix) {
                pipe->queued += p.size();
                pipe->chunks.push_back(std::move(p));
            }
        }
        // From here on the status is on its way; a failure can only break the body off.
        bodyStarted = true;
        answer(std::move(head));

        // Reads on while the receiver keeps up; pauses while too much waits unsent.
        for (;;) {
            bool wait = false;
            {
                // The lock does not reach over a co_await: the server thread needs it to take
                // chunks.
                std::lock_guard lock(pipe->mutex);
                if (pipe->receiverGone || core->stopping)
                    break;
                if (pipe->queued >= m_options.maxUnsentBytes) {
                    // take posts the wake once no more than half the limit is left unsent. It
                    // cannot come too early, since it is queued to this thread, which handles no
                    // events until the co_await below has suspended.
                    pipe->pumpWaiting = true;
                    wait = true;
                }
            }
            if (wait) {
                auto woken = qCoro(waker.get(), &PumpWaker::wake);
                co_await woken;
                if (!self)
                    break;
                continue;
            }
            QCoro::Task<std::optional<QByteArray>> reading = response->body->next();
            const auto piece = co_await reading;
            if (!self)
                break;
            std::lock_guard lock(pipe->mutex);
            if (!piece) {
                pipe->ended = true;
                pipe->cv.notify_all();
                break;
            }
            pipe->queued += piece->size();
            pipe->chunks.push_back(*piece);
            pipe->cv.notify_all();
        }
    } catch (...) {
        // Before the head was given the failure becomes a status. After it, failed makes take
        // break the response off once the queued chunks are sent.
        if (!bodyStarted) {
            answer(Upstream{core->stopping ? 503 : 502, {}, {}, -1, std::string()});
        } else {
            std::lock_guard lock(pipe->mutex);
            pipe->failed = true;
            pipe->ended = true;
            pipe->cv.notify_all();
        }
    }
    // The loop may have been left with the upstream still sending.
    if (response && response->body)
        response->body->cancel();
}

// Asks with HEAD and gives the type without its parameters: video/mp4; codecs=x becomes video/mp4.
// No value means an invalid URL, a failed request or no type in the answer; the status is not
// looked at.
QCoro::Task<std::optional<QString>> probeHttpContentType(QString url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        co_return std::nullopt;
    PlatformHttpClientOptions opts;
    opts.connectTimeout = std::chrono::seconds(3);
    std::shared_ptr<HttpClient> client = createPlatformHttpClient(opts);
    std::optional<QString> type;
    try {
        HttpRequest request{"HEAD", parsed,
                            HttpHeaders{{"User-Agent", "Mozilla/5.0 (CrKey armv7l) AppleWebKit/537.36 (KHTML, like "
                                                       "Gecko) Chrome/119.0.6045.214 Safari/537.36"}}};
        QCoro::Task<HttpResponse> sending = client->send(std::move(request));
        HttpResponse response = co_await sending;
        if (response.body)
            response.body->cancel();
        const QString value = QString::fromLatin1(response.headers.valueOr("content-type"));
        const QString mime = value.section(QLatin1Char(';'), 0, 0).trimmed();
        if (!mime.isEmpty())
            type = mime;
    } catch (...) {
    }
    // The client was made for this one question and is closed on success and on failure alike.
    client->close();
    co_return type;
}

} // namespace kivo

#include "cast_hls_proxy.moc"
