/*
 * Runs the platform HTTP client against servers on the loopback address and checks what a caller
 * sees: status, headers, body pieces and the kind of error. Most tests set up a route on a fake
 * server, run the client's coroutine to its end with runTask, then look at the answer or at what
 * the server recorded. Answers that need exact bytes on the wire come from a raw socket server or
 * a TLS server. Many rounds with varied timing go into bodies cut off midway, which must end in a
 * connectionClosed error and not in a normal end.
 */
#include "services/network/platform_http_client.h"

#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/tls_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Hands back the error of a request that must fail, so that a test can check it in plain
// statements. Only NetworkError is caught; another exception type leaves the helper and fails the
// test. A request that succeeds is recorded as a failure, and the error returned then only serves
// to let the test go on.
NetworkError expectNetworkError(QCoro::Task<HttpResult> task) {
    try {
        runTask(std::move(task));
    } catch (const NetworkError &e) {
        return e;
    }
    ADD_FAILURE() << "expected a NetworkError";
    return NetworkError(NetworkErrorKind::other, QString());
}

} // namespace

TEST(PlatformHttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    FakeHttpServer server;
    server.route("POST", "/echo", [](const RecordedRequest &r) {
        return FakeResponse::text("got " + r.body, 201).header("X-Reply", "yes");
    });
    auto client = createPlatformHttpClient();
    HttpRequest req = HttpRequest::post(QUrl(server.url("/echo?a=1")), "payload", {{"X-Test", "1"}});
    HttpResult res = runTask(client->fetch(req));
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.reason, "Created");
    EXPECT_EQ(res.body, "got payload");
    // Sent as X-Reply and looked up as x-reply: header names are matched without regard to case.
    EXPECT_EQ(res.headers.valueOr("x-reply"), "yes");
    // "got " has 4 bytes and "payload" has 7, which makes the declared length 11.
    EXPECT_EQ(res.contentLength, 11);
    EXPECT_FALSE(res.redirected);
    auto seen = server.lastRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("X-Test"), "1");
    EXPECT_EQ(seen->rawQuery, "a=1");
}

TEST(PlatformHttpClient, ErrorStatusesAreAnswersWithTheirBodies) {
    FakeHttpServer server;
    server.route("GET", "/missing", FakeResponse::text("nothing here", 404));
    server.route("GET", "/broken", FakeResponse::text("oops", 500));
    server.route("GET", "/auth", FakeResponse::text("who", 401).header("WWW-Authenticate", "Basic realm=\"x\""));
    auto client = createPlatformHttpClient();
    // The 401 carries a Basic challenge, yet with no credentials at hand it must come back as a
    // normal answer with its body, just like the 404 and the 500. A status is no reason to throw.
    for (auto [path, status, body] : {std::tuple{"/missing", 404, "nothing here"}, std::tuple{"/broken", 500, "oops"},
                                      std::tuple{"/auth", 401, "who"}}) {
        HttpResult res = runTask(client->get(QUrl(server.url(path))));
        EXPECT_EQ(res.status, status) << path;
        EXPECT_EQ(res.body, body) << path;
    }
}

