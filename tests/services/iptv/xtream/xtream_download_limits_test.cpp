#include "core/errors.h"
#include "services/iptv/xtream/xtream_catalog_ingest.h"
#include "services/network/bounded_http_client.h"
#include "services/network/network_error.h"
#include "services/network/platform_http_client.h"

#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

IptvSource panelSource(const FakeHttpServer &server) {
    IptvSource s(QStringLiteral("src1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    s.serverUrl = server.baseUrl();
    s.username = QStringLiteral("alice");
    s.password = QStringLiteral("pw");
    return s;
}

// The failure text of a catalogue download through the bounded client.
QString failureOf(FakeResponse answer, DownloadLimits limits) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/player_api.php"), std::move(answer));
    std::shared_ptr<HttpClient> platform = createPlatformHttpClient();
    BoundedHttpClient http(platform, limits, QStringLiteral("Xtream catalogue"));
    QString failure = QStringLiteral("<none>");
    try {
        runTask(XtreamPackedJob::start(http, panelSource(server), {}, {}, IptvCategoryKind::vod, {}));
    } catch (const NetworkError &e) {
        failure = (e.kind() == NetworkErrorKind::timeout ? QStringLiteral("timeout: ")
                                                         : QStringLiteral("network: ")) +
                  e.message();
    } catch (const UserFacingError &e) {
        failure = e.message();
    }
    platform->close();
    return failure;
}

QByteArray entries(int count) {
    QByteArray out = "[";
    for (int k = 0; k < count; ++k)
        out += R"({"stream_id":)" + QByteArray::number(k) + R"(,"name":"Film number )" +
               QByteArray::number(k) + R"(","category_id":"1"},)";
    return out; // never closed
}

} // namespace

TEST(XtreamDownloadLimits, HostileAnswersFailWithTheirReason) {
    DownloadLimits limits;
    limits.headers = 300ms;
    limits.stall = 300ms;
    limits.total = 600ms;
    limits.maxBytes = 65'536;
    // The size cases must fail on size, never on time, however loaded the machine.
    DownloadLimits roomy = limits;
    roomy.headers = roomy.stall = roomy.total = std::chrono::milliseconds(20'000);

    // A 10 GB Content-Length is refused before any of the body is read.
    FakeResponse lie = FakeResponse::json(entries(50));
    lie.omitContentLength = true;
    lie.header("Content-Length", "10737418240");
    lie.stallAfterHeaders = true;
    EXPECT_EQ(failureOf(lie, roomy), QStringLiteral("Xtream catalogue is larger than 65536 bytes"));

    // A list without end, and a small gzip body that inflates past the cap.
    FakeResponse endless = FakeResponse::json(entries(20'000));
    endless.chunked = true;
    EXPECT_EQ(failureOf(endless, roomy), QStringLiteral("Xtream catalogue is larger than 65536 bytes"));
    FakeResponse bomb = FakeResponse::json(gzipData("[" + QByteArray(8 << 20, ' ')));
    bomb.header("Content-Encoding", "gzip");
    ASSERT_LT(bomb.body.size(), roomy.maxBytes);
    EXPECT_EQ(failureOf(bomb, roomy), QStringLiteral("Xtream catalogue is larger than 65536 bytes"));

    // No head, a head then silence, and a drip that is never silent for long.
    FakeResponse silent;
    silent.stall = true;
    EXPECT_TRUE(failureOf(silent, limits).startsWith(QStringLiteral("timeout: ")));
    FakeResponse headOnly = FakeResponse::json(entries(10));
    headOnly.stallAfterHeaders = true;
    EXPECT_TRUE(failureOf(headOnly, limits).startsWith(QStringLiteral("timeout: ")));
    FakeResponse drip = FakeResponse::json(entries(10));
    drip.pieceSize = 1;
    drip.bodyPieceDelayMs = 40;
    const QString dripped = failureOf(drip, limits);
    EXPECT_TRUE(dripped.startsWith(QStringLiteral("timeout: "))) << dripped.toStdString();
    EXPECT_TRUE(dripped.contains(QStringLiteral("0.6 s")) || dripped.contains(QStringLiteral("600")))
        << dripped.toStdString();

    // Within the limits the same client reads the list.
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/player_api.php"),
                 FakeResponse::json(R"([{"stream_id":1,"name":"A"}])"));
    std::shared_ptr<HttpClient> platform = createPlatformHttpClient();
    BoundedHttpClient http(platform, roomy, QStringLiteral("Xtream catalogue"));
    auto job = runTask(XtreamPackedJob::start(http, panelSource(server), {}, {}, IptvCategoryKind::vod, {}));
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->bodyFingerprint.isEmpty());
    job.reset();
    platform->close();
}
