/*
 * Drives the cast proxy end to end over loopback HTTP. A test sets up answers on a fake upstream
 * server, publishes an upstream address through the proxy, fetches the address it gets back with
 * an ordinary client playing the receiver, and checks both the answer and what the upstream was
 * asked. Routes for playlists go in before publishing, because publishing already reads a playlist
 * to learn its segment format. The parameterised tests run once with direct upstream traffic and
 * once through the client. The last test checks which of those two paths carries which request.
 */
#include "services/cast/cast_hls_proxy.h"
#include "services/cast/cast_proxy_urls.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

CastHlsProxyOptions loopbackOptions(bool direct = true) {
    CastHlsProxyOptions options;
    options.upstreamDirect = [direct] { return direct; };
    options.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    options.upstreamHeadTimeout = 5000ms;
    return options;
}

// Fills a body with a fixed letter sequence, so a shifted, missing or repeated piece shows up in a
// comparison. Index 0 gives 'a', 1 gives 'h', and 4 gives 28 % 26 = 2, so 'c'. As 7 and 26 share
// no factor, the sequence repeats only after 26 bytes.
QByteArray pattern(int size) {
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>('a' + (i * 7) % 26);
    return out;
}

// Every case runs with the streams fetched on the server's threads (direct
// traffic) and through the regular client (traffic the user's proxy takes).
struct Fixture : ::testing::TestWithParam<bool> {
    // GoogleTest builds a new fixture for each case, so routes, request counts and the proxy's
    // published addresses do not carry over. Members are destroyed in reverse order, which keeps
    // the upstream alive until the proxy is gone.
    FakeHttpServer upstream;
    CastHlsProxy proxy{loopbackOptions(GetParam())};
    std::shared_ptr<HttpClient> receiver = createPlatformHttpClient();

    // Publishes an address and returns the one the receiver should ask for. Forcing is the default
    // here, so tests of relaying need not care whether the proxy would have left the address
    // alone. A refusal is recorded as a failure and yields an empty string, and the test carries
    // on.
    QString publish(const QString &url, bool force = true, bool live = false,
                    std::optional<QString> hint = std::nullopt) {
        const auto published = runTask(proxy.startFor(url, hint, force, live));
        EXPECT_TRUE(published.has_value());
        return published.value_or(QString());
    }
    // Plays the receiver: sends one request and waits for the complete body. Tests that need the
    // head before the body has come call send on the client instead.
    HttpResult fetch(const QString &url, HttpHeaders headers = {}, QByteArray method = "GET") {
        HttpRequest request{method, QUrl(url), headers};
        request.options.timeout = 10s;
        return runTask(receiver->fetch(std::move(request)));
    }
    // The same address with its signature replaced.
    static QString withSignature(const QString &url, const QString &sig) {
        // Only the sig item is touched, so other items such as live=1 stay. An empty sig leaves
        // the address with no signature at all, which is a different case from a wrong one.
        QUrl u(url);
        QUrlQuery q(u);
        q.removeAllQueryItems(QStringLiteral("sig"));
        if (!sig.isEmpty())
            q.addQueryItem(QStringLiteral("sig"), sig);
        u.setQuery(q);
        return u.toString();
    }
};

} // namespace

