// The library's skip segments of a title: the item's own, its caches, a
// Jellyfin server and the public segment services (loopback fakes).
#include "library_fixture.h"

#include "core/date_time.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/media_server/jellyfin_client.h"
#include "services/segments/segment_resolver.h"
#include "support/fake_http_server.h"
#include "support/fake_jellyfin_server.h"
#include "support/run_task.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Fixture for segment lookups. Only introDb gets a route, so an intro segment in a bundle came
// from there, and the request counts of the two fakes show whether a lookup left the library.
class LibrarySegments : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        introDb.route("GET", "/segments",
                      FakeResponse::json(R"([{"segment_type": "intro", "start_sec": 10, "end_sec": 40}])"));
        LibraryProviderOptions o = options();
        o.clients.segments = [this](std::shared_ptr<HttpClient> http) {
            // Both endpoints point at loopback fakes. The resolver shares the fixture's clock, the
            // one the tests advance to age a bundle.
            return std::make_shared<SegmentResolver>(
                std::move(http), clock, SegmentServiceEndpoints{introDb.baseUrl(), theIntroDb.baseUrl()});
        };
        o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<JellyfinClient>(std::move(http), false);
        };
        lib = &makeLibraryWith(std::move(o));
        IptvSource server = source(QStringLiteral("j"));
        server.type = IptvSourceType::jellyfin;
        server.playlistUrl.reset();
        server.serverUrl = jellyfin.baseUrl();
        server.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        server.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        IptvSource plex = source(QStringLiteral("p"));
        plex.type = IptvSourceType::plex;
        // The three ids are what the items name in sourceId: "s1" for plain films, "j" for the
        // Jellyfin server and "p" for Plex.
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1")), server, plex}));
    }
    MediaSegmentBundle segmentsOf(const MediaItem &item) {
        return runTask(lib->vod().titles().segmentsFor(item));
    }
    // The films share one IMDb id unless a test changes it, so two films with different ids count
    // as copies of the same title and meet in the cache.
    static MediaItem film(const QString &id) {
        MediaItem m;
        m.id = id;
        m.kind = MediaKind::vod;
        m.sourceId = QStringLiteral("s1");
        m.imdbId = QStringLiteral("tt0111161");
        return m;
    }
    qsizetype cached() const { return lib->state().segmentCache.size(); }

    FakeHttpServer introDb;
    FakeHttpServer theIntroDb;
    FakeJellyfinServer jellyfin;
    LibraryProvider *lib = nullptr;
};

} // namespace

TEST_F(LibrarySegments, ResolverBundlesAreCachedForSevenDaysAndUnknownNever) {
    MediaSegmentBundle bundle = segmentsOf(film(QStringLiteral("f1")));
    // The key is built from the IMDb id, not the item id. A film has no season or episode, which
    // gives s0e0.
    EXPECT_EQ(bundle.key, QStringLiteral("imdb:tt0111161:s0e0"));
    ASSERT_EQ(bundle.segments.size(), 1);
    EXPECT_EQ(bundle.segments[0].end, std::optional<std::chrono::milliseconds>(40000ms));
    EXPECT_EQ(introDb.requestCount(), 1);
    EXPECT_EQ(cached(), 1);

    // Six days on, another copy of the title is answered from the cache;
    // eight days on it is asked for again.
    clock.advanceMs(6LL * 24 * 3600 * 1000);
    EXPECT_EQ(segmentsOf(film(QStringLiteral("f2"))).segments.size(), 1);
    EXPECT_EQ(introDb.requestCount(), 1);
    // This makes eight days since the first answer. Had the hit on day six renewed the entry, it
    // would be two days old here and no second request would go out.
    clock.advanceMs(2LL * 24 * 3600 * 1000);
    EXPECT_EQ(segmentsOf(film(QStringLiteral("f1"))).segments.size(), 1);
    EXPECT_EQ(introDb.requestCount(), 2);
    // The fresh bundle replaces the expired one under the same key, so the count does not grow.
    EXPECT_EQ(cached(), 1);

    // The bare item has no id a service could look up, so neither count may move after this point.
    const int asked = introDb.requestCount() + theIntroDb.requestCount();
    MediaItem bare;
    bare.id = QStringLiteral("x");
    bare.kind = MediaKind::vod;
    bundle = segmentsOf(bare);
    EXPECT_EQ(bundle.key, QStringLiteral("unknown"));
    EXPECT_TRUE(bundle.segments.isEmpty());
    EXPECT_EQ(cached(), 1);
    EXPECT_EQ(introDb.requestCount() + theIntroDb.requestCount(), asked);
}