TEST(PlatformHttpClient, FollowsRedirectsAndChangesMethodAsBrowsersDo) {
    FakeHttpServer server;
    server.route("POST", "/form", FakeResponse::withStatus(303).header("Location", "/done"));
    server.route("GET", "/done", FakeResponse::text("done"));
    // The chain covers both forms of Location: "b" is relative and resolves against /a to /b,
    // which then points to /done with a full URL.
    server.route("GET", "/a", FakeResponse::withStatus(302).header("Location", "b"));
    server.route("GET", "/b", FakeResponse::withStatus(307).header("Location", server.url("/done").toUtf8()));
    server.route("GET", "/loop", FakeResponse::withStatus(302).header("Location", "/loop"));
    auto client = createPlatformHttpClient();

    HttpResult posted = runTask(client->fetch(HttpRequest::post(QUrl(server.url("/form")), "x=1")));
    EXPECT_EQ(posted.status, 200);
    EXPECT_TRUE(posted.redirected);
    // The request in the result is the last one sent, not the one passed in. After the 303 the
    // POST has become a GET to /done, and its body has been dropped.
    EXPECT_EQ(posted.request.method, "GET");
    EXPECT_EQ(posted.request.url.path(), "/done");
    EXPECT_TRUE(server.lastRequest("/done")->body.isEmpty());

    HttpResult chained = runTask(client->get(QUrl(server.url("/a"))));
    EXPECT_EQ(chained.body, "done");

    HttpRequest manual = HttpRequest::get(QUrl(server.url("/a")));
    manual.options.followRedirects = false;
    HttpResult unfollowed = runTask(client->fetch(manual));
    EXPECT_EQ(unfollowed.status, 302);
    // With following switched off, the header arrives as the server wrote it, still relative.
    EXPECT_EQ(unfollowed.headers.valueOr("Location"), "b");

    NetworkError e = expectNetworkError(client->get(QUrl(server.url("/loop"))));
    EXPECT_EQ(e.kind(), NetworkErrorKind::tooManyRedirects);
    // The first request and five followed redirects make six. The redirect in the sixth answer is
    // the one that raises the error.
    EXPECT_EQ(server.requestCount("/loop"), 6);
}

TEST(PlatformHttpClient, StreamsAChunkedBodyPieceByPiece) {
    FakeHttpServer server;
    QByteArray big(300 * 1024, 'x');
    FakeResponse r;
    r.body = big;
    r.chunked = true;
    // The body has 307200 bytes, so chunks of 32768 make ten of them, the last one shorter. Pieces
    // need not match chunks, which is why the test asks only for more than one.
    r.chunkSize = 32 * 1024;
    r.bodyPieceDelayMs = 1;
    server.route("GET", "/big", r);
    auto client = createPlatformHttpClient();
    // send() gives the answer once the headers are in and leaves the body to be read with next(),
    // which gives an empty optional at the end. A chunked answer declares no length, hence -1.
    HttpResponse resp = runTask(client->send(HttpRequest::get(QUrl(server.url("/big")))));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.contentLength, -1);
    int pieces = 0;
    qint64 total = 0;
    for (;;) {
        auto piece = runTask(resp.body->next());
        if (!piece)
            break;
        ++pieces;
        total += piece->size();
    }
    EXPECT_EQ(total, big.size());
    EXPECT_GT(pieces, 1);
}

TEST(PlatformHttpClient, BodyLimitAndCutBodiesFail) {
    FakeHttpServer server;
    server.route("GET", "/ten", FakeResponse::text("0123456789"));
    FakeResponse cut = FakeResponse::text(QByteArray(10000, 'y'));
    cut.pieceSize = 1000;
    cut.closeAfterBodyBytes = 3000;
    server.route("GET", "/cut", cut);
    auto client = createPlatformHttpClient();

    HttpRequest ten = HttpRequest::get(QUrl(server.url("/ten")));
    try {
        // The limit is inclusive: ten bytes fail against a limit of 5 and pass against a limit of
        // exactly 10.
        runTask(client->fetch(ten, 5));
        ADD_FAILURE() << "limit not applied";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.message(), "Response body larger than 5 bytes");
    }
    EXPECT_EQ(runTask(client->fetch(ten, 10)).body, "0123456789");

    NetworkError e = expectNetworkError(client->get(QUrl(server.url("/cut"))));
    EXPECT_EQ(e.kind(), NetworkErrorKind::connectionClosed);
}

