// The intro-segment services against two loopback fakes, their answer
// readers and the merge.
#include "services/segments/segment_resolver.h"

#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Each service has its own loopback server, so request counts tell which one was asked and how
// often. Members are built in the order they are declared, and the resolver's initializer reads
// both base addresses and takes the clock, so the resolver has to stay last.
class SegmentResolverTest : public ::testing::Test {
protected:
    SegmentResolverTest()
        : resolver(createPlatformHttpClient(), clock, SegmentServiceEndpoints{introDb.baseUrl(), theIntroDb.baseUrl()}) {}

    // Carries both ids, so both services can be asked about it. The spaces around the IMDb id must
    // be gone from keys and queries. Its kind is vod, yet with a season and an episode it is
    // requested as type=tv.
    static MediaItem episode() {
        MediaItem m;
        m.id = QStringLiteral("e1");
        m.kind = MediaKind::vod;
        m.imdbId = QStringLiteral(" tt0944947 ");
        m.tmdbId = 1399;
        m.seasonNumber = 1;
        m.episodeNumber = 2;
        return m;
    }
    MediaSegmentBundle resolve(const MediaItem &item) { return runTask(resolver.resolve(item)); }

    FakeHttpServer introDb;
    FakeHttpServer theIntroDb;
    ManualClock clock;
    SegmentResolver resolver;
};

Json jsonOf(const char *text) { return Json::parse(text); }

} // namespace

// The first argument is the episode and the third the season, so (2, "tt1", 1, 5) ends in s1e2.
// The IMDb id goes before the TMDB id, a blank one counts as missing, and missing numbers become
// 0. Without an id cacheKey still returns the text "unknown", while keyForItem returns nothing, so
// only the latter can be used to test whether an item has a key.
TEST(SegmentResolverKeys, ImdbThenTmdbThenUnknown) {
    EXPECT_EQ(SegmentResolver::cacheKey(2, QStringLiteral("tt1"), 1, 5), QStringLiteral("imdb:tt1:s1e2"));
    EXPECT_EQ(SegmentResolver::cacheKey(std::nullopt, QStringLiteral(" "), std::nullopt, 77),
              QStringLiteral("tmdb:77:s0e0"));
    EXPECT_EQ(SegmentResolver::cacheKey(3, std::nullopt, std::nullopt, std::nullopt), QStringLiteral("unknown"));
    MediaItem none;
    EXPECT_FALSE(SegmentResolver::keyForItem(none));
}

