#include "plex_test_support.h"
#include "services/images/kivo_image_cache.h"
#include "support/json_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

// Artwork addresses hold no token; the cache sends it as a header to the
// server's own origin only, and stops once the source is forgotten.
TEST(PlexArtwork, TheImageCacheSendsTheTokenHeaderOnlyToTheServersOrigin) {
    FakePlexServer server;
    FakeHttpServer elsewhere;
    elsewhere.route("GET", QStringLiteral("/img.png"),
                    FakeResponse::text(FakePlexServer::pngBytes(), 200, "image/png"));
    server.server.route("GET", QStringLiteral("/photo/moved"), [&elsewhere](const RecordedRequest &) {
        return FakeResponse::withStatus(302).header("Location",
                                                    elsewhere.url(QStringLiteral("/img.png")).toUtf8());
    });
    server.setSectionEntries(QStringLiteral("1"), {parse(R"({"ratingKey": "5", "title": "F", "type": "movie",
                                                           "thumb": "/library/metadata/5/thumb", "art": "/photo/moved"})")});
    TempDir dir;
    KivoImageCache cache(dir.path());
    cache.setHttpClient(createPlatformHttpClient());
    auto client = makePlexClient();
    client->setImageCache(&cache);
    const IptvSource source = plexSource(server.baseUrl());
    const MediaServerSession session = runTask(client->authenticate(source));
    const MediaServerPage page = runTask(client->browse(source, session, 10, QStringLiteral("1")));
    ASSERT_EQ(page.items.size(), 1);

    EXPECT_EQ(runTask(cache.load(*page.items[0].posterUrl)), FakePlexServer::pngBytes());
    const RecordedRequest thumb = *server.server.lastRequest(QStringLiteral("/library/metadata/5/thumb"));
    EXPECT_EQ(thumb.header("X-Plex-Token"), FakePlexServer::kToken);
    EXPECT_FALSE(thumb.target.contains("X-Plex-Token"));

    // A redirect to another host is followed without the header.
    EXPECT_EQ(runTask(cache.load(*page.items[0].backdropUrl)), FakePlexServer::pngBytes());
    ASSERT_EQ(elsewhere.requestCount(QStringLiteral("/img.png")), 1);
    EXPECT_FALSE(elsewhere.lastRequest()->hasHeader("X-Plex-Token"));
    EXPECT_TRUE(cache.originHeadersFor(QUrl(elsewhere.baseUrl())).isEmpty());

    client->forgetSource(source.id);
    EXPECT_TRUE(cache.originHeadersFor(QUrl(server.baseUrl())).isEmpty());
    EXPECT_FALSE(client->resolvedBase(source.id));

    // A client built after the sign-in hands the header on with its first request.
    auto rebuilt = makePlexClient();
    rebuilt->setImageCache(&cache);
    runTask(rebuilt->libraries(source, session));
    EXPECT_FALSE(cache.originHeadersFor(QUrl(server.baseUrl())).isEmpty());
    rebuilt->forgetSource(source.id);
}