TEST(PlatformHttpClient, BytesBeforeACutAreGivenWhenTheCutCameBeforeTheAnswerWasRead) {
    FakeHttpServer server;
    FakeResponse cut = FakeResponse::text(QByteArray(10000, 'y'));
    cut.closeAfterBodyBytes = 3000;
    server.route("GET", "/cut", cut);
    auto client = createPlatformHttpClient();
    // A QCoro task starts when it is created, so the request is under way before runTask waits for
    // it.
    QCoro::Task<HttpResponse> sending = client->send(HttpRequest::get(QUrl(server.url("/cut"))));
    // The headers, the first bytes and the cut all arrive before the body is read.
    QElapsedTimer busy;
    busy.start();
    // The client's sockets move only while events are processed, so the loop drives them by hand
    // until the server has seen the request and closed its connection. The limit of 10 seconds
    // keeps a hang from blocking the run, and the assertion below then reports it.
    while ((!server.waitForRequests(1, 0) || server.openConnections() > 0) && busy.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(server.openConnections(), 0);
    // No events run during this sleep. Bytes and the close that are still on their way gather in
    // the socket, and the client finds them all at once afterwards.
    std::this_thread::sleep_for(100ms);

    HttpResponse resp = runTask(std::move(sending));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.contentLength, 10000);
    qint64 total = 0;
    try {
        while (const std::optional<QByteArray> piece = runTask(resp.body->next()))
            total += piece->size();
        ADD_FAILURE() << "the cut body ended as if whole";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.kind(), NetworkErrorKind::connectionClosed);
    }
    // The error must not swallow what came before it: all 3000 bytes are handed out first, and
    // only then does next() throw.
    EXPECT_EQ(total, 3000);
}

namespace {

// Reads a body that the server cuts off halfway, pausing the reader now and
// then as a slow parser does, so the drop lands at different points of the
// reply's reading. Gives how many rounds ended as if the body were whole.
// KIVO_CUT_ROUNDS sets the number of rounds (40).
int cutBodiesTakenAsWhole(FakeResponse cut, qint64 sentBytes, int rounds) {
    FakeHttpServer server;
    server.route("GET", "/cut", cut);
    auto client = createPlatformHttpClient();
    int whole = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The request starts here. In odd rounds the sleep below then holds up event processing,
        // so the reader starts with data already waiting.
        QCoro::Task<HttpResponse> sending = client->send(HttpRequest::get(QUrl(server.url("/cut"))));
        if (round % 2 == 1) // the cut answer arrives while this thread is busy
            std::this_thread::sleep_for(30ms);
        HttpResponse resp = runTask(std::move(sending));
        EXPECT_EQ(resp.status, 200);
        qint64 total = 0;
        int pieces = 0;
        try {
            while (const std::optional<QByteArray> piece = runTask(resp.body->next())) {
                total += piece->size();
                // The pause moves with the round: round 1 stops after pieces 1, 5 and 9, round 4
                // after pieces 4 and 8. Its length goes through 0, 5 and 10 ms. Position and
                // length together repeat every 12 rounds, so far fewer than 12 rounds leave
                // combinations untried.
                if (++pieces % 4 == round % 4) {
                    // A busy thread, or a loop that runs other work for a while.
                    const int ms = round % 3 * 5;
                    // The two pauses differ in what goes on meanwhile. A sleep stops the sockets
                    // too, while the nested loop lets them take in data, and perhaps the cut, with
                    // nobody reading.
                    if (round % 4 < 2) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    } else {
                        QEventLoop loop;
                        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
                        loop.exec();
                    }
                }
            }
            ++whole;
            ADD_FAILURE() << "the cut body ended as if whole after " << total << " bytes";
        } catch (const NetworkError &e) {
            EXPECT_EQ(e.kind(), NetworkErrorKind::connectionClosed);
            EXPECT_EQ(e.message(), "Connection closed by 127.0.0.1 before the answer ended");
        }
        // An upper bound only: a round may fail before the reader has got everything, but it must
        // never be given more than was sent.
        EXPECT_LE(total, sentBytes);
    }
    return whole;
}

// Qt gives 0 for a variable that is unset or not a number, so those cases fall back to 40, as does
// a negative value.
int cutRounds() {
    const int rounds = qEnvironmentVariableIntValue("KIVO_CUT_ROUNDS");
    return rounds > 0 ? rounds : 40;
}

FakeResponse chunkedCutHalfway(const QByteArray &body) {
    FakeResponse cut = FakeResponse::text(body);
    cut.chunked = true;
    cut.chunkSize = 16 * 1024;
    // For a body of 500001 bytes this is 250000, and 250000 / 16384 is about 15.3, so the cut
    // falls inside the sixteenth chunk. The zero-size chunk that marks the end is not sent.
    cut.closeAfterBodyBytes = body.size() / 2;
    return cut;
}

} // namespace