// Text with colons is read as a clock and ignores the unit: "1:02:03" is 3600 + 120 + 3 = 3723
// seconds either way. An unreadable part counts as 0, so "1:xx" is 60000 ms. Plain numbers follow
// the unit, also when written as text. byMagnitude goes by size: 5000 is taken as seconds and
// gives 5000000 ms, while 12000 is taken as milliseconds.
TEST(SegmentResolverTimes, NumbersAndStringsByMemberUnit) {
    using Unit = SegmentResolver::TimeUnit;
    // Fractions round to the nearest millisecond: 12.3456 s is 12345.6 ms and becomes 12346. An
    // empty expected value means refused, as for 1e300, which no millisecond count can hold.
    struct Case {
        const char *value;
        Unit unit;
        std::optional<milliseconds> expected;
    };
    const Case cases[] = {
        {R"("1:30")", Unit::byMagnitude, 90000ms},
        {R"("1:02:03")", Unit::byMagnitude, 3723000ms},
        {R"("1:02:03")", Unit::milliseconds, 3723000ms},
        {R"("1:xx")", Unit::seconds, 60000ms},
        {R"("85.5")", Unit::seconds, 85500ms},
        {R"("5000")", Unit::milliseconds, 5000ms},
        {"85.5", Unit::seconds, 85500ms},
        {"12000", Unit::milliseconds, 12000ms},
        {"5000", Unit::milliseconds, 5000ms},
        {"5000", Unit::byMagnitude, 5000000ms},
        {"12000", Unit::byMagnitude, 12000ms},
        {"30", Unit::seconds, 30000ms},
        {"12.3456", Unit::seconds, 12346ms},
        {R"("soon")", Unit::seconds, std::nullopt},
        {R"("1:2:3:4")", Unit::seconds, std::nullopt},
        {"true", Unit::seconds, std::nullopt},
        {"[1]", Unit::seconds, std::nullopt},
        {"1e300", Unit::seconds, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SegmentResolver::parseTime(jsonOf(c.value), c.unit), c.expected) << c.value << " " << int(c.unit);
}

// Unusable rows are dropped one by one, and three of seven remain. Type names are case-sensitive,
// so "Intro" goes; "outro" is not a known type, the "credits" row has no time, and the text is no
// object. A member of the wrong JSON type is stricter: a numeric type or a confidence given as
// text voids the whole answer, even after a good row.
TEST(SegmentResolverAnswers, IntroDbSegmentsArrayWrappedAndMalformed) {
    const QList<MediaSegment> array = SegmentResolver::introDbSegments(R"([
        {"segment_type": "intro", "start_ms": 5000, "end_ms": 65000, "confidence": 0.8},
        {"type": "recap", "start": "1:30"},
        {"segment_type": "Intro", "start_sec": 1, "end_sec": 2},
        {"segment_type": "outro", "start_sec": 1},
        {"segment_type": "credits"},
        "not an object",
        {"segment_type": "preview", "start_sec": 85.5, "end": 12000}
    ])");
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[0].type, MediaSegmentType::intro);
    EXPECT_EQ(array[0].start, 5000ms);
    EXPECT_EQ(array[0].end, std::optional<milliseconds>(65000ms));
    EXPECT_EQ(array[0].confidence, std::optional<double>(0.8));
    EXPECT_EQ(array[0].source, QStringLiteral("introdb"));
    EXPECT_EQ(array[1].type, MediaSegmentType::recap);
    EXPECT_EQ(array[1].start, 90000ms);
    EXPECT_FALSE(array[1].end);
    EXPECT_FALSE(array[1].confidence);
    EXPECT_EQ(array[2].type, MediaSegmentType::preview);
    // The member's name sets the unit: start_sec makes 85.5 into 85500 ms, while plain "end" goes
    // by size and reads 12000 as milliseconds.
    EXPECT_EQ(array[2].start, 85500ms);
    EXPECT_EQ(array[2].end, std::optional<milliseconds>(12000ms));

    const QList<MediaSegment> wrapped =
        SegmentResolver::introDbSegments(R"({"segments": [{"segment_type": "credits", "start_sec": 3000}]})");
    ASSERT_EQ(wrapped.size(), 1);
    EXPECT_EQ(wrapped[0].type, MediaSegmentType::credits);
    EXPECT_EQ(wrapped[0].start, 3000000ms);

    // Any of these gives nothing at all.
    for (const char *bad : {R"([{"segment_type": "intro", "start_sec": 1}, {"segment_type": 3, "start_sec": 1}])",
                            R"([{"segment_type": "intro", "start_sec": 1, "confidence": "high"}])",
                            R"({"segments": {"segment_type": "intro"}})", R"({"intro": []})", R"("intro")",
                            "not json", ""})
        EXPECT_TRUE(SegmentResolver::introDbSegments(bad).isEmpty()) << bad;
}

TEST(SegmentResolverAnswers, LegacyAndTheIntroDbAnswers) {
    // The legacy answer is one object that stands for one intro. It needs both times as numbers,
    // so a missing end or a start given as text yields nothing.
    const QList<MediaSegment> legacy = SegmentResolver::introDbLegacy(R"({"start_ms": 4000, "end_ms": 61000})");
    ASSERT_EQ(legacy.size(), 1);
    EXPECT_EQ(legacy[0].type, MediaSegmentType::intro);
    EXPECT_EQ(legacy[0].start, 4000ms);
    EXPECT_EQ(legacy[0].end, std::optional<milliseconds>(61000ms));
    for (const char *bad : {R"({"start_ms": 4000})", R"({"start_ms": "4000", "end_ms": 61000})", "[]"})
        EXPECT_TRUE(SegmentResolver::introDbLegacy(bad).isEmpty()) << bad;

    // Segments come out in a fixed order of types, not in the order written, so intro leads
    // although preview stands first. Credits give one segment from three entries: the text is
    // skipped, {"end_ms": 9000} is taken with a start of 0, and the last entry is left out. The
    // recap is ignored because it is not an array.
    const QList<MediaSegment> media = SegmentResolver::theIntroDbSegments(R"({
        "preview": [{"start_ms": 7000}],
        "credits": ["x", {"end_ms": 9000}, {"start_ms": 1}],
        "intro": [{"start_ms": 1000, "end_ms": 2000}],
        "recap": {"start_ms": 5}
    })");
    ASSERT_EQ(media.size(), 3);
    EXPECT_EQ(media[0].type, MediaSegmentType::intro);
    EXPECT_EQ(media[0].end, std::optional<milliseconds>(2000ms));
    EXPECT_EQ(media[1].type, MediaSegmentType::credits);
    EXPECT_EQ(media[1].start, 0ms);
    EXPECT_EQ(media[1].end, std::optional<milliseconds>(9000ms));
    EXPECT_EQ(media[2].type, MediaSegmentType::preview);
    EXPECT_FALSE(media[2].end);
    EXPECT_EQ(media[2].source, QStringLiteral("theintrodb"));
    EXPECT_FALSE(media[2].confidence);
    EXPECT_TRUE(SegmentResolver::theIntroDbSegments(R"({"intro": [{"start_ms": "1"}]})").isEmpty());
}

