#include "core/errors.h"
#include "models/betaseries_records.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
using test::parse;
} // namespace

TEST(BetaseriesShowHit, StatusOfListFilters) {
    const std::pair<const char *, TrackerStatusKind> cases[] = {
        {"current", TrackerStatusKind::watching},      {" Active ", TrackerStatusKind::watching},
        {"not_started", TrackerStatusKind::planToWatch}, {"STOPPED", TrackerStatusKind::dropped},
        {"completed", TrackerStatusKind::completed},   {"archived_and_completed", TrackerStatusKind::completed},
        {" Archived ", TrackerStatusKind::hold},       {"later", TrackerStatusKind::watching},
    };
    for (const auto &[filter, status] : cases)
        EXPECT_EQ(BetaseriesShowHit::statusFromApiFilter(QLatin1String(filter)), status) << filter;
}

// Show objects of a member list answer and the status entries they become.
TEST(BetaseriesShowHit, AnswerShapesBecomeStatusEntries) {
    struct Case {
        const char *show;
        const char *entry; // expected TrackerStatusEntry JSON, or nullptr for no hit
    };
    const Case cases[] = {
        {R"({"id":481,"title":" Dark ","creation":"2017","imdb_id":" tt5753856 ","thetvdb_id":334824,"tvdb_id":1,
            "tmdb_id":"70523","images":{"poster":" https://img/p.jpg "},"episodes":26,
            "user":{"seen":13,"last":"2024-03-01T20:00:00Z"}})",
         R"({"source":"betaseries","status":"completed","title":"Dark","tmdbId":70523,"imdbId":"tt5753856",)"
         R"("tvdbId":334824,"anilistId":null,"simklId":null,"year":2017,"progress":0.5,"seasonNumber":null,)"
         R"("episodeNumber":null,"watchedEpisodes":13,"totalEpisodes":26,"updatedAt":"2024-03-01T20:00:00.000Z",)"
         R"("rating":null,"moviesOnly":false,"key":"bs:481"})"},
        // seen, no show episodes, user total
        {R"({"id":2,"title":"B","tvdb_id":"  77 ","year":2005.5,"user":{"seen":5,"total":10}})",
         R"({"source":"betaseries","status":"completed","title":"B","tmdbId":null,"imdbId":null,"tvdbId":77,)"
         R"("anilistId":null,"simklId":null,"year":2005,"progress":0.5,"seasonNumber":null,"episodeNumber":null,)"
         R"("watchedEpisodes":5,"totalEpisodes":10,"updatedAt":null,"rating":null,"moviesOnly":false,"key":"bs:2"})"},
        // no seen count: remaining against the show's episodes
        {R"({"id":3,"title":"C","episodes":10,"user":{"remaining":4}})",
         R"({"source":"betaseries","status":"completed","title":"C","tmdbId":null,"imdbId":null,"tvdbId":null,)"
         R"("anilistId":null,"simklId":null,"year":null,"progress":0.6,"seasonNumber":null,"episodeNumber":null,)"
         R"("watchedEpisodes":null,"totalEpisodes":10,"updatedAt":null,"rating":null,"moviesOnly":false,"key":"bs:3"})"},
        // a total of 0 gives no progress; id 0 with a title gives no key
        {R"({"id":0,"title":"D","episodes":0,"user":{"episodes":3,"remaining":0}})",
         R"({"source":"betaseries","status":"completed","title":"D","tmdbId":null,"imdbId":null,"tvdbId":null,)"
         R"("anilistId":null,"simklId":null,"year":null,"progress":null,"seasonNumber":null,"episodeNumber":null,)"
         R"("watchedEpisodes":3,"totalEpisodes":0,"updatedAt":null,"rating":null,"moviesOnly":false,"key":null})"},
        {R"({"id":0,"title":"  "})", nullptr},
        {R"({"title":""})", nullptr},
    };
    for (const auto &c : cases) {
        const auto hit = BetaseriesShowHit::fromApiShow(parse(c.show), TrackerStatusKind::completed);
        ASSERT_EQ(hit.has_value(), c.entry != nullptr) << c.show;
        if (hit) {
            EXPECT_EQ(hit->toStatusEntry().toJson(), parse(c.entry)) << c.show;
        }
    }
    const auto dark = BetaseriesShowHit::fromApiShow(parse(cases[0].show), TrackerStatusKind::watching);
    EXPECT_EQ(dark->posterUrl, "https://img/p.jpg");
    EXPECT_EQ(BetaseriesShowHit::fromApiShow(parse(R"({"id":1,"poster":" p2 ","images":{}})"), TrackerStatusKind::hold)
                  ->posterUrl,
              "p2");
}