// A connection dropped halfway through a body of declared length fails the
// body, whichever way Qt notices the drop (Qt 6.4 may end such a reply as if
// whole).

TEST(PlatformHttpClient, ABodyOfDeclaredLengthCutOffMidwayFails) {
    const QByteArray body(500 * 1000 + 1, 'z');
    FakeResponse cut = FakeResponse::text(body);
    cut.pieceSize = 16 * 1024;
    cut.closeAfterBodyBytes = body.size() / 2;
    // 250000 of 500001 declared bytes arrive, so here the shortfall can be told by counting. The
    // chunked tests below have no declared length and depend on the missing last chunk.
    EXPECT_EQ(cutBodiesTakenAsWhole(cut, body.size() / 2, cutRounds()), 0);
}

TEST(PlatformHttpClient, AChunkedBodyCutOffMidwayFails) {
    // Large enough to fill the read buffer while the reader pauses.
    const QByteArray body(6 * 1000 * 1000 + 1, 'z');
    EXPECT_EQ(cutBodiesTakenAsWhole(chunkedCutHalfway(body), body.size() / 2, cutRounds()), 0);
}

// Qt 6.4 reads a direct plain connection unbuffered and could finish such a
// cut answer as whole in about half of the rounds; the client's own exchange
// reads these connections.
TEST(PlatformHttpClient, ASmallChunkedBodyCutOffOverPlainHttpFails) {
    const QByteArray body(500 * 1000 + 1, 'z');
    EXPECT_EQ(cutBodiesTakenAsWhole(chunkedCutHalfway(body), body.size() / 2, cutRounds()), 0);
}

TEST(PlatformHttpClient, AChunkedBodyCutOffOverTlsFails) {
    TempDir dir;
    QString error;
    // The URL below names the server by number, so the certificate needs an address entry; a DNS
    // entry would not match.
    const std::optional<TestPki> pki = TestPki::create(dir.path(), {"IP:127.0.0.1"}, &error);
    if (!pki)
        GTEST_SKIP() << error.toStdString();
    // Whole chunks, then the connection ends without the last chunk.
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: 4000 is 16384, the same as 16 * 1024. The two numbers must be
    // changed together, or the answer is malformed rather than cut.
    for (int i = 0; i < 15; ++i)
        answer += "4000\r\n" + QByteArray(16 * 1024, 'z') + "\r\n";
    TlsTestServer server(*pki, [&](const TlsRequest &) { return answer; });
    PlatformHttpClientOptions options;
    options.caCertificatesPem = {pki->caPem};
    auto client = createPlatformHttpClient(options);
    int whole = 0;
    for (int round = 0; round < cutRounds(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The cut may show up while waiting for the headers or while reading the body, so both
        // steps stand inside the try.
        try {
            HttpResponse resp = runTask(client->send(
                HttpRequest::get(QUrl(QStringLiteral("https://127.0.0.1:%1/cut").arg(server.port())))));
            EXPECT_EQ(resp.status, 200);
            runTask(resp.readAll());
            ++whole;
        } catch (const NetworkError &e) {
            EXPECT_EQ(e.kind(), NetworkErrorKind::connectionClosed) << e.message().toStdString();
        }
    }
    EXPECT_EQ(whole, 0);
}

TEST(PlatformHttpClient, TimeLimitsEndStalledExchanges) {
    FakeHttpServer server;
    FakeResponse stall;
    stall.stall = true;
    server.route("GET", "/stall", stall);
    FakeResponse headOnly = FakeResponse::text(QByteArray(100, 'z'));
    // The headers come at once and promise 100 bytes that do not follow. This separates the limits
    // on the body from the limit on the headers.
    headOnly.stallAfterHeaders = true;
    server.route("GET", "/head-only", headOnly);
    auto client = createPlatformHttpClient();

    HttpRequest headers = HttpRequest::get(QUrl(server.url("/stall")));
    // Each request shortens a single limit, so the timeout can be put down to that one.
    headers.options.headersTimeout = 150ms;
    NetworkError e1 = expectNetworkError(client->fetch(headers));
    EXPECT_EQ(e1.kind(), NetworkErrorKind::timeout);
    EXPECT_TRUE(e1.message().contains("timed out"));

    HttpRequest idle = HttpRequest::get(QUrl(server.url("/head-only")));
    idle.options.idleTimeout = 150ms;
    // The headers arrive in time, so send() must succeed even with the short idle limit. Only the
    // read of the body runs into it.
    HttpResponse resp = runTask(client->send(idle));
    EXPECT_EQ(resp.status, 200);
    try {
        runTask(resp.readAll());
        ADD_FAILURE() << "idle limit not applied";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.kind(), NetworkErrorKind::timeout);
    }

    HttpRequest whole = HttpRequest::get(QUrl(server.url("/head-only")));
    // This limit spans the whole exchange: the headers arrive promptly, and the wait for the body
    // must still end it.
    whole.options.timeout = 150ms;
    NetworkError e3 = expectNetworkError(client->fetch(whole));
    EXPECT_EQ(e3.kind(), NetworkErrorKind::timeout);
}