TEST(SegmentResolverAnswers, MergeKeepsTheFirstUnlessALaterOneIsMoreConfident) {
    auto seg = [](MediaSegmentType type, const char *source, std::optional<double> confidence) {
        MediaSegment s;
        s.type = type;
        s.source = QString::fromLatin1(source);
        s.confidence = confidence;
        return s;
    };
    const QList<MediaSegment> kept = SegmentResolver::merge({
        seg(MediaSegmentType::credits, "a", std::nullopt),
        seg(MediaSegmentType::intro, "a", 0.5),
        seg(MediaSegmentType::intro, "b", 0.9),
        seg(MediaSegmentType::credits, "b", 0.0),
        seg(MediaSegmentType::intro, "c", 0.9),
    });
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].type, MediaSegmentType::credits);
    EXPECT_EQ(kept[0].source, QStringLiteral("a"));
    EXPECT_EQ(kept[1].source, QStringLiteral("b"));
}

// Both services fall back to an older path: the 404 on /segments leads to /intro and the 500 on
// /v3/media to /v1/media, hence two requests each. Both answers hold an intro. IntroDB's comes
// first in the merge and the other has no confidence to beat it, so only the credits are added.
TEST_F(SegmentResolverTest, LegacyIntroAndOlderMediaPathMergeIntroDbFirst) {
    introDb.route("GET", "/segments", FakeResponse::withStatus(404));
    introDb.route("GET", "/intro", FakeResponse::json(R"({"start_ms": 5000, "end_ms": 65000, "confidence": 0.8})"));
    theIntroDb.route("GET", "/v3/media", FakeResponse::withStatus(500));
    theIntroDb.route("GET", "/v1/media", FakeResponse::json(R"({
        "intro": [{"start_ms": 1000, "end_ms": 60000}],
        "credits": [{"start_ms": 2700000}]
    })"));

    const MediaSegmentBundle bundle = resolve(episode());
    EXPECT_EQ(bundle.key, QStringLiteral("imdb:tt0944947:s1e2"));
    ASSERT_TRUE(bundle.fetchedAt);
    EXPECT_EQ(bundle.fetchedAt->usSinceEpoch(), clock.nowUs());
    ASSERT_EQ(bundle.segments.size(), 2);
    EXPECT_EQ(bundle.segments[0].type, MediaSegmentType::intro);
    EXPECT_EQ(bundle.segments[0].source, QStringLiteral("introdb"));
    EXPECT_EQ(bundle.segments[0].start, 5000ms);
    EXPECT_EQ(bundle.segments[0].end, std::optional<milliseconds>(65000ms));
    EXPECT_EQ(bundle.segments[1].type, MediaSegmentType::credits);
    EXPECT_EQ(bundle.segments[1].source, QStringLiteral("theintrodb"));
    EXPECT_EQ(bundle.segments[1].start, 2700000ms);
    EXPECT_FALSE(bundle.segments[1].end);

    ASSERT_EQ(introDb.requestCount(), 2);
    // Both paths must get the same query. It is compared as raw text, so the order of the
    // parameters is fixed too.
    for (const RecordedRequest &r : introDb.requests())
        EXPECT_EQ(r.rawQuery, QStringLiteral("imdb_id=tt0944947&season=1&episode=2")) << r.path.toStdString();
    ASSERT_EQ(theIntroDb.requestCount(), 2);
    EXPECT_EQ(theIntroDb.requests()[1].path, QStringLiteral("/v1/media"));
    EXPECT_EQ(theIntroDb.requests()[1].rawQuery,
              QStringLiteral("tmdb_id=1399&imdb_id=tt0944947&type=tv&season=1&episode=2"));
}