TEST(BetaseriesShowHit, LastSeenFromTextOrSeconds) {
    auto seen = [](const char *show) {
        return BetaseriesShowHit::fromApiShow(parse(show), TrackerStatusKind::watching)->lastSeenAt;
    };
    const auto fromSeconds = seen(R"({"id":1,"user":{"last":1000000001}})");
    ASSERT_TRUE(fromSeconds);
    EXPECT_TRUE(fromSeconds->isLocal());
    EXPECT_EQ(fromSeconds->usSinceEpoch(), 1'000'000'001'000'000);
    EXPECT_FALSE(seen(R"({"id":1,"user":{"last":1000000000}})"));
    EXPECT_FALSE(seen(R"({"id":1,"user":{"last":"soon"}})"));
    EXPECT_FALSE(seen(R"({"id":1,"user":{"status":75}})")); // a percentage, not a date
    EXPECT_EQ(seen(R"({"id":1,"user":{"status":"2024-01-01T00:00:00Z"},"last_seen":"2020-01-01T00:00:00Z"})")->toIso(),
              "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(seen(R"({"id":1,"last_seen":"2020-01-01T00:00:00Z"})")->toIso(), "2020-01-01T00:00:00.000Z");
    EXPECT_FALSE(seen(R"({"id":1,"user":{"last":true}})"));
    EXPECT_THROW(seen(R"({"id":1,"user":{"last":1e300}})"), DecodeError);
}

TEST(BetaseriesShowHit, WrongKindsFail) {
    for (const char *bad : {R"({"id":"12","title":"x"})", R"({"id":1,"title":3})", R"({"id":1,"user":[]})",
                            R"({"id":1,"images":"p"})", R"({"id":1,"episodes":"10"})", "[]"}) {
        EXPECT_THROW(BetaseriesShowHit::fromApiShow(parse(bad), TrackerStatusKind::watching), DecodeError) << bad;
    }
}

TEST(BetaseriesUserLists, EntriesInListOrder) {
    BetaseriesUserLists lists;
    auto hit = [](std::int64_t id, TrackerStatusKind status) {
        BetaseriesShowHit h;
        h.id = id;
        h.title = QString::number(id);
        h.status = status;
        return h;
    };
    lists.completed = {hit(7, TrackerStatusKind::completed)};
    lists.dropped = {hit(5, TrackerStatusKind::dropped), hit(6, TrackerStatusKind::dropped)};
    lists.planToWatch = {hit(3, TrackerStatusKind::planToWatch)};
    lists.watching = {hit(1, TrackerStatusKind::watching), hit(2, TrackerStatusKind::watching)};
    QStringList keys;
    for (const auto &e : lists.toStatusEntries())
        keys << e.identityKey() + QLatin1Char('=') + kTrackerStatusKindNames.name(e.status);
    EXPECT_EQ(keys.join(QLatin1Char(' ')),
              "key:bs:1=watching key:bs:2=watching key:bs:3=planToWatch key:bs:5=dropped key:bs:6=dropped "
              "key:bs:7=completed");
    EXPECT_TRUE(BetaseriesUserLists().toStatusEntries().empty());
}
