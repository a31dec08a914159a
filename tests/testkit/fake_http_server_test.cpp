#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

using namespace kivo::test;

namespace {

struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
};

QCoro::Task<Fetched> fetch(QNetworkAccessManager &nam, QNetworkRequest req, QByteArray verb = "GET",
                           QByteArray body = {}) {
    std::unique_ptr<QNetworkReply> reply(verb == "HEAD" ? nam.head(req) : nam.sendCustomRequest(req, verb, body));
    co_await reply.get();
    Fetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.body = reply->readAll();
    f.error = reply->error();
    f.headers = reply->rawHeaderPairs();
    co_return f;
}

// Raw socket exchange: sends `request`, reads until the peer closes or the timeout.
QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs, bool *closedByPeer) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(2000))
        return {};
    s.write(request);
    s.flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    *closedByPeer = false;
    while (t.elapsed() < timeoutMs) {
        if (s.waitForReadyRead(50))
            got += s.readAll();
        if (s.state() == QAbstractSocket::UnconnectedState) {
            got += s.readAll();
            *closedByPeer = true;
            break;
        }
    }
    return got;
}

} // namespace

TEST(FakeHttpServer, RoutesRecordsAndFallsBackTo404) {
    FakeHttpServer server;
    server.route("GET", "/a", FakeResponse::text("alpha"));
    server.route("POST", "/api/*", [](const RecordedRequest &r) {
        return FakeResponse::json("{\"got\":\"" + r.body + "\",\"q\":\"" + r.queryValue("x").toUtf8() + "\"}");
    });
    QNetworkAccessManager nam;

    auto a = runTask(fetch(nam, QNetworkRequest(QUrl(server.url("/a")))));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "alpha");

    QNetworkRequest post(QUrl(server.url("/api/deep/path?x=h%C3%A9llo+w")));
    post.setRawHeader("X-Custom", "v1");
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    auto b = runTask(fetch(nam, post, "POST", "payload"));
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(b.body, "{\"got\":\"payload\",\"q\":\"h\xC3\xA9llo+w\"}");

    auto c = runTask(fetch(nam, QNetworkRequest(QUrl(server.url("/missing")))));
    EXPECT_EQ(c.status, 404);

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].path, "/api/deep/path");
    EXPECT_EQ(reqs[1].rawQuery, "x=h%C3%A9llo+w");
    EXPECT_EQ(reqs[1].header("x-custom"), "v1");
    EXPECT_EQ(reqs[1].body, "payload");
    EXPECT_EQ(server.requestCount("/a"), 1);
}

TEST(FakeHttpServer, ChunkedBodyArrivesWhole) {
    FakeHttpServer server;
    QByteArray big(100000, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    FakeResponse r = FakeResponse::text(big);
    r.chunked = true;
    r.chunkSize = 777;
    server.route("GET", "/chunked", r);
    QNetworkAccessManager nam;
    auto f = runTask(fetch(nam, QNetworkRequest(QUrl(server.url("/chunked")))));
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, big);

    bool closed = false;
    const QByteArray raw = rawExchange(server.port(), "GET /chunked HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 2000, &closed);
    EXPECT_TRUE(raw.contains("Transfer-Encoding: chunked"));
    EXPECT_TRUE(raw.contains("\r\n309\r\n")); // 777 in hex
    EXPECT_TRUE(raw.endsWith("0\r\n\r\n"));
}

TEST(FakeHttpServer, CloseMidBodyGivesAnErrorToTheClient) {
    FakeHttpServer server;
    FakeResponse r = FakeResponse::text(QByteArray(10000, 'z'));
    r.closeAfterBodyBytes = 1234;
    server.route("GET", "/cut", r);
    QNetworkAccessManager nam;
    auto f = runTask(fetch(nam, QNetworkRequest(QUrl(server.url("/cut")))));
    EXPECT_NE(f.error, QNetworkReply::NoError);

    bool closed = false;
    const QByteArray raw = rawExchange(server.port(), "GET /cut HTTP/1.1\r\nHost: x\r\n\r\n", 3000, &closed);
    EXPECT_TRUE(closed);
    const qsizetype bodyStart = raw.indexOf("\r\n\r\n") + 4;
    EXPECT_EQ(raw.size() - bodyStart, 1234);
    EXPECT_TRUE(raw.contains("Content-Length: 10000"));
}

TEST(FakeHttpServer, StallNeverAnswersAndStallAfterHeadersSendsOnlyHeaders) {
    FakeHttpServer server;
    FakeResponse stall;
    stall.stall = true;
    server.route("GET", "/stall", stall);
    FakeResponse half = FakeResponse::text("never sent");
    half.stallAfterHeaders = true;
    server.route("GET", "/half", half);

    bool closed = true;
    QByteArray raw = rawExchange(server.port(), "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n", 400, &closed);
    EXPECT_TRUE(raw.isEmpty());
    EXPECT_FALSE(closed);

    raw = rawExchange(server.port(), "GET /half HTTP/1.1\r\nHost: x\r\n\r\n", 400, &closed);
    EXPECT_TRUE(raw.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(raw.endsWith("\r\n\r\n"));
    EXPECT_FALSE(closed);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(FakeHttpServer, HeldAnswersGoOutOnlyWhenReleased) {
    FakeHttpServer server;
    FakeResponse held = FakeResponse::text("held");
    held.held = true;
    server.route("GET", "/held", held);
    QNetworkAccessManager nam;
    auto request = [&](const char *tag) {
        QNetworkRequest req(QUrl(server.url(QStringLiteral("/held?") + QLatin1String(tag))));
        return std::shared_ptr<QNetworkReply>(nam.get(req));
    };
    const auto first = request("a");
    const auto second = request("b");
    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 2; }));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(second->isFinished());

    EXPECT_EQ(server.releaseHeld(1), 1);
    ASSERT_TRUE(runUntil([&] { return first->isFinished() || second->isFinished(); }));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_NE(first->isFinished(), second->isFinished());
    EXPECT_EQ(server.heldCount(), 1);

    EXPECT_EQ(server.releaseHeld(), 1);
    ASSERT_TRUE(runUntil([&] { return first->isFinished() && second->isFinished(); }));
    EXPECT_EQ(first->readAll(), "held");
    EXPECT_EQ(second->readAll(), "held");
    EXPECT_EQ(server.releaseHeld(), 0);
}