TEST(PlatformHttpClient, CancellationStopsTheRequestAndTheBody) {
    FakeHttpServer server;
    FakeResponse stall;
    stall.stall = true;
    server.route("GET", "/stall", stall);
    FakeResponse slow = FakeResponse::text(QByteArray(64 * 1024, 's'));
    slow.pieceSize = 1024;
    // 64 pieces with 20 ms between them take more than a second, so the body is still under way
    // when it is cancelled after its first piece.
    slow.bodyPieceDelayMs = 20;
    server.route("GET", "/slow", slow);
    auto client = createPlatformHttpClient();

    std::stop_source stop;
    HttpRequest req = HttpRequest::get(QUrl(server.url("/stall")));
    req.options.cancel = stop.get_token();
    // The timer fires from the event loop that runs while the fetch waits, so the stop reaches a
    // request already in flight.
    QTimer::singleShot(50, [&] { stop.request_stop(); });
    NetworkError e = expectNetworkError(client->fetch(req));
    EXPECT_EQ(e.kind(), NetworkErrorKind::cancelled);

    HttpRequest already = HttpRequest::get(QUrl(server.url("/slow")));
    // The token is already stopped at this point. The request must fail as cancelled although
    // /slow would answer.
    already.options.cancel = stop.get_token();
    EXPECT_EQ(expectNetworkError(client->fetch(already)).kind(), NetworkErrorKind::cancelled);

    HttpResponse resp = runTask(client->send(HttpRequest::get(QUrl(server.url("/slow")))));
    auto first = runTask(resp.body->next());
    ASSERT_TRUE(first);
    resp.body->cancel();
    // Cancelling the body directly is a quiet end: next() gives an empty optional. A stop through
    // the token, as above, throws instead.
    EXPECT_FALSE(runTask(resp.body->next()));
}