TEST_F(LibrarySegments, OwnAndCatalogueSegmentsComeFirstAndAreNotCachedAgain) {
    // Segments carried by the item itself are returned under a "catalog:" key made from the item
    // id, without a request and without a new cache entry.
    MediaItem own = film(QStringLiteral("c1"));
    MediaSegment credits;
    credits.type = MediaSegmentType::credits;
    credits.start = 90s;
    own.segments = {credits};
    MediaSegmentBundle bundle = segmentsOf(own);
    EXPECT_EQ(bundle.key, QStringLiteral("catalog:c1"));
    EXPECT_EQ(bundle.segments.size(), 1);
    EXPECT_EQ(cached(), 0);

    // A bundle the catalogue sync stored long ago still answers.
    lib->state().segmentCache.append(
        {QStringLiteral("catalog:c2"),
         MediaSegmentBundle(QStringLiteral("catalog:c2"), DateTime::fromMsSinceEpoch(0), {credits})});
    // c2 has no segments of its own but does have an IMDb id, so without the stored entry this
    // lookup would reach introDb. The entry is dated to the epoch, which shows that the seven-day
    // limit does not apply to it.
    bundle = segmentsOf(film(QStringLiteral("c2")));
    EXPECT_EQ(bundle.key, QStringLiteral("catalog:c2"));
    EXPECT_EQ(introDb.requestCount() + theIntroDb.requestCount(), 0);
}

TEST_F(LibrarySegments, AJellyfinServersSegmentsWinAndPlexIsNeverAsked) {
    // Jellyfin counts time in ticks of 100 ns, so this outro starts at 5,000 seconds. An "Outro"
    // is read as credits.
    jellyfin.setSegments(
        QStringLiteral("j-1"),
        Json{{"Items", Json::array({Json{{"Type", "Outro"}, {"StartTicks", 50'000'000'000LL}}})}});
    MediaItem server = film(QStringLiteral("jf1"));
    server.sourceId = QStringLiteral("j");
    server.origin = MediaOrigin::jellyfin;
    server.serverItemId = QStringLiteral("j-1");
    MediaSegmentBundle bundle = segmentsOf(server);
    ASSERT_EQ(bundle.segments.size(), 1) << bundle.key.toStdString();
    EXPECT_EQ(bundle.segments[0].type, MediaSegmentType::credits);
    // The server's answer is cached under the title's IMDb key, just like one from a segment
    // service.
    EXPECT_EQ(bundle.key, QStringLiteral("imdb:tt0111161:s0e0"));
    EXPECT_EQ(introDb.requestCount(), 0);
    EXPECT_EQ(cached(), 1);

    // No server segments: the segment services answer.
    MediaItem empty = server;
    empty.id = QStringLiteral("jf2");
    empty.serverItemId = QStringLiteral("j-2");
    // A new IMDb id is needed here, because the bundle cached for tt0111161 would otherwise
    // answer.
    empty.imdbId = QStringLiteral("tt2");
    bundle = segmentsOf(empty);
    EXPECT_EQ(bundle.key, QStringLiteral("imdb:tt2:s0e0"));
    EXPECT_EQ(bundle.segments.size(), 1);
    EXPECT_EQ(introDb.requestCount(), 1);

    MediaItem plex = film(QStringLiteral("px"));
    plex.sourceId = QStringLiteral("p");
    plex.origin = MediaOrigin::plex;
    plex.serverItemId = QStringLiteral("p-1");
    // Again an unused id, so the one segment has to come from introDb, whose count rises to two.
    plex.imdbId = QStringLiteral("tt3");
    EXPECT_EQ(segmentsOf(plex).segments.size(), 1);
    EXPECT_EQ(introDb.requestCount(), 2);
}