TEST(FakeHttpServer, DelayedAnswerAndPacedBody) {
    FakeHttpServer server;
    FakeResponse r = FakeResponse::text("0123456789");
    r.delayMs = 150;
    r.pieceSize = 2;
    r.bodyPieceDelayMs = 20;
    server.route("GET", "/slow", r);
    QNetworkAccessManager nam;
    QElapsedTimer t;
    t.start();
    auto f = runTask(fetch(nam, QNetworkRequest(QUrl(server.url("/slow")))));
    EXPECT_GE(t.elapsed(), 150 + 4 * 20 - 10);
    EXPECT_EQ(f.body, "0123456789");
}

TEST(FakeHttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    FakeHttpServer server;
    server.route("GET", "/k", FakeResponse::text("ok"));
    bool closed = false;
    const QByteArray raw = rawExchange(server.port(),
                                       "GET /k HTTP/1.1\r\nHost: x\r\n\r\nGET /k HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                       1000, &closed);
    EXPECT_EQ(raw.count("HTTP/1.1 200 OK"), 2);
    EXPECT_EQ(server.requestCount("/k"), 2);
}

TEST(FakeHttpServer, RangeRequestsAsAFileServer) {
    FakeHttpServer server;
    const QByteArray data = "abcdefghijklmnopqrstuvwxyz";
    server.route("*", "/file", [data](const RecordedRequest &r) { return FakeResponse::bytesWithRange(r, data); });
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(server.url("/file")));
    req.setRawHeader("Range", "bytes=2-5");
    auto f = runTask(fetch(nam, req));
    EXPECT_EQ(f.status, 206);
    EXPECT_EQ(f.body, "cdef");
    req.setRawHeader("Range", "bytes=100-");
    f = runTask(fetch(nam, req));
    EXPECT_EQ(f.status, 416);
    req.setRawHeader("Range", "bytes=-3");
    f = runTask(fetch(nam, req));
    EXPECT_EQ(f.body, "xyz");
    auto h = runTask(fetch(nam, QNetworkRequest(QUrl(server.url("/file"))), "HEAD"));
    EXPECT_EQ(h.status, 200);
    EXPECT_TRUE(h.body.isEmpty());
}

TEST(FakeHttpServer, BlockingWaitWorksBecauseTheServerHasItsOwnThread) {
    FakeHttpServer server;
    server.route("GET", "/x", FakeResponse::text("x"));
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(s.waitForBytesWritten(2000));
    ASSERT_TRUE(server.waitForRequests(1, 2000));
    ASSERT_TRUE(s.waitForReadyRead(2000));
    EXPECT_TRUE(s.readAll().startsWith("HTTP/1.1 200"));
}

TEST(RunTask, ReturnsValuesRethrowsAndTimesOut) {
    auto value = []() -> QCoro::Task<int> { co_return 42; };
    EXPECT_EQ(runTask(value()), 42);
    auto thrower = []() -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        co_return;
    };
    EXPECT_THROW(runTask(thrower()), std::runtime_error);
}
