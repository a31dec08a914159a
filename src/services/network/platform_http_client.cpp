/*
 * Provides an HttpClient whose send() is a coroutine over Qt's network classes. Each hop of a
 * request gets an Exchange, which owns the reply, its timers and the flags that wire() sets from
 * Qt's signals; send() waits on those flags for the head and ReplyBody::next() waits on them for
 * the data. Plain http without a proxy runs through PlainHttpReply, the rest through the
 * QNetworkAccessManager. Limits, cancellation and proxy refusals meet in Exchange::abortWith(),
 * whose reason becomes the error thrown. Redirects are followed inside send(). Nothing moves
 * without a running Qt event loop.
 */
#include "services/network/platform_http_client.h"

#include "services/network/plain_http_reply.h"

#include <QAuthenticator>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <coroutine>
#include <unordered_set>

namespace kivo {

bool isIpLiteral(const QString &host) {
    QString h = host;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    QHostAddress address;
    return !h.isEmpty() && address.setAddress(h);
}

// Decides from the text alone whether a host is this machine: localhost, names under .localhost,
// and loopback addresses with or without brackets. ProxyFactory and send() both use it, so they
// agree on which requests bypass the proxy.
bool isLoopbackHost(const QString &host) {
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")))
        return true;
    QString literal = h;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    QHostAddress address;
    return address.setAddress(literal) && address.isLoopback();
}

namespace {

constexpr qint64 kReadBufferBytes = 1 << 20;
constexpr qint64 kPieceBytes = 256 * 1024;

class ProxyFactory final : public QNetworkProxyFactory {
public:
    explicit ProxyFactory(QNetworkProxy proxy) : m_proxy(std::move(proxy)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override {
        if (isLoopbackHost(query.peerHostName()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {m_proxy};
    }

private:
    QNetworkProxy m_proxy;
};

// One request on the wire and its reply, shared by the sending coroutine and
// the body. Signals only set flags and post a wake-up, so the coroutine never
// resumes inside a Qt signal emission.
struct Exchange {
    QPointer<QNetworkReply> reply;
    std::coroutine_handle<> waiter;
    bool headReady = false;
    bool finished = false;
    // Makes next() end quietly instead of throwing what the abort left behind.
    bool cancelledByBody = false;
    bool proxied = false;
    bool sent = false; // the request went out: any proxy handshake is behind it
    std::optional<ProxyKind> proxyKind;
    QString host;
    // Why this side ended the exchange; unset when Qt or the peer ended it.
    std::optional<NetworkError> abortReason;
    // Set when the exchange ends badly; next() throws it after the buffered bytes are gone, and
    // throws it again on later calls.
    std::optional<NetworkError> failure;
    std::unique_ptr<QTimer> wholeTimer;
    std::unique_ptr<QTimer> headTimer;
    std::unique_ptr<QTimer> idleTimer;
    std::unique_ptr<QTimer> connectTimer;
    std::chrono::milliseconds idleLimit{0};
    std::unique_ptr<std::stop_callback<std::function<void()>>> stopCallback;
    QList<QMetaObject::Connection> connections;

    // The order matters. Destroying the stop callback waits for one running on another thread; the
    // signal handlers hold a bare pointer to this object, so they go next, before abort() emits
    // finished; deleteLater() lets Qt leave its own call stack before the reply goes.
    ~Exchange() {
        stopCallback.reset();
        for (const auto &c : connections)
            QObject::disconnect(c);
        if (reply) {
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
    }

    // Taking the handle out of waiter means that several signals before the coroutine runs resume
    // it once; a second resume of the same handle would be undefined. With nobody waiting this
    // does nothing, since the flags are read before the next wait.
    void wake() {
        if (auto h = std::exchange(waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }

    // The first reason stays, so a timeout is not renamed by a cancellation that follows. It is
    // stored before abort(), which emits finished at once, and that handler builds the failure
    // from it.
    void abortWith(NetworkErrorKind kind, const QString &message) {
        if (finished)
            return;
        if (!abortReason)
            abortReason.emplace(kind, message);
        if (reply)
            reply->abort();
    }

    void stopTimers() {
        for (auto *t : {wholeTimer.get(), headTimer.get(), idleTimer.get(), connectTimer.get()})
            if (t)
                t->stop();
    }
};

// Suspends without testing anything, so callers check the flags first and wait in a loop. No event
// is handled between the check and the suspension, so a signal cannot be missed.
struct WakeUp {
    Exchange *exchange;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { exchange->waiter = h; }
    void await_resume() const noexcept {}
};

std::unique_ptr<QTimer> makeTimer(std::chrono::milliseconds ms, std::function<void()> fn) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; a limit is never cut short.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(fn));
    return timer;
}

QString millisText(std::chrono::milliseconds ms) {
    return QString::number(ms.count()) + QStringLiteral(" ms");
}

NetworkError cutOff(const Exchange &ex) {
    return NetworkError(NetworkErrorKind::connectionClosed,
                        QStringLiteral("Connection closed by %1 before the answer ended").arg(ex.host));
}

// abortReason comes first because after reply->abort() Qt reports a cancellation whether a
// timeout, the caller or a proxy refusal was behind it.
NetworkError mapReplyError(const Exchange &ex) {
    if (ex.abortReason)
        return *ex.abortReason;
    if (!ex.reply)
        return NetworkError(NetworkErrorKind::clientClosed, QStringLiteral("HTTP client closed"));
    const QString detail = ex.reply->errorString();
    const QString &host = ex.host;
    using E = QNetworkReply::NetworkError;
    using K = NetworkErrorKind;
    switch (ex.reply->error()) {
    case E::ConnectionRefusedError:
        return NetworkError(K::connectionRefused, QStringLiteral("Connection refused (%1)").arg(host));
    case E::RemoteHostClosedError:
        return cutOff(ex);
    case E::HostNotFoundError:
        return NetworkError(K::hostLookup, QStringLiteral("Failed host lookup: '%1'").arg(host));
    case E::TimeoutError:
        return NetworkError(K::timeout, QStringLiteral("Connection to %1 timed out").arg(host));
    case E::OperationCanceledError:
        return NetworkError(K::cancelled, QStringLiteral("Request cancelled"));
    case E::SslHandshakeFailedError:
        return NetworkError(K::tls, QStringLiteral("TLS handshake with %1 failed: %2").arg(host, detail));
    case E::ProxyConnectionRefusedError:
        return NetworkError(K::proxyConnection, QStringLiteral("Connection refused by the proxy"));
    case E::ProxyConnectionClosedError:
        return NetworkError(K::proxyConnection, QStringLiteral("Proxy closed the connection: %1").arg(detail));
    case E::ProxyNotFoundError:
        return NetworkError(K::proxyConnection, QStringLiteral("Proxy host not found"));
    case E::ProxyTimeoutError:
        return NetworkError(K::timeout, QStringLiteral("Proxy connection timed out"));
    case E::ProxyAuthenticationRequiredError:
        if (ex.proxyKind == ProxyKind::socks5)
            return NetworkError(K::proxyAuthentication, QStringLiteral("SOCKS5 proxy authentication failed"));
        return NetworkError(K::proxyAuthentication, QStringLiteral("Proxy authentication required (HTTP 407)"));
    case E::UnknownProxyError:
        return NetworkError(K::proxyConnection, QStringLiteral("Proxy failed to establish tunnel: %1").arg(detail));
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        return NetworkError(K::invalidRequest, QStringLiteral("Unsupported request: %1").arg(detail));
    case E::ProtocolFailure:
        return NetworkError(K::protocol, QStringLiteral("Malformed answer from %1: %2").arg(host, detail));
    default:
        return NetworkError(K::other, QStringLiteral("Network error reaching %1: %2").arg(host, detail));
    }
}

// HTTP-level errors come with a status and are answers, not failures.
bool isAnswerError(QNetworkReply::NetworkError e) {
    // These are Qt's enum values and not HTTP statuses: a 404 answer is ContentNotFoundError, 203,
    // and a 500 answer is InternalServerError, 401.
    const int code = int(e);
    // Qt reports a 400 answer as ProtocolInvalidOperationError.
    return e == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
        || e == QNetworkReply::ProtocolInvalidOperationError;
}

// Hands out the body of an answered request piece by piece. It takes over the Exchange from
// send(), and dropping the last hold on an unfinished one aborts the transfer.
class ReplyBody final : public HttpBody {
public:
    // expectedBytes: the declared length of the body as it is read, or -1.
    ReplyBody(std::shared_ptr<Exchange> ex, qint64 expectedBytes)
        : m_ex(std::move(ex)), m_expectedBytes(expectedBytes) {}

    // Gives up to 256 KiB per call, nullopt at the end, and throws on failure. Buffered bytes come
    // before the failure, so a cut answer yields what arrived and then the error.
    QCoro::Task<std::optional<QByteArray>> next() override {
        auto ex = m_ex; // keeps the exchange alive across the wait
        for (;;) {
            if (ex->cancelledByBody)
                co_return std::nullopt;
            // An aborted reply can still count buffered bytes once closed;
            // reading it then gives nothing, so it must not be taken as a piece.
            if (ex->reply && ex->reply->isOpen() && ex->reply->bytesAvailable() > 0) {
                QByteArray piece = ex->reply->read(std::min(ex->reply->bytesAvailable(), kPieceBytes));
                if (!piece.isEmpty()) {
                    m_readBytes += piece.size();
                    // The stall limit counts from the later of the last arrival and the last read,
                    // so a piece taken late still leaves the server the full time to send more.
                    if (ex->idleTimer && !ex->finished)
                        ex->idleTimer->start();
                    co_return piece;
                }
            }
            // Tested after the buffer, so the end is not reported over unread data. With 1000
            // bytes declared and 600 read, a finish without an error becomes the cut-off failure.
            if (ex->finished) {
                // Qt may finish a reply whose connection dropped early as if
                // the server had sent no length.
                if (!ex->failure && m_expectedBytes >= 0 && m_readBytes < m_expectedBytes)
                    ex->failure = cutOff(*ex);
                if (ex->failure)
                    throw *ex->failure;
                co_return std::nullopt;
            }
            co_await WakeUp{ex.get()};
        }
    }

    void cancel() override {
        if (m_ex->cancelledByBody)
            return;
        // The flag is set before abort(): its finished signal wakes a waiting next(), which then
        // sees the flag and ends with nullopt. Emplacing the reason replaces an earlier one.
        m_ex->cancelledByBody = true;
        m_ex->stopTimers();
        if (m_ex->reply && !m_ex->finished) {
            m_ex->abortReason.emplace(NetworkErrorKind::cancelled, QStringLiteral("Response body cancelled"));
            m_ex->reply->abort();
        }
    }

private:
    std::shared_ptr<Exchange> m_ex;
    qint64 m_expectedBytes;
    qint64 m_readBytes = 0;
};

// The body length the reader must get in full, or -1 when the answer has no
// body, no declared length, or one that Qt may unpack.
qint64 expectedBodyBytes(const QByteArray &method, int status, qint64 contentLength, const QByteArray &encoding) {
    // A count can be checked only if the bytes read are the bytes sent. Length 500 with no coding
    // or identity gives 500; with gzip it gives -1, since unpacking changes the number.
    if (contentLength < 0 || method.compare("HEAD", Qt::CaseInsensitive) == 0 || (status >= 100 && status < 200)
        || status == 204 || status == 304)
        return -1;
    const QByteArray coding = encoding.trimmed();
    if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
        return -1;
    return contentLength;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs its requests on one QNetworkAccessManager, which is also the parent of the replies.
// Destroying the client therefore destroys open replies, and the destroyed handler in wire() turns
// that into a clientClosed error for whoever waits.
class PlatformHttpClient final : public HttpClient {
public:
    explicit PlatformHttpClient(PlatformHttpClientOptions options) : m_options(std::move(options)) {
        m_nam = std::make_unique<QNetworkAccessManager>();
        // Redirects must come back as answers, because send() counts them and redirectRequest()
        // edits the headers. Deleting replies is the work of ~Exchange, so Qt is told not to.
        m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_nam->setAutoDeleteReplies(false);
        if (m_options.proxy) {
            const ProxyEndpoint &p = *m_options.proxy;
            QNetworkProxy proxy(p.kind == ProxyKind::socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                                p.host, p.port);
            if (!p.user.isEmpty()) {
                proxy.setUser(p.user);
                proxy.setPassword(p.password);
            }
            m_nam->setProxyFactory(new ProxyFactory(proxy));
            // Qt answers a refusal of the credentials by asking for them again
            // and reconnecting with whatever it gets, without end. A SOCKS5
            // connection has offered them before it is challenged; an HTTP
            // proxy's tunnel gets them once per connection (the same
            // authenticator asking again, with no request sent since, means
            // they were refused). A refusal fails the requests still opening
            // their connection.
            QObject::connect(m_nam.get(), &QNetworkAccessManager::proxyAuthenticationRequired, m_nam.get(),
                             [this, p](const QNetworkProxy &, QAuthenticator *auth) {
                                 if (p.kind == ProxyKind::http) {
                                     // Without credentials, or when they were sent with this
                                     // authenticator, Qt fails the reply with 407 itself.
                                     if (p.user.isEmpty() || auth->user() == p.user)
                                         return;
                                     // insert() tells whether this authenticator asks for the
                                     // first time since m_answered was cleared. The second time
                                     // falls through to the failure below.
                                     if (m_answered.insert(auth).second) {
                                         auth->setUser(p.user);
                                         auth->setPassword(p.password);
                                         return;
                                     }
                                 }
                                 // Queued, because aborting replies inside the manager's own
                                 // signal would pull them out from under the Qt code that emits
                                 // it.
                                 QMetaObject::invokeMethod(
                                     m_nam.get(), [this] { failUnsentProxiedRequests(); }, Qt::QueuedConnection);
                             });
        }
        m_ssl = QSslConfiguration::defaultConfiguration();
        for (const QByteArray &pem : m_options.caCertificatesPem)
            m_ssl.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
    }

    ~PlatformHttpClient() override = default;

    // Refuses new sends and drops idle connections; exchanges under way are left to finish.
    void close() override {
        m_closed = true;
        m_nam->clearConnectionCache();
    }

    // The request is taken by value: the coroutine outlives the call and redirectRequest()
    // rewrites it between hops. opts refers into that copy and stays valid, because redirects
    // leave the options alone.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        if (m_closed)
            throw NetworkError(NetworkErrorKind::clientClosed, QStringLiteral("HTTP client closed"));
        const auto &opts = request.options;
        bool redirected = false;
        // A new Exchange per hop also means new timers, so each hop gets the full timeouts.
        for (int hop = 0;; ++hop) {
            const QUrl url = request.url;
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || url.host().isEmpty() ||
                (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                throw NetworkError(NetworkErrorKind::invalidRequest,
                                   QStringLiteral("Not an HTTP address: %1").arg(url.toDisplayString(QUrl::RemoveUserInfo)));
            if (opts.cancel.stop_requested())
                throw NetworkError(NetworkErrorKind::cancelled, QStringLiteral("Request cancelled"));

            auto ex = std::make_shared<Exchange>();
            std::erase_if(m_live, [](const std::weak_ptr<Exchange> &w) { return w.expired(); });
            m_live.push_back(ex);
            ex->host = url.host();
            ex->proxied = m_options.proxy && !isLoopbackHost(url.host());
            if (ex->proxied)
                ex->proxyKind = m_options.proxy->kind;

            // When addressFor gives an address, the connection goes there while the Host field and
            // the certificate check keep the original name; with the address alone, name-based
            // hosting and TLS verification would fail. Proxied requests skip this and leave the
            // lookup to the proxy.
            QUrl connectUrl = url;
            QNetworkRequest nr;
            if (!ex->proxied && m_options.addressFor && !isIpLiteral(url.host())) {
                const std::optional<QString> address = co_await m_options.addressFor(url.host());
                if (address) {
                    connectUrl.setHost(*address);
                    if (!request.headers.contains("Host")) {
                        QString hostHeader = url.host(QUrl::FullyEncoded);
                        if (url.port() >= 0)
                            hostHeader += QLatin1Char(':') + QString::number(url.port());
                        nr.setRawHeader("Host", hostHeader.toLatin1());
                    }
                    nr.setPeerVerifyName(url.host());
                }
            }
            nr.setUrl(connectUrl);
            for (const auto &field : request.headers)
                nr.setRawHeader(field.first, field.second);
            nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            // Manual keeps Qt's cookie jar and credential cache out of it, so Cookie and
            // Authorization are sent as the caller set them.
            nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
            nr.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
            if (scheme == QLatin1String("https"))
                nr.setSslConfiguration(m_ssl);
            else if (ex->proxied && m_options.proxy->kind == ProxyKind::http && !m_options.proxy->user.isEmpty())
                // Plain requests go to the proxy as they are: offer basic credentials up front.
                nr.setRawHeader("Proxy-Authorization",
                                "Basic " + (m_options.proxy->user + QLatin1Char(':') + m_options.proxy->password)
                                               .toUtf8()
                                               .toBase64());

            // Direct plain connections use our own exchange: Qt's may finish a
            // chunked answer cut off mid-stream as if it were whole.
            QNetworkReply *reply = nullptr;
            PlainHttpReply *plain = nullptr;
            if (scheme == QLatin1String("http") && !ex->proxied)
                reply = plain = new PlainHttpReply(nr, request.method, request.body, kReadBufferBytes, m_nam.get());
            else
                reply = startReply(nr, request);
            reply->setReadBufferSize(kReadBufferBytes);
            // The reply has to be stored and wired before it starts. startNow() emits
            // socketStartedConnecting at once, which arms the connect timer, and a bad header
            // field makes it emit finished at once; the loop below then finds the flag set and
            // does not wait.
            ex->reply = reply;
            wire(ex, opts);
            if (plain)
                plain->startNow();

            while (!ex->headReady && !ex->finished)
                co_await WakeUp{ex.get()};

            // Headers that came make an answer even when the connection was cut
            // before this resumed: the body gives the bytes that came, then the cut.
            if (ex->finished && (!ex->headReady || ex->abortReason)) {
                ex->stopTimers();
                throw mapReplyError(*ex);
            }

            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 407 && ex->proxied) {
                ex->abortWith(NetworkErrorKind::proxyAuthentication, QString());
                throw mapProxyAuth(*ex);
            }
            // Location may be relative: from /a/b, "c" leads to /a/c. A target that is not http or
            // https is not followed, and the redirect itself is returned to the caller.
            const QByteArray location = reply->rawHeader("Location");
            if (opts.followRedirects && isRedirectStatus(status) && !location.isEmpty()) {
                const QUrl next = url.resolved(QUrl::fromEncoded(location));
                const QString nextScheme = next.scheme().toLower();
                if (nextScheme == QLatin1String("http") || nextScheme == QLatin1String("https")) {
                    // hop starts at 0, so a limit of 5 lets five redirects through and fails on
                    // the sixth; a limit of 0 fails on the first.
                    if (hop >= opts.maxRedirects)
                        throw NetworkError(NetworkErrorKind::tooManyRedirects,
                                           QStringLiteral("Redirect limit of %1 exceeded").arg(opts.maxRedirects));
                    ex->cancelledByBody = true;
                    ex->stopTimers();
                    // Exchange destruction aborts and frees the reply.
                    ex.reset();
                    redirectRequest(request, status, next);
                    redirected = true;
                    continue;
                }
            }

            if (ex->headTimer)
                ex->headTimer->stop();
            // The whole and idle timers are left running: opts.timeout covers the body as well as
            // the head.
            HttpResponse response;
            response.status = status;
            response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            for (const auto &pair : reply->rawHeaderPairs())
                response.headers.add(pair.first, pair.second);
            bool lengthOk = false;
            const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&lengthOk);
            response.contentLength = lengthOk ? length : -1;
            response.redirected = redirected;
            response.persistentConnection =
                reply->rawHeader("Connection").trimmed().compare("close", Qt::CaseInsensitive) != 0;
            response.request = request;
            response.body = std::make_unique<ReplyBody>(
                std::move(ex), expectedBodyBytes(request.method, status, response.contentLength,
                                                 reply->rawHeader("Content-Encoding")));
            co_return response;
        }
    }

private:
    // The proxy's refusal names no request, so each proxied one that has not gone out yet fails.
    // lock() keeps an exchange alive during its abort, and as wake-ups are queued no coroutine can
    // change m_live inside the loop.
    void failUnsentProxiedRequests() {
        for (const auto &weak : m_live)
            if (auto ex = weak.lock(); ex && ex->proxied && !ex->sent && !ex->finished)
                ex->abortWith(NetworkErrorKind::proxyAuthentication, mapProxyAuth(*ex).message());
    }

    static NetworkError mapProxyAuth(const Exchange &ex) {
        if (ex.proxyKind == ProxyKind::socks5)
            return NetworkError(NetworkErrorKind::proxyAuthentication, QStringLiteral("SOCKS5 proxy authentication failed"));
        return NetworkError(NetworkErrorKind::proxyAuthentication, QStringLiteral("Proxy authentication required (HTTP 407)"));
    }

    QNetworkReply *startReply(const QNetworkRequest &nr, const HttpRequest &request) {
        const QByteArray method = request.method.toUpper();
        if (method == "GET" && request.body.isEmpty())
            return m_nam->get(nr);
        if (method == "HEAD")
            return m_nam->head(nr);
        if (method == "POST")
            return m_nam->post(nr, request.body);
        if (method == "PUT")
            return m_nam->put(nr, request.body);
        if (method == "DELETE" && request.body.isEmpty())
            return m_nam->deleteResource(nr);
        return m_nam->sendCustomRequest(nr, method, request.body);
    }

    // Rewrites the request for the next hop. A POST answered 302 becomes a GET without body or its
    // content headers; a PUT answered 302 stays a PUT with its body, and 307 and 308 change
    // neither.
    static void redirectRequest(HttpRequest &request, int status, const QUrl &next) {
        const QByteArray method = request.method.toUpper();
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.headers.remove("Content-Type").remove("Content-Length");
        }
        // Must run before the URL is replaced, since it compares old with new. port() is -1 when
        // the URL names none, so an explicit default port also counts as a change and drops the
        // three fields.
        if (next.host().compare(request.url.host(), Qt::CaseInsensitive) != 0 || next.port() != request.url.port())
            request.headers.remove("Authorization").remove("Cookie").remove("Host");
        request.url = next;
    }

    // Connects the reply to the Exchange's flags and arms the limits. Handlers hold a bare
    // pointer: a shared one would let the reply keep alive the Exchange that owns it. ~Exchange
    // cuts the connections before that pointer goes stale.
    void wire(const std::shared_ptr<Exchange> &ex, const HttpRequestOptions &opts) {
        Exchange *raw = ex.get();
        QNetworkReply *reply = ex->reply;
        // Requires a status, so a signal without one does not pass for a head. From here on the
        // stall limit runs and the connect and head limits are over.
        raw->connections.append(QObject::connect(reply, &QNetworkReply::metaDataChanged, [raw] {
            if (raw->reply && raw->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                raw->headReady = true;
                if (raw->connectTimer)
                    raw->connectTimer->stop();
                if (raw->headTimer)
                    raw->headTimer->stop();
                if (raw->idleTimer)
                    raw->idleTimer->start();
                raw->wake();
            }
        }));
        raw->connections.append(QObject::connect(reply, &QNetworkReply::requestSent, [this, raw] {
            raw->sent = true;
            m_answered.clear();
        }));
        // Qt 6.4 reports a compressed body that unpacks past its safety ratio
        // as a content error of a successful answer and then never finishes
        // the reply: the exchange would wait for its stall limit although
        // data flowed. It ends here. (Other content errors come with their
        // HTTP status and finish as usual.)
        std::weak_ptr<Exchange> weakEx = ex;
        raw->connections.append(QObject::connect(
            reply, &QNetworkReply::errorOccurred, reply, [weakEx, reply](QNetworkReply::NetworkError code) {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (code != QNetworkReply::UnknownContentError || status < 200 || status > 299)
                    return;
                // Deferred so that abort() does not run inside the emission; the exchange may be
                // gone by then, hence the weak pointer. PlainHttpReply signals its own ratio limit
                // with the same error and is ended here too.
                QTimer::singleShot(0, reply, [weakEx] {
                    if (auto e = weakEx.lock(); e && !e->finished)
                        e->abortWith(
                            NetworkErrorKind::protocol,
                            QStringLiteral("Compressed answer from %1 unpacks to far more than was sent")
                                .arg(e->host));
                });
            }));
        raw->connections.append(QObject::connect(reply, &QNetworkReply::readyRead, [raw] {
            if (raw->idleTimer)
                raw->idleTimer->start();
            raw->wake();
        }));
        // A 404 or 500 leaves failure empty, as it is an answer with a body to read; aborts and
        // transport errors fill it for next().
        raw->connections.append(QObject::connect(reply, &QNetworkReply::finished, [raw] {
            raw->finished = true;
            raw->stopTimers();
            if (raw->reply && (raw->abortReason || !isAnswerError(raw->reply->error())))
                raw->failure = mapReplyError(*raw);
            raw->wake();
        }));
        // Setting abortReason as well makes send() throw even when the head had come but send()
        // had not resumed yet.
        raw->connections.append(QObject::connect(reply, &QObject::destroyed, [raw] {
            if (!raw->finished) {
                raw->finished = true;
                raw->stopTimers();
                raw->failure = NetworkError(NetworkErrorKind::clientClosed, QStringLiteral("HTTP client closed"));
                raw->abortReason = raw->failure;
            }
            raw->wake();
        }));

        // The connect limit begins at socketStartedConnecting, so time spent in Qt's queue for a
        // free connection does not count, and it ends at requestSent, so it includes TLS and proxy
        // handshakes. A reused connection does not start it.
        const std::chrono::milliseconds connectLimit = m_options.connectTimeout;
        if (connectLimit.count() > 0) {
            raw->connectTimer = makeTimer(connectLimit, [raw, connectLimit] {
                raw->abortWith(NetworkErrorKind::timeout,
                               QStringLiteral("Connecting to %1 timed out after %2").arg(raw->host, millisText(connectLimit)));
            });
            raw->connections.append(QObject::connect(reply, &QNetworkReply::socketStartedConnecting, [raw] {
                if (raw->connectTimer && !raw->headReady)
                    raw->connectTimer->start();
            }));
            raw->connections.append(QObject::connect(reply, &QNetworkReply::requestSent, [raw] {
                if (raw->connectTimer)
                    raw->connectTimer->stop();
            }));
        }
        if (opts.timeout) {
            const auto limit = *opts.timeout;
            raw->wholeTimer = makeTimer(limit, [raw, limit] {
                raw->abortWith(NetworkErrorKind::timeout, QStringLiteral("Request to %1 timed out after %2").arg(raw->host, millisText(limit)));
            });
            raw->wholeTimer->start();
        }
        if (opts.headersTimeout) {
            const auto limit = *opts.headersTimeout;
            raw->headTimer = makeTimer(limit, [raw, limit] {
                raw->abortWith(NetworkErrorKind::timeout,
                               QStringLiteral("No answer from %1 timed out after %2").arg(raw->host, millisText(limit)));
            });
            raw->headTimer->start();
        }
        // Created stopped: the head starts it, so waiting for the head is not taken for a stall.
        if (opts.idleTimeout) {
            const auto limit = *opts.idleTimeout;
            raw->idleTimer = makeTimer(limit, [raw, limit] {
                raw->abortWith(NetworkErrorKind::timeout,
                               QStringLiteral("Transfer from %1 timed out after %2 without data").arg(raw->host, millisText(limit)));
            });
        }
        // The stop callback runs on the thread that requests the stop, or right here if that has
        // happened already. So it just posts the abort to the reply's thread, where the weak
        // pointer tells whether the exchange still exists.
        if (opts.cancel.stop_possible()) {
            std::weak_ptr<Exchange> weak = ex;
            QPointer<QNetworkReply> guard = reply;
            raw->stopCallback = std::make_unique<std::stop_callback<std::function<void()>>>(
                opts.cancel, std::function<void()>([weak, guard] {
                    if (!guard)
                        return;
                    QMetaObject::invokeMethod(
                        guard.data(),
                        [weak] {
                            if (auto e = weak.lock())
                                e->abortWith(NetworkErrorKind::cancelled, QStringLiteral("Request cancelled"));
                        },
                        Qt::QueuedConnection);
                }));
        }
    }

    PlatformHttpClientOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QSslConfiguration m_ssl;
    bool m_closed = false;
    std::vector<std::weak_ptr<Exchange>> m_live;
    // Proxy challenges answered since a request last went out.
    std::unordered_set<QAuthenticator *> m_answered;
};

} // namespace

// Coroutines resume on the application object's thread while the manager belongs to the thread
// that calls this, so the client has to be created on the application's thread.
std::shared_ptr<HttpClient> createPlatformHttpClient(PlatformHttpClientOptions options) {
    return std::make_shared<PlatformHttpClient>(std::move(options));
}

} // namespace kivo
