#include "services/images/kivo_image_cache.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <vector>

using namespace kivo;
using namespace kivo::test;

namespace {

using Bytes = std::optional<QByteArray>;

QCoro::Task<> loadInto(KivoImageCache &cache, QString url, std::vector<Bytes> &results) {
    Bytes bytes = co_await cache.load(std::move(url));
    results.push_back(std::move(bytes));
}

TEST(KivoImageCache, TheStartupThrottleLimitsDownloadsUntilItIsSwitchedOff) {
    FakeHttpServer server;
    FakeResponse slow = FakeResponse::text("art");
    slow.delayMs = 2500;
    server.route("GET", QStringLiteral("/art/*"), slow);
    KivoImageCache cache;
    cache.setHttpClient(createPlatformHttpClient());
    cache.setStartupThrottle(true);

    std::vector<Bytes> results;
    std::vector<QCoro::Task<>> loads;
    for (int i = 0; i < 8; ++i)
        loads.push_back(loadInto(cache, server.url(QStringLiteral("/art/%1").arg(i)), results));
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; }));
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(cache.activeDownloads(), 2);
    EXPECT_EQ(cache.queuedDownloads(), 6);

    cache.setStartupThrottle(true); // the current value: nothing moves
    EXPECT_EQ(cache.activeDownloads(), 2);
    cache.setStartupThrottle(false);
    EXPECT_EQ(cache.activeDownloads(), KivoImageCache::kMaxDownloads);
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 6; }));
    EXPECT_EQ(cache.queuedDownloads(), 2);

    ASSERT_TRUE(runUntil([&] { return results.size() == 8; }, std::chrono::seconds(20)));
    for (const Bytes &bytes : results)
        EXPECT_EQ(bytes, QByteArray("art"));
    EXPECT_EQ(server.requestCount(), 8);
    EXPECT_EQ(cache.activeDownloads(), 0);
}

TEST(KivoImageCache, LoadsGiveNothingForUnusableAnswersAndShareOneDownload) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/ok.png"), FakeResponse::text("png"));
    server.route("GET", QStringLiteral("/empty.png"), FakeResponse::text(""));
    server.route("GET", QStringLiteral("/gone.png"), FakeResponse::text("not found page", 404));
    FakeResponse slow = FakeResponse::text("shared");
    slow.delayMs = 300;
    server.route("GET", QStringLiteral("/shared.png"), slow);
    KivoImageCache cache;
    cache.setHttpClient(createPlatformHttpClient());

    EXPECT_EQ(runTask(cache.load(QStringLiteral("  ") + server.url(QStringLiteral("/ok.png")) +
                                 QStringLiteral(" "))),
              QByteArray("png"));
    const std::vector<QString> nothing{server.url(QStringLiteral("/empty.png")),
                                       server.url(QStringLiteral("/gone.png")), QStringLiteral("   "),
                                       QStringLiteral("no-scheme/poster.jpg"),
                                       QStringLiteral("http://127.0.0.1:1/refused.png")};
    for (const QString &url : nothing)
        EXPECT_FALSE(runTask(cache.load(url))) << url.toStdString();
    EXPECT_EQ(server.requestCount(), 3);

    std::vector<Bytes> results;
    auto first = loadInto(cache, server.url(QStringLiteral("/shared.png")), results);
    auto second = loadInto(cache, server.url(QStringLiteral("/shared.png")), results);
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], QByteArray("shared"));
    EXPECT_EQ(results[1], QByteArray("shared"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/shared.png")), 1);
}

TEST(KivoImageCache, AReleasedClientGivesWayToADefaultOne) {
    KivoImageCache cache;
    const auto own = cache.httpClient();
    ASSERT_TRUE(own);
    EXPECT_EQ(cache.httpClient(), own); // made once and kept
    const auto library = createPlatformHttpClient();
    cache.setHttpClient(library);
    EXPECT_EQ(cache.httpClient(), library);
    cache.releaseHttpClient(createPlatformHttpClient()); // not the one in use
    EXPECT_EQ(cache.httpClient(), library);
    cache.releaseHttpClient(library);
    const auto fresh = cache.httpClient();
    EXPECT_TRUE(fresh);
    EXPECT_NE(fresh, library);
}

} // namespace