TEST(PlatformHttpClient, ConnectionFailuresCarryTheirKind) {
    // A bound socket that never listens refuses connections and keeps the
    // port from being taken by a parallel test.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so the system picks a free one, and getsockname() below reads back
    // which.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 closedPort = ntohs(address.sin_port);
    // The socket must stay bound until the refused request is over; closing it earlier would free
    // the port for another process.
    const auto release = qScopeGuard([holder] { ::close(holder); });
    auto client = createPlatformHttpClient();
    NetworkError refused = expectNetworkError(client->get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    EXPECT_EQ(refused.kind(), NetworkErrorKind::connectionRefused);

    // The ".invalid" domain is reserved and has no hosts, so the lookup fails on any properly set
    // up network.
    NetworkError lookup = expectNetworkError(client->get(QUrl("http://no-such-host.invalid/")));
    EXPECT_EQ(lookup.kind(), NetworkErrorKind::hostLookup);
    EXPECT_EQ(lookup.message(), "Failed host lookup: 'no-such-host.invalid'");

    NetworkError scheme = expectNetworkError(client->get(QUrl("ftp://example.org/file")));
    EXPECT_EQ(scheme.kind(), NetworkErrorKind::invalidRequest);

    // The server started after this is up and reachable, so the error can come only from the
    // closed client.
    client->close();
    FakeHttpServer server;
    EXPECT_EQ(expectNetworkError(client->get(QUrl(server.url("/")))).kind(), NetworkErrorKind::clientClosed);
}

TEST(PlatformHttpClient, KeepsNoCookiesBetweenRequests) {
    FakeHttpServer server;
    server.route("GET", "/set", FakeResponse::text("ok").header("Set-Cookie", "session=abc; Path=/"));
    server.route("GET", "/next", FakeResponse::text("ok"));
    auto client = createPlatformHttpClient();
    // The requests run one after the other, so the cookie has been received in full before the
    // second one is built. Its path "/" would cover /next as well.
    runTask(client->get(QUrl(server.url("/set"))));
    runTask(client->get(QUrl(server.url("/next"))));
    EXPECT_FALSE(server.lastRequest("/next")->hasHeader("Cookie"));
}

TEST(PlatformHttpClient, LoopbackAndLiteralHosts) {
    // The name is compared without regard to case, names below localhost count too, and so does
    // the whole 127.x.x.x range, not just 127.0.0.1. IPv6 addresses are accepted with or without
    // the brackets they wear in a URL.
    EXPECT_TRUE(isLoopbackHost("localhost"));
    EXPECT_TRUE(isLoopbackHost("LOCALHOST"));
    EXPECT_TRUE(isLoopbackHost("api.localhost"));
    EXPECT_TRUE(isLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(isLoopbackHost("127.8.9.10"));
    EXPECT_TRUE(isLoopbackHost("::1"));
    EXPECT_TRUE(isLoopbackHost("[::1]"));
    // Only the end of a name decides: this one begins with localhost but belongs to example.com.
    EXPECT_FALSE(isLoopbackHost("localhost.example.com"));
    EXPECT_FALSE(isLoopbackHost("10.0.0.1"));
    EXPECT_TRUE(isIpLiteral("10.0.0.1"));
    EXPECT_TRUE(isIpLiteral("[2001:db8::1]"));
    EXPECT_FALSE(isIpLiteral("example.org"));
    EXPECT_FALSE(isIpLiteral(""));
}

namespace {

// Plain HTTP server that writes one scripted answer to every request, then
// closes the connection.
class ScriptedAnswerServer : public QTcpServer {
public:
    // Port 0 lets the system choose a free port, so parallel tests do not collide. Tests read the
    // choice from serverPort().
    explicit ScriptedAnswerServer(QByteArray answer) : m_answer(std::move(answer)) {
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    // Taking over this method bypasses the server's queue of pending connections, so the socket
    // has to adopt the handle itself. As a child of the server it is deleted with it if the
    // connection is still open. Everything runs on the test's own event loop, so answers go out
    // only while the test processes events.
    void incomingConnection(qintptr handle) override {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            socket->deleteLater();
            return;
        }
        // The request head may arrive in several parts, so they are collected until the blank line
        // shows up. The lambda holds a share of the buffer, which keeps it alive between signals
        // and separate for each connection.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            socket->write(m_answer);
            // Closes only after the pending bytes are written, so the script goes out in full.
            // abort() would throw away what is still queued.
            socket->disconnectFromHost();
        });
        // The socket is the sender of this signal, so it must not be deleted on the spot;
        // deleteLater() waits until control is back in the event loop.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QByteArray m_answer;
};

} // namespace

// Wherever the cut lands, it is not taken for the end (Qt 6.4 took a cut
// inside a chunk-size line for the end most times).
TEST(PlatformHttpClient, AChunkedAnswerCutAnywhereOverPlainHttpFails) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    QByteArray chunks;
    for (int i = 0; i < 15; ++i)
        chunks += "4000\r\n" + QByteArray(16 * 1024, 'z') + "\r\n";
    // A chunk without its closing line break. The rows below build on it to place the cut right
    // after the data or between "\r" and "\n".
    const QByteArray lastData = "4000\r\n" + QByteArray(16 * 1024, 'z');
    // The last row cuts the size line "4000" to "40", which is itself a valid hexadecimal number.
    // A reader must wait for the line break before it trusts a size.
    const std::vector<std::pair<const char *, QByteArray>> cuts = {
        {"between chunks", head + chunks},
        {"inside a chunk", head + chunks + "4000\r\n" + QByteArray(5000, 'z')},
        {"after a chunk's data", head + chunks + lastData},
        {"inside a chunk's line end", head + chunks + lastData + "\r"},
        {"inside a chunk-size line", head + chunks + "40"},
    };
    for (const auto &[where, answer] : cuts) {
        SCOPED_TRACE(where);
        ScriptedAnswerServer server(answer);
        auto client = createPlatformHttpClient();
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/cut").arg(server.serverPort()));
        int whole = 0;
        // Each round makes a new connection with the same bytes, so the rounds differ only in
        // timing: how the data is split up and when the close is noticed.
        for (int round = 0; round < cutRounds(); ++round) {
            try {
                HttpResponse resp = runTask(client->send(HttpRequest::get(url)));
                runTask(resp.readAll());
                ++whole;
            } catch (const NetworkError &e) {
                EXPECT_EQ(e.kind(), NetworkErrorKind::connectionClosed) << e.message().toStdString();
            }
        }
        EXPECT_EQ(whole, 0);
    }
}