// A usable answer on the newer path ends the asking, so each service sees one request. Neither
// intro has a confidence, and the tie goes to IntroDB.
TEST_F(SegmentResolverTest, WrappedSegmentsWinTiesAndAFilmWithOnlyTmdbAsksTheIntroDbAlone) {
    introDb.route("GET", "/segments", FakeResponse::json(R"({"segments": [
        {"segment_type": "intro", "start_ms": 5000, "end_ms": 30000},
        {"segment_type": "Intro", "start_sec": 1, "end_sec": 2}
    ]})"));
    theIntroDb.route("GET", "/v3/media", FakeResponse::json(R"({"intro": [{"start_ms": 1, "end_ms": 2}],
        "recap": [{"start_ms": 40000, "end_ms": 50000}]})"));
    MediaSegmentBundle bundle = resolve(episode());
    ASSERT_EQ(bundle.segments.size(), 2);
    EXPECT_EQ(bundle.segments[0].source, QStringLiteral("introdb"));
    EXPECT_EQ(bundle.segments[0].start, 5000ms);
    EXPECT_EQ(bundle.segments[1].type, MediaSegmentType::recap);
    EXPECT_EQ(introDb.requestCount(), 1);
    EXPECT_EQ(theIntroDb.requestCount(), 1);

    // Without an IMDb id IntroDB is not asked, so its count stays at 1 from the resolve above
    // while the other grows to 2. The query leaves out season and episode, though the key still
    // ends in s0e0.
    MediaItem film;
    film.id = QStringLiteral("f1");
    film.tmdbId = 77;
    bundle = resolve(film);
    EXPECT_EQ(bundle.key, QStringLiteral("tmdb:77:s0e0"));
    EXPECT_EQ(introDb.requestCount(), 1);
    ASSERT_EQ(theIntroDb.requestCount(), 2);
    EXPECT_EQ(theIntroDb.requests()[1].rawQuery, QStringLiteral("tmdb_id=77&type=movie"));
}

TEST_F(SegmentResolverTest, FailingServicesGiveNothingAndNoIdsAskNobody) {
    // A body that is not JSON ends IntroDB without the legacy request; both
    // TheIntroDB paths failing end it too.
    introDb.route("GET", "/segments", FakeResponse::text("<html>busy</html>"));
    // The fallback answers paths that have no route of their own, so both media paths fail until
    // /v3/media gets a route below.
    theIntroDb.setFallback([](const RecordedRequest &) { return FakeResponse::withStatus(503); });
    MediaSegmentBundle bundle = resolve(episode());
    EXPECT_EQ(bundle.key, QStringLiteral("imdb:tt0944947:s1e2"));
    EXPECT_TRUE(bundle.segments.isEmpty());
    EXPECT_EQ(introDb.requestCount(), 1);
    EXPECT_EQ(theIntroDb.requestCount(), 2);

    // A service that cannot be reached.
    SegmentResolver unreachable(createPlatformHttpClient(), clock,
                                SegmentServiceEndpoints{QStringLiteral("http://127.0.0.1:1"), theIntroDb.baseUrl()});
    // One service that cannot be reached must not cost the answer of the other.
    theIntroDb.route("GET", "/v3/media", FakeResponse::json(R"({"credits": [{"start_ms": 9000}]})"));
    bundle = runTask(unreachable.resolve(episode()));
    ASSERT_EQ(bundle.segments.size(), 1);
    EXPECT_EQ(bundle.segments[0].type, MediaSegmentType::credits);

    // The counts restart here, since earlier requests would hide whether the next item causes any.
    introDb.clearRequests();
    theIntroDb.clearRequests();
    MediaItem bare;
    bare.id = QStringLiteral("x");
    bare.imdbId = QStringLiteral("  ");
    // The blank IMDb id counts as none. The caller still gets a bundle with a fetch time, so a
    // lookup that asked nobody looks like one that found nothing, apart from its key.
    bundle = resolve(bare);
    EXPECT_EQ(bundle.key, QStringLiteral("unknown"));
    EXPECT_TRUE(bundle.segments.isEmpty());
    ASSERT_TRUE(bundle.fetchedAt);
    EXPECT_EQ(introDb.requestCount() + theIntroDb.requestCount(), 0);
}
