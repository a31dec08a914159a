// The DASH manifest probe against a loopback server.
#include "services/network/app_http_client.h"
#include "services/playback/drm_kind.h"
#include "services/playback/drm_manifest_probe.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Carries both a scheme UUID and a pssh element; the clear manifest below has neither, so
// protection is what separates the two outcomes.
const QByteArray kWidevineMpd =
    R"(<?xml version="1.0"?><MPD xmlns:cenc="urn:mpeg:cenc:2013"><Period><AdaptationSet>)"
    R"(<ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"><cenc:pssh>AAAAQ3Bzc2g=</cenc:pssh>)"
    R"(</ContentProtection></AdaptationSet></Period></MPD>)";
const QByteArray kClearMpd = R"(<?xml version="1.0"?><MPD><Period><AdaptationSet mimeType="video/mp4"/></Period></MPD>)";

// The outcome of one probe: "refused", "passed" or the failure's text.
QString probe(const std::shared_ptr<HttpClient> &http, const QString &url, StringMap headers = {}) {
    // The coroutine takes its arguments by value and captures nothing, so its frame owns what it
    // uses across each suspension.
    auto run = [](std::shared_ptr<HttpClient> client, QString u, StringMap h) -> QCoro::Task<QString> {
        DrmManifestProbe p(std::move(client));
        try {
            auto probing = p.throwIfProtected(u, std::move(h));
            co_await probing;
        } catch (const UnsupportedDrmException &e) {
            // The refusal must name the address that was asked for, so a different one gives a
            // text that matches no expectation.
            co_return e.url() == u ? QStringLiteral("refused") : QStringLiteral("refused other url");
        }
        co_return QStringLiteral("passed");
    };
    return runTask(run(http, url, std::move(headers)), 30s);
}

// A transport stream that never ends: 188-byte packets, a few per 50 ms.
FakeResponse endlessTransportStream(const QByteArray &contentType) {
    // One packet of zeros behind the sync byte 0x47, which is what marks the body as a transport
    // stream when no type is sent.
    QByteArray packet(188, '\0');
    packet[0] = 0x47;
    FakeResponse r;
    // Four packets go out at a time, so 40000 packets make 10000 pieces; at 50 ms each the pacing
    // alone takes about 500 s.
    r.body = packet.repeated(40000);
    r.pieceSize = 188 * 4;
    r.bodyPieceDelayMs = 50;
    // Without a length the headers do not show how large the body is.
    r.omitContentLength = true;
    // An empty type leaves the header out altogether, so the bytes are the sole clue.
    if (!contentType.isEmpty())
        r.header("Content-Type", contentType);
    return r;
}

} // namespace

TEST(DrmManifestProbe, RefusesProtectedDashAndLetsTheRestPlay) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/live/widevine.mpd"),
                 FakeResponse::text(kWidevineMpd, 200, "application/dash+xml"));
    server.route("GET", QStringLiteral("/live/clear.mpd"), FakeResponse::text(kClearMpd, 200, "application/dash+xml"));
    // The body is the protected manifest, but a 403 answer is not judged by its content.
    server.route("GET", QStringLiteral("/live/forbidden.mpd"), FakeResponse::text(kWidevineMpd, 403));
    server.route("GET", QStringLiteral("/live/widevine.m3u8"), FakeResponse::text(kWidevineMpd, 200));
    // A manifest far longer than the prefix the probe reads.
    server.route("GET", QStringLiteral("/live/long.mpd"),
                 FakeResponse::text(QByteArray(2 * 1024 * 1024, ' ') + kWidevineMpd, 200, "application/dash+xml"));
    const auto http = runTask(createAppHttpClient());

    // Goes in with one real header and one internal hint, to see which of them reaches the server.
    EXPECT_EQ(probe(http, server.url(QStringLiteral("/live/widevine.mpd")),
                    {{"Referer", "https://portal.test/"}, {"X-Kivo-Drm", "widevine"}}),
              QStringLiteral("refused"));
    const auto sent = server.lastRequest(QStringLiteral("/live/widevine.mpd"));
    // Stops here if no request was recorded, because the lines below dereference it.
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->header("Referer"), QByteArray("https://portal.test/"));
    EXPECT_FALSE(sent->hasHeader("X-Kivo-Drm"));

    EXPECT_EQ(probe(http, server.url(QStringLiteral("/live/clear.mpd"))), QStringLiteral("passed"));
    EXPECT_EQ(probe(http, server.url(QStringLiteral("/live/forbidden.mpd"))), QStringLiteral("passed"));
    // The protected element comes after 2 MiB of spaces, so it goes unseen and the stream is let
    // through.
    EXPECT_EQ(probe(http, server.url(QStringLiteral("/live/long.mpd"))), QStringLiteral("passed"));
    // Not a DASH address: nothing is fetched.
    EXPECT_EQ(probe(http, server.url(QStringLiteral("/live/widevine.m3u8"))), QStringLiteral("passed"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/live/widevine.m3u8")), 0);
    // A failed connection says nothing about protection, so the probe stays quiet and leaves the
    // error to the player.
    EXPECT_EQ(probe(http, QStringLiteral("http://127.0.0.1:1/live/gone.mpd")), QStringLiteral("passed"));
    // Ends in .mpd but is not an HTTP address; this too must pass without an exception.
    EXPECT_EQ(probe(http, QStringLiteral("rtmp://127.0.0.1/live/a.mpd")), QStringLiteral("passed"));
}

TEST(DrmManifestProbe, LeavesATransportStreamAtOnce) {
    FakeHttpServer server;
    // Each body would take well over ten minutes to arrive.
    server.route("GET", QStringLiteral("/play/dash/typed"), endlessTransportStream("video/mp2t"));
    // The "/dash/" segment makes the address look like DASH, without which the probe would not
    // fetch it.
    server.route("GET", QStringLiteral("/play/dash/untyped"), endlessTransportStream({}));
    const auto http = runTask(createAppHttpClient());
    EXPECT_EQ(probe(http, server.url(QStringLiteral("/play/dash/typed"))), QStringLiteral("passed"));
    EXPECT_EQ(probe(http, server.url(QStringLiteral("/play/dash/untyped"))), QStringLiteral("passed"));
    // One request each shows that "passed" came from giving up on the body, not from skipping the
    // address.
    EXPECT_EQ(server.requestCount(QStringLiteral("/play/dash/typed")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/play/dash/untyped")), 1);
}