TEST(PlatformHttpClient, WholeAnswersOverPlainHttpEndWhereTheirFramingSays) {
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *what;
        QByteArray answer;
        QByteArray method;
        int status;
        QByteArray body;
    };
    // The rules at work: in "3;x=1" only the 3 is the size, and trailers do not join the body, so
    // "abc" and "de" give "abcde". The 100 answer is skipped and the 201 after it counts. With
    // neither length nor chunks, the closing connection is the proper end, unlike in the cut
    // tests. HEAD, 204 and 304 have no body, so the 50 and 9 bytes declared there must not be
    // waited for.
    const std::vector<Case> cases = {
        {"chunks with an extension and trailers", chunkedHead + "3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Sum: 1\r\n\r\n", "GET", 200,
         "abcde"},
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         "POST", 201, "ok"},
        {"a body that ends with the connection", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end", "GET",
         200, "to the end"},
        {"no body for HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", "HEAD", 200, ""},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", "GET", 204, ""},
        {"no body for 304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", "GET", 304, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAnswerServer server(c.answer);
        auto client = createPlatformHttpClient();
        HttpRequest request;
        request.method = c.method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()));
        if (c.method == "POST")
            request.body = "form=1";
        const HttpResult result = runTask(client->fetch(std::move(request)));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
    }
}

TEST(PlatformHttpClient, APackedAnswerIsUnpackedUnlessTheCallerAskedForPacking) {
    // 19 bytes repeated 5000 times make 95000, so the packed and the plain body cannot be mistaken
    // for each other.
    const QByteArray text = QByteArray("line of the answer\n").repeated(5000);
    FakeHttpServer server;
    FakeResponse packed = FakeResponse::text(gzipData(text));
    packed.header("Content-Encoding", "gzip");
    packed.chunked = true;
    server.route("GET", "/packed", packed);
    auto client = createPlatformHttpClient();
    EXPECT_EQ(runTask(client->get(QUrl(server.url("/packed")))).body, text);
    // The client adds this header itself when the caller gives none, and then the unpacking is its
    // own job.
    EXPECT_EQ(server.lastRequest("/packed")->header("Accept-Encoding"), "gzip, deflate");
    // A caller who sets the header takes over the unpacking and gets the gzip bytes as sent.
    EXPECT_EQ(runTask(client->get(QUrl(server.url("/packed")), {{"Accept-Encoding", "gzip"}})).body, gzipData(text));
}

TEST(PlatformHttpClient, AHeaderValueWithALineBreakIsRefusedBeforeAnythingIsSent) {
    FakeHttpServer server;
    server.route("GET", "/x", FakeResponse::text("ok"));
    auto client = createPlatformHttpClient();
    // Written out as it is, the value would end its line early and "X-Injected: 1" would become a
    // header of its own.
    const NetworkError error = expectNetworkError(
        client->get(QUrl(server.url("/x")), {{"User-Agent", "player\r\nX-Injected: 1"}}));
    EXPECT_EQ(error.kind(), NetworkErrorKind::invalidRequest);
    // The route exists and would have answered, so the missing record shows that the refusal came
    // before the request was sent.
    EXPECT_FALSE(server.lastRequest("/x").has_value());
}