// Bool() yields false and true, and the name generator turns them into readable suffixes, as in
// Upstream/Fixture.RangesPassThrough/Direct.
INSTANTIATE_TEST_SUITE_P(Upstream, Fixture, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Direct" : "Client"; });

TEST_P(Fixture, PublishingRules) {
    // With no forcing, an address another device can reach is returned as it is and the server is
    // not even started. The isRunning check has to come before the first publish below, which
    // starts it.
    EXPECT_EQ(runTask(proxy.startFor(QStringLiteral("http://192.168.1.20/movie.mp4"))),
              QStringLiteral("http://192.168.1.20/movie.mp4"));
    EXPECT_FALSE(proxy.isRunning());
    EXPECT_FALSE(runTask(proxy.startFor(QStringLiteral("rtsp://x/y"))).has_value());

    // Forcing is off, yet the address is still proxied: the upstream sits on loopback, which a
    // receiver on another device could not reach.
    const QString loop = publish(upstream.url(QStringLiteral("/movie.mp4")), false);
    EXPECT_TRUE(loop.startsWith(QStringLiteral("http://127.0.0.1:%1/u/").arg(proxy.port()))) << loop.toStdString();
    EXPECT_TRUE(loop.contains(QStringLiteral("/v.mp4?sig=")));
    // A plain file has no segments, so no format is reported. This is checked before a stream or
    // playlist is published, since the value describes the latest one.
    EXPECT_FALSE(proxy.hlsSegmentFormat());
    // An address the proxy handed out comes back unchanged.
    EXPECT_EQ(publish(loop, false), loop);

    // A live transport stream is published as a wrapper playlist under /ts/ rather than as a plain
    // /u/ address, and its format is known without reading anything from the upstream.
    const QString ts = publish(upstream.url(QStringLiteral("/live/1.ts")), false, true);
    EXPECT_TRUE(ts.contains(QStringLiteral("/ts/")) && ts.contains(QStringLiteral("/playlist.m3u8?live=1&sig=")));
    EXPECT_EQ(proxy.hlsSegmentFormat(), QStringLiteral("ts"));

    // The EXT-X-MAP tag names an initialisation segment, which marks fragmented MP4; the second
    // list has only a .ts segment. The fmp4 list is published between two ts results, so neither
    // change can be a value left over from before.
    upstream.route("GET", QStringLiteral("/f/index.m3u8"),
                   FakeResponse::text("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\nseg1.m4s\n", 200, "application/vnd.apple.mpegurl"));
    upstream.route("GET", QStringLiteral("/t/index.m3u8"), FakeResponse::text("#EXTM3U\n#EXTINF:4,\nseg1.ts\n"));
    publish(upstream.url(QStringLiteral("/f/index.m3u8")));
    EXPECT_EQ(proxy.hlsSegmentFormat(), QStringLiteral("fmp4"));
    publish(upstream.url(QStringLiteral("/t/index.m3u8")));
    EXPECT_EQ(proxy.hlsSegmentFormat(), QStringLiteral("ts"));
    // No route exists for this playlist, so its contents cannot tell the format. Publishing still
    // succeeds and ts is reported.
    publish(upstream.url(QStringLiteral("/missing.m3u8")));
    EXPECT_EQ(proxy.hlsSegmentFormat(), QStringLiteral("ts"));
}

TEST_P(Fixture, NoLanAddressPublishesNothing) {
    CastHlsProxyOptions options;
    // An empty optional stands for a machine without a LAN address. There is then nothing to build
    // a reachable address from, so startFor gives no value and the server stays down.
    options.lanAddress = [] { return std::optional<QString>(); };
    CastHlsProxy offline(options);
    EXPECT_FALSE(runTask(offline.startFor(QStringLiteral("http://127.0.0.1/a.mp4"))).has_value());
    EXPECT_FALSE(offline.isRunning());
}

TEST_P(Fixture, RangesPassThrough) {
    const QByteArray data = pattern(5000);
    // The route takes any method because the HEAD request at the end must reach it too. The lambda
    // holds its own copy of the data for as long as the route exists.
    upstream.route("*", QStringLiteral("/movie.mp4"),
                   [data](const RecordedRequest &req) { return FakeResponse::bytesWithRange(req, data, "video/mp4"); });
    const QString url = publish(upstream.url(QStringLiteral("/movie.mp4")));

    const HttpResult whole = fetch(url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    EXPECT_EQ(whole.headers.valueOr("content-type"), "video/mp4");
    EXPECT_EQ(whole.headers.valueOr("accept-ranges"), "bytes");
    EXPECT_EQ(whole.contentLength, 5000);

    // An open-ended range from byte 100 of 5000 covers bytes 100 to 4999, so 4900 bytes come back.
    const HttpResult part = fetch(url, HttpHeaders{{"Range", "bytes=100-"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, data.mid(100));
    EXPECT_EQ(part.headers.valueOr("content-range"), "bytes 100-4999/5000");
    EXPECT_EQ(part.headers.valueOr("accept-ranges"), "bytes");
    // The forwarded request is inspected here, before the HEAD below becomes the last one recorded
    // for this path.
    EXPECT_EQ(upstream.lastRequest(QStringLiteral("/movie.mp4"))->header("range"), "bytes=100-");
    EXPECT_TRUE(upstream.lastRequest(QStringLiteral("/movie.mp4"))->header("user-agent").contains("Android"));

    const HttpResult head = fetch(url, {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.valueOr("content-length"), "5000");
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_P(Fixture, UpstreamIgnoringRangeIsPassedWhole) {
    const QByteArray data = pattern(3000);
    upstream.route("GET", QStringLiteral("/plain.mp4"), FakeResponse::text(data, 200, "video/mp4"));
    // The upstream answers a range request with the full 3000 bytes and status 200. The proxy must
    // not cut the body or add Content-Range, or the receiver would place byte 0 at offset 1000.
    const HttpResult res = fetch(publish(upstream.url(QStringLiteral("/plain.mp4"))), HttpHeaders{{"Range", "bytes=1000-"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, data);
    EXPECT_FALSE(res.headers.contains("content-range"));
}

TEST_P(Fixture, RefusedRequestsNeverReachUpstream) {
    // This route would answer 200 if a request got through, so a refusal below can only come from
    // the proxy, and the request count at the end confirms it. Publishing the .mp4 addresses does
    // not contact the upstream either.
    upstream.route("*", QStringLiteral("/movie.mp4"), FakeResponse::text("x"));
    const QString url = publish(upstream.url(QStringLiteral("/movie.mp4")));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    EXPECT_EQ(fetch(withSignature(url, QString())).status, 403);
    EXPECT_EQ(fetch(withSignature(url, QStringLiteral("AAAA"))).status, 403);
    // An address signed for another upstream does not open this one.
    const QString other = publish(upstream.url(QStringLiteral("/other.mp4")));
    const QString stolenSig = QUrlQuery(QUrl(other)).queryItemValue(QStringLiteral("sig"));
    EXPECT_EQ(fetch(withSignature(url, stolenSig)).status, 403);
    // The old form, the upstream address in base64, opens nothing.
    const QString encoded = QString::fromLatin1(
        upstream.url(QStringLiteral("/movie.mp4")).toUtf8().toBase64(QByteArray::Base64UrlEncoding));
    // The form of the path is judged before the signature: this request has no sig and gets 400,
    // while a well-formed path with a bad or absent sig gets 403.
    EXPECT_EQ(fetch(base + QStringLiteral("/u/") + encoded + QStringLiteral("/v.mp4")).status, 400);
    EXPECT_FALSE(url.contains(encoded));
    // A well-formed id that was never handed out.
    const QString unknown = newProxiedId();
    // The signature is computed the regular way but with a key made up here. Since both path and
    // signature have the right form, the answer is 403 rather than 400.
    EXPECT_EQ(fetch(base + QStringLiteral("/u/") + unknown + QStringLiteral("/v.mp4?sig=") +
                    signProxiedPath(QByteArray(32, 'k'), QStringLiteral("u"), unknown))
                  .status,
              403);
    EXPECT_EQ(fetch(base + QStringLiteral("/u/%%%/v.mp4?sig=x")).status, 400);
    EXPECT_EQ(fetch(base + QStringLiteral("/favicon.ico")).status, 400);
    EXPECT_EQ(fetch(base + QStringLiteral("/ts/garbage/playlist.m3u8")).status, 400);
    // The address itself is valid here, so only the method can be the reason for the refusal.
    EXPECT_EQ(fetch(url, {}, "POST").status, 405);
    EXPECT_EQ(fetch(url, {}, "DELETE").status, 405);
    EXPECT_EQ(upstream.requestCount(), 0);
}

TEST_P(Fixture, StopRotatesTheKey) {
    upstream.route("GET", QStringLiteral("/movie.mp4"), FakeResponse::text("x"));
    const QString first = publish(upstream.url(QStringLiteral("/movie.mp4")));
    // Stopping ends the validity of signatures given out so far. Publishing the same upstream
    // address again starts the server anew and has to give a different signature.
    runTask(proxy.stop());
    EXPECT_FALSE(proxy.isRunning());
    const QString second = publish(upstream.url(QStringLiteral("/movie.mp4")));
    const QString oldSig = QUrlQuery(QUrl(first)).queryItemValue(QStringLiteral("sig"));
    EXPECT_NE(QUrlQuery(QUrl(second)).queryItemValue(QStringLiteral("sig")), oldSig);
    EXPECT_EQ(fetch(withSignature(second, oldSig)).status, 403);
    EXPECT_EQ(fetch(second).status, 200);
    // Only the fetch with the new signature reached the upstream; neither publishing nor the 403
    // counts.
    EXPECT_EQ(upstream.requestCount(), 1);
}

TEST_P(Fixture, CorsOnlyForReceiverOrigins) {
    const QString url = publish(upstream.url(QStringLiteral("/movie.mp4")));
    // A preflight is answered by the proxy with 204 and no body. The allowed origin is echoed
    // back, and the answer may be cached for 86400 seconds, one day.
    const HttpResult cast = fetch(url, HttpHeaders{{"Origin", "https://www.gstatic.com"}}, "OPTIONS");
    EXPECT_EQ(cast.status, 204);
    EXPECT_EQ(cast.headers.valueOr("access-control-allow-origin"), "https://www.gstatic.com");
    EXPECT_EQ(cast.headers.valueOr("access-control-allow-methods"), "GET, HEAD, OPTIONS");
    EXPECT_TRUE(cast.headers.valueOr("access-control-expose-headers").contains("Content-Range"));
    EXPECT_EQ(cast.headers.valueOr("access-control-max-age"), "86400");
    // An origin that is not a receiver's gets the same 204, only without the allow header, which
    // is what makes a browser withhold the response from the page. The refused POST must leave the
    // header out as well.
    const HttpResult page = fetch(url, HttpHeaders{{"Origin", "https://evil.example"}}, "OPTIONS");
    EXPECT_EQ(page.status, 204);
    EXPECT_FALSE(page.headers.contains("access-control-allow-origin"));
    EXPECT_FALSE(fetch(url, HttpHeaders{{"Origin", "https://evil.example"}}, "POST").headers.contains("access-control-allow-origin"));
}

TEST_P(Fixture, UpstreamFailuresAnswer502) {
    // Listening briefly and closing again yields a port that was free a moment ago, so connecting
    // to it should be refused. The number is read before close() because a server that is not
    // listening reports port 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    EXPECT_EQ(fetch(publish(QStringLiteral("http://127.0.0.1:%1/gone.mp4").arg(deadPort))).status, 502);
    // A playlist past the cap is refused rather than held in memory.
    QByteArray big = "#EXTM3U\n";
    // With the 8-byte first line this makes 9437192 bytes, just over 9 MiB. Publishing, which
    // peeks at the playlist, still succeeds; the 502 comes when the receiver asks for it.
    big.append(QByteArray(9 * 1024 * 1024, '#'));
    upstream.route("GET", QStringLiteral("/big.m3u8"), FakeResponse::text(big, 200, "application/vnd.apple.mpegurl"));
    EXPECT_EQ(fetch(publish(upstream.url(QStringLiteral("/big.m3u8")))).status, 502);
}

TEST_P(Fixture, StopWhileWaitingAnswers503) {
    FakeResponse held = FakeResponse::text("late");
    held.held = true;
    upstream.route("GET", QStringLiteral("/slow.mp4"), held);
    const QString url = publish(upstream.url(QStringLiteral("/slow.mp4")));
    HttpRequest request = HttpRequest::get(QUrl(url));
    request.options.timeout = 10s;
    std::optional<int> status;
    // The captures live in the lambda object, not in the coroutine frame, so the lambda is kept in
    // a named variable that outlasts the request. Calling it starts the request at once, without
    // blocking the test.
    auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<HttpResult> fetching = receiver->fetch(std::move(request));
        const HttpResult r = co_await fetching;
        status = r.status;
    };
    auto task = run();
    // Stopping makes sense only once the upstream holds the request; any earlier and the test
    // would meet a request that had not yet been passed on.
    ASSERT_TRUE(runUntil([&] { return upstream.heldCount() == 1; }));
    runTask(proxy.stop());
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 503);
    upstream.releaseHeld();
}

TEST_P(Fixture, SlowUpstreamStreamsAsItArrives) {
    FakeResponse slow = FakeResponse::text(pattern(4096), 200, "video/mp4");
    // The upstream declares 4096 bytes and then sends none. A proxy that collected the body before
    // answering would never let send return a head here. The final stop ends the response that is
    // still open.
    slow.stallAfterHeaders = true;
    upstream.route("GET", QStringLiteral("/slow.mp4"), slow);
    const QString url = publish(upstream.url(QStringLiteral("/slow.mp4")));
    // The receiver gets the head while the upstream body has not come.
    HttpRequest request = HttpRequest::get(QUrl(url));
    const HttpResponse response = runTask(receiver->send(std::move(request)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.contentLength, 4096);
    runTask(proxy.stop());
}

TEST_P(Fixture, PlaylistsAreRewrittenAndSegmentsTyped) {
    // The source mixes in what real playlists may contain: CRLF line ends, an attribute name in
    // lower case and a segment path that climbs a directory. From /a/b/index.m3u8, ../seg1.ts
    // resolves to /a/seg1.ts.
    const QByteArray source = "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,uri=\"key.bin\"\r\n#EXTINF:4,\r\n../seg1.ts\r\n";
    upstream.route("*", QStringLiteral("/a/b/index.m3u8"), FakeResponse::text(source, 200, "application/vnd.apple.mpegurl"));
    upstream.route("GET", QStringLiteral("/a/seg1.ts"), FakeResponse::text("TSDATA", 200, "application/octet-stream"));
    upstream.route("GET", QStringLiteral("/a/b/key.bin"), FakeResponse::text("KEY", 200, "application/octet-stream"));
    const QString url = publish(upstream.url(QStringLiteral("/a/b/index.m3u8")));
    const HttpResult playlist = fetch(url);
    EXPECT_EQ(playlist.status, 200);
    EXPECT_EQ(playlist.headers.valueOr("content-type"), "application/vnd.apple.mpegurl");
    const QStringList lines = QString::fromUtf8(playlist.body).split(QLatin1Char('\n'));
    // Four lines, each with a line end, split into five parts, the last one empty.
    ASSERT_EQ(lines.size(), 5) << playlist.body.toStdString();
    const QString prefix = QStringLiteral("http://127.0.0.1:%1/u/").arg(proxy.port());
    EXPECT_TRUE(lines[3].startsWith(prefix) && lines[3].contains(QStringLiteral("/seg.ts?sig="))) << lines[3].toStdString();
    const HttpResult segment = fetch(lines[3]);
    EXPECT_EQ(segment.body, "TSDATA");
    // The upstream called the segment application/octet-stream; the proxy gives the type that fits
    // its .ts name.
    EXPECT_EQ(segment.headers.valueOr("content-type"), "video/mp2t");
    // The search is case-sensitive, so it relies on the rewritten tag spelling URI in upper case.
    // Adding 5 skips URI=" and the length leaves out the closing quote, which must be the last
    // character of the line, with no CR behind it.
    const int k = lines[1].indexOf(QLatin1String("URI=\"")) + 5;
    EXPECT_EQ(fetch(lines[1].mid(k, lines[1].size() - k - 1)).body, "KEY");

    // HEAD of a playlist gives the upstream's length, before rewriting.
    const HttpResult head = fetch(url, {}, "HEAD");
    EXPECT_EQ(head.headers.valueOr("content-length").toInt(), source.size());
    EXPECT_TRUE(head.body.isEmpty());
}

// The item comes from 127.0.0.2, which this test takes for another machine;
// 127.0.0.1 stands for this one.
TEST_P(Fixture, AddressesOfThisMachineAreNeverRelayedForARemoteItem) {
    FakeHttpServer remote(QStringLiteral("127.0.0.2"));
    FakeHttpServer local;
    local.route("*", QStringLiteral("/secret.txt"),
                FakeResponse::text("TOP-SECRET", 200, "application/octet-stream"));
    const QString secret = local.url(QStringLiteral("/secret.txt"));
    // The same server by name, so the check has to work on what a host resolves to and not just on
    // literal addresses.
    const QString secretByName = QStringLiteral("http://localhost:%1/secret.txt").arg(local.port());
    // Split by newline, the entries land on fixed indexes used below: the key on 1, the address by
    // number on 3, by name on 5, the redirecting segment on 7 and the ordinary one on 9.
    const QByteArray list = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + secret.toUtf8() +
                            "\"\n#EXTINF:4,\n" + secret.toUtf8() + "\n#EXTINF:4,\n" + secretByName.toUtf8() +
                            "\n#EXTINF:4,\n/hop.ts\n#EXTINF:4,\nseg.ts\n";
    remote.route("GET", QStringLiteral("/index.m3u8"),
                 FakeResponse::text(list, 200, "application/vnd.apple.mpegurl"));
    remote.route("GET", QStringLiteral("/seg.ts"), FakeResponse::text("SEG", 200, "video/mp2t"));
    remote.route("*", QStringLiteral("/hop.ts"),
                 FakeResponse::withStatus(302).header("Location", secret.toUtf8()));
    remote.route("*", QStringLiteral("/own.mp4"),
                 FakeResponse::withStatus(302).header("Location", secret.toUtf8()));
    remote.route("*", QStringLiteral("/moved.mp4"),
                 FakeResponse::withStatus(302).header("Location", "/seg.ts"));

    CastHlsProxyOptions options = loopbackOptions(GetParam());
    options.isLocalAddress = [](const QHostAddress &a) {
        return a.isEqual(QHostAddress(QStringLiteral("127.0.0.1")));
    };
    CastHlsProxy guarded(options);
    const auto published = runTask(guarded.startFor(remote.url(QStringLiteral("/index.m3u8")), {}, true));
    ASSERT_TRUE(published);
    const HttpResult playlist = fetch(*published);
    ASSERT_EQ(playlist.status, 200);
    const QStringList lines = QString::fromUtf8(playlist.body).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 10) << playlist.body.toStdString();
    const QString prefix = QStringLiteral("http://127.0.0.1:%1/u/").arg(guarded.port());
    // The key and the segments on this machine are not handed out through
    // the proxy; the receiver would ask its own loopback for them.
    EXPECT_EQ(lines[1], QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"") + secret + QLatin1Char('"'));
    EXPECT_EQ(lines[3], secret);
    EXPECT_EQ(lines[5], secretByName);
    // A segment of the item's host that redirects here is refused.
    ASSERT_TRUE(lines[7].startsWith(prefix)) << lines[7].toStdString();
    const HttpResult hop = fetch(lines[7]);
    EXPECT_EQ(hop.status, 403);
    EXPECT_NE(hop.body, "TOP-SECRET");
    ASSERT_TRUE(lines[9].startsWith(prefix)) << lines[9].toStdString();
    EXPECT_EQ(fetch(lines[9]).body, "SEG");
    // So is the item itself redirecting here; a redirect within its origin is followed.
    const auto own = runTask(guarded.startFor(remote.url(QStringLiteral("/own.mp4")), {}, true));
    ASSERT_TRUE(own);
    EXPECT_EQ(fetch(*own).status, 403);
    const auto moved = runTask(guarded.startFor(remote.url(QStringLiteral("/moved.mp4")), {}, true));
    ASSERT_TRUE(moved);
    EXPECT_EQ(fetch(*moved).body, "SEG");
    // Neither the rewriting nor the redirects made the proxy contact the local server. This must
    // be checked before the part below, which does fetch from it.
    EXPECT_EQ(local.requestCount(), 0);

    // An item on this machine may name this machine's addresses.
    local.route("GET", QStringLiteral("/local.m3u8"),
                FakeResponse::text("#EXTM3U\n#EXTINF:4,\n" + secretByName.toUtf8() + "\n", 200,
                                   "application/vnd.apple.mpegurl"));
    const auto mine = runTask(guarded.startFor(local.url(QStringLiteral("/local.m3u8")), {}, true));
    ASSERT_TRUE(mine);
    const QStringList localLines = QString::fromUtf8(fetch(*mine).body).split(QLatin1Char('\n'));
    ASSERT_GE(localLines.size(), 3);
    ASSERT_TRUE(localLines[2].startsWith(prefix)) << localLines[2].toStdString();
    EXPECT_EQ(fetch(localLines[2]).body, "TOP-SECRET");
    runTask(guarded.stop());
}

TEST_P(Fixture, LivePathsAreSniffed) {
    const QByteArray media = pattern(2000);
    upstream.route("GET", QStringLiteral("/live/u/p/1"), FakeResponse::text(media, 200, "video/mp2t"));
    QByteArray list = "#EXTM3U\n#EXTINF:4,\nseg.ts\n";
    // The list grows to 2097178 bytes, 26 of them real playlist lines and the rest one long
    // comment.
    list.append(QByteArray(2 * 1024 * 1024, '#'));
    FakeResponse pieces = FakeResponse::text(list, 200, "text/plain");
    pieces.pieceSize = 65536;
    upstream.route("GET", QStringLiteral("/live/u/p/2"), pieces);
    EXPECT_EQ(fetch(publish(upstream.url(QStringLiteral("/live/u/p/1")))).body, media);
    // Neither the path nor the text/plain type says playlist, so the proxy has to recognise it
    // from its first bytes. An unending stream could look the same, so reading stops early: at
    // least 512 KiB come back, but less than the full list.
    const HttpResult rewritten = fetch(publish(upstream.url(QStringLiteral("/live/u/p/2"))));
    EXPECT_EQ(rewritten.headers.valueOr("content-type"), "application/vnd.apple.mpegurl");
    EXPECT_TRUE(rewritten.body.startsWith("#EXTM3U\n#EXTINF:4,\nhttp://127.0.0.1:"));
    EXPECT_GE(rewritten.body.size(), 524288);
    EXPECT_LT(rewritten.body.size(), list.size());
}

TEST_P(Fixture, TsWrapperPlaylist) {
    upstream.route("GET", QStringLiteral("/live/1.ts"), FakeResponse::text("TS", 200, "application/octet-stream"));
    const QString url = publish(upstream.url(QStringLiteral("/live/1.ts")), false, true);
    const HttpResult list = fetch(url);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.headers.valueOr("content-type"), "application/vnd.apple.mpegurl");
    const QStringList lines = QString::fromUtf8(list.body).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 6);
    // The wrapper presents the endless stream as one segment of 10800 seconds, three hours, and
    // the next line is the proxied address of the stream itself.
    EXPECT_EQ(lines[4], QStringLiteral("#EXTINF:10800.0,"));
    EXPECT_EQ(fetch(lines[5]).body, "TS");
    const HttpResult head = fetch(url, {}, "HEAD");
    // The wrapper is made by the proxy, so here HEAD reports the length of the generated list,
    // unlike a relayed playlist, where it reports the upstream's.
    EXPECT_EQ(head.headers.valueOr("content-length").toInt(), list.body.size());
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_P(Fixture, ContentTypeProbe) {
    // Only HEAD is routed, so the probe has to use that method. Parameters after the semicolon and
    // the space before it are dropped from the result.
    upstream.route("HEAD", QStringLiteral("/a"), FakeResponse::text("", 200, "video/x-matroska ; codecs=x"));
    upstream.route("HEAD", QStringLiteral("/b"), FakeResponse::withStatus(404));
    EXPECT_EQ(runTask(probeHttpContentType(upstream.url(QStringLiteral("/a")))), QStringLiteral("video/x-matroska"));
    EXPECT_TRUE(upstream.lastRequest(QStringLiteral("/a"))->header("user-agent").contains("CrKey"));
    EXPECT_FALSE(runTask(probeHttpContentType(upstream.url(QStringLiteral("/b")))).has_value());
    // A failed connection gives no value, just as the 404 above does.
    EXPECT_FALSE(runTask(probeHttpContentType(QStringLiteral("http://127.0.0.1:1/x"))).has_value());
}

TEST_P(Fixture, BodiesOfEveryFramingArriveWhole) {
    // The body is 716800 bytes, which neither 5000 nor 3000 divides, so both the chunked and the
    // piecewise answer end on a shorter part.
    const QByteArray data = pattern(700 * 1024);
    FakeResponse chunked = FakeResponse::text(data, 200, "video/mp4");
    chunked.chunked = true;
    chunked.chunkSize = 5000;
    FakeResponse unsized = FakeResponse::text(data, 200, "video/mp4");
    // Without a length or chunking, the end of the connection is the only sign that the body is
    // complete, so the two flags belong together.
    unsized.omitContentLength = true;
    unsized.closeConnection = true;
    FakeResponse pieces = FakeResponse::text(data, 200, "video/mp4");
    pieces.pieceSize = 3000;
    upstream.route("GET", QStringLiteral("/chunked.mp4"), chunked);
    upstream.route("GET", QStringLiteral("/unsized.mp4"), unsized);
    upstream.route("GET", QStringLiteral("/pieces.mp4"), pieces);
    upstream.route("GET", QStringLiteral("/empty.mp4"), FakeResponse::text("", 200, "video/mp4"));
    upstream.route("GET", QStringLiteral("/missing.mp4"), FakeResponse::text("gone", 404, "text/plain"));
    struct Case {
        const char *path;
        int status;
        QByteArray body;
    } cases[] = {
        {"/chunked.mp4", 200, data}, {"/unsized.mp4", 200, data}, {"/pieces.mp4", 200, data},
        {"/empty.mp4", 200, {}},      {"/missing.mp4", 404, "gone"},
    };
    for (const Case &c : cases) {
        const HttpResult res = fetch(publish(upstream.url(QString::fromLatin1(c.path))));
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.body.size(), c.body.size()) << c.path;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two bodies of 700 KiB; the
        // size check before it gives the useful number.
        EXPECT_TRUE(res.body == c.body) << c.path;
    }
}

TEST_P(Fixture, UpstreamEndingShortCutsTheResponse) {
    FakeResponse cut = FakeResponse::text(pattern(400 * 1024), 200, "video/mp4");
    cut.closeAfterBodyBytes = 100 * 1024;
    upstream.route("GET", QStringLiteral("/cut.mp4"), cut);
    const QUrl url(publish(upstream.url(QStringLiteral("/cut.mp4"))));
    // Read raw: the answer keeps the declared length and the connection
    // closes short of it, so no receiver takes it as whole.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    ASSERT_TRUE(runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // A request written by hand needs the path and query in their percent-encoded form. The wait
    // below ends only when the socket disconnects.
    socket.write("GET " + url.path(QUrl::FullyEncoded).toLatin1() + "?" + url.query(QUrl::FullyEncoded).toLatin1() +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(runUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    // The regular client may see the break before it hands over the head.
    if (!GetParam() && answer.startsWith("HTTP/1.1 502"))
        return;
    EXPECT_TRUE(answer.left(split).contains("Content-Length: 409600")) << answer.left(split).toStdString();
    // The 4 is the blank line that ends the head. What remains is the 102400 bytes the upstream
    // sent out of the 409600 declared.
    EXPECT_EQ(answer.size() - split - 4, 100 * 1024);
}

namespace {

// The regular client with a count of the requests it was given.
class CountingClient final : public HttpClient {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        paths.append(request.url.path());
        return inner->send(std::move(request));
    }
    std::shared_ptr<HttpClient> inner = createPlatformHttpClient();
    QStringList paths;
};

} // namespace

// Not a parameterised test, since it goes through both settings itself and expects a different
// list of paths for each.
TEST(CastProxyRoute, ProxiedTrafficTakesTheGivenClient) {
    FakeHttpServer upstream;
    const QByteArray media = pattern(300 * 1024);
    upstream.route("GET", QStringLiteral("/movie.mp4"), FakeResponse::text(media, 200, "video/mp4"));
    upstream.route("GET", QStringLiteral("/index.m3u8"),
                   FakeResponse::text("#EXTM3U\n#EXTINF:4,\nseg.ts\n", 200, "application/vnd.apple.mpegurl"));
    // Direct traffic reads plain streams itself; playlists, and everything
    // when a proxy is on, go through the client.
    struct Case {
        bool direct;
        QStringList viaClient;
    } cases[] = {
        {true, {QStringLiteral("/index.m3u8"), QStringLiteral("/index.m3u8")}},
        {false,
         {QStringLiteral("/movie.mp4"), QStringLiteral("/index.m3u8"), QStringLiteral("/index.m3u8")}},
    };
    for (const Case &c : cases) {
        // A new client for each case starts with an empty list. The receiver below is a separate
        // client, so its own requests to the proxy are not recorded among the upstream ones.
        auto client = std::make_shared<CountingClient>();
        CastHlsProxyOptions options = loopbackOptions(c.direct);
        options.upstreamClient = [client] { return client; };
        CastHlsProxy proxy(options);
        std::shared_ptr<HttpClient> receiver = createPlatformHttpClient();
        const auto movie = runTask(proxy.startFor(upstream.url(QStringLiteral("/movie.mp4")), {}, true));
        ASSERT_TRUE(movie);
        EXPECT_EQ(runTask(receiver->get(QUrl(*movie))).body, media);
        // Publishing the playlist peeks at it, serving it reads it.
        const auto list = runTask(proxy.startFor(upstream.url(QStringLiteral("/index.m3u8")), {}, true));
        ASSERT_TRUE(list);
        EXPECT_TRUE(runTask(receiver->get(QUrl(*list))).body.startsWith("#EXTM3U"));
        // Publishing the movie reads nothing, so it appears once at most, from serving. The direct
        // case thus expects two entries, both for the playlist, and the other case three.
        EXPECT_EQ(client->paths, c.viaClient) << c.direct;
        runTask(proxy.stop());
    }
}
