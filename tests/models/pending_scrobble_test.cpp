/*
 * Checks how scrobbles waiting to be sent are read, stored and queued for two services, and how a
 * Simkl event becomes a history payload. Events are built from JSON text, turned into payloads or
 * put in a plain vector by the queue functions, and that vector is written to JSON and read back.
 * A manual clock supplies the time, so results do not depend on when the tests run. The two
 * services follow different rules for missing times and for bad list entries, and the tests pin
 * both sets.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "models/pending_scrobble.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

using test::parse;

// Exceptions from the reader pass straight through, which lets the EXPECT_THROW checks use this
// helper too.
SimklScrobbleEvent event(const char *json) { return SimklScrobbleEvent::fromJson(parse(json)); }

} // namespace

TEST(SimklScrobbleEvent, ReadsDefaultsAndRoundTrips) {
    const auto e = event("{}");
    EXPECT_EQ(e.status, SimklWatchStatus::watching);
    EXPECT_EQ(e.progress, 0.0);
    EXPECT_FALSE(e.isShow);
    EXPECT_EQ(e.toJson().dump(), R"({"title":"","progress":0.0,"status":"watching","year":null,"simklId":null,)"
                                 R"("tmdbId":null,"imdbId":null,"tvdbId":null,"seasonNumber":null,)"
                                 R"("episodeNumber":null,"isShow":false})");
    // Whole-number fields cut a fraction, so 2017.2 gives 2017 and 5.9 gives 5.
    const auto full = event(R"({"title":"Dark","progress":1,"status":"completed","year":2017.2,"simklId":"815",
        "tmdbId":95,"imdbId":"tt1","tvdbId":3,"seasonNumber":2,"episodeNumber":5.9,"isShow":true})");
    EXPECT_EQ(full.year, 2017);
    EXPECT_EQ(full.episodeNumber, 5);
    // Compares the JSON of both events, so a field lost on either the way out or the way in shows
    // up as a difference.
    EXPECT_EQ(SimklScrobbleEvent::fromJson(full.toJson()).toJson(), full.toJson());
    // An unknown status string falls back to watching instead of throwing, unlike the wrongly
    // typed values below.
    EXPECT_EQ(event(R"({"status":"finished"})").status, SimklWatchStatus::watching);
    // Nothing is converted between types. Note that simklId must be a string, so 815 without
    // quotes throws, while tmdbId above is a plain number.
    for (const char *bad : {R"({"isShow":1})", R"({"year":"2017"})", R"({"simklId":815})", R"({"title":null,"progress":"1"})"})
        EXPECT_THROW(event(bad), DecodeError) << bad;
}

TEST(SimklScrobbleEvent, HistoryPayloads) {
    struct Case {
        const char *event;
        const char *payload;
    };
    // A simklId made of digits is sent as a number, " 815 " becoming 815, while "abc" stays text.
    // With no usable id the ids object is left out entirely. Season 0 or a missing season puts the
    // episode directly under the show, and episode 0 sends no episode at all. A completed episode
    // still reports the show as watching, since one episode does not finish it.
    const Case cases[] = {
        // A finished episode of a show.
        {R"({"title":"Dark","year":2017,"simklId":" 815 ","tmdbId":95,"status":"completed","isShow":true,
            "seasonNumber":2,"episodeNumber":5})",
         R"({"shows":[{"ids":{"simkl":815,"tmdb":95},"title":"Dark","year":2017,"status":"watching",)"
         R"("seasons":[{"number":2,"episodes":[{"number":5}]}]}]})"},
        // Watching a show never carries episodes.
        {R"({"title":"Dark","status":"watching","isShow":true,"seasonNumber":2,"episodeNumber":5})",
         R"({"shows":[{"title":"Dark","status":"watching"}]})"},
        {R"({"title":"X","status":"completed","isShow":true,"seasonNumber":0,"episodeNumber":3})",
         R"({"shows":[{"title":"X","status":"watching","episodes":[{"number":3}]}]})"},
        {R"({"title":"X","status":"completed","isShow":true,"episodeNumber":3})",
         R"({"shows":[{"title":"X","status":"watching","episodes":[{"number":3}]}]})"},
        {R"({"title":"X","status":"completed","isShow":true,"seasonNumber":1,"episodeNumber":0})",
         R"({"shows":[{"title":"X","status":"watching"}]})"},
        // Films report their own status; ids are trimmed, zero ids left out.
        {R"({"title":"Up","year":2009,"simklId":"abc","tmdbId":0,"imdbId":" tt1049413 ","tvdbId":-1,
            "status":"completed"})",
         R"({"movies":[{"ids":{"simkl":"abc","imdb":"tt1049413"},"title":"Up","year":2009,"status":"completed"}]})"},
        {R"({"title":"","simklId":"  ","imdbId":"","status":"watching"})",
         R"({"movies":[{"title":"","status":"watching"}]})"},
        {R"({"title":"Up","status":"plantowatch","year":0})",
         R"({"movies":[{"title":"Up","year":0,"status":"plantowatch"}]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(event(c.event).toHistoryPayload().dump(), parse(c.payload).dump()) << c.event;
}

TEST(PendingSimklScrobble, QueuedTimeDefaultsToNow) {
    // The clock counts microseconds since the epoch. Since "never" is not a time, queuedAt takes
    // exactly this value, in local form.
    ManualClock clock(1'700'000'000'123'000);
    const auto p = PendingSimklScrobble::fromJson(parse(R"({"queuedAt":"never"})"), clock);
    EXPECT_EQ(p.mediaId, "");
    EXPECT_EQ(p.event.status, SimklWatchStatus::watching);
    EXPECT_TRUE(p.queuedAt.isLocal());
    EXPECT_EQ(p.queuedAt.usSinceEpoch(), 1'700'000'000'123'000);

    // A readable time is kept as stored: it is written back in UTC with its Z, not shifted to
    // local time or replaced by the clock.
    const auto stored = PendingSimklScrobble::fromJson(
        parse(R"({"mediaId":"m1","event":{"title":"Up","progress":0.5},"queuedAt":"2024-01-01T00:00:00.000Z"})"), clock);
    EXPECT_EQ(stored.toJson().dump(),
              R"({"mediaId":"m1","event":{"title":"Up","progress":0.5,"status":"watching","year":null,"simklId":null,)"
              R"("tmdbId":null,"imdbId":null,"tvdbId":null,"seasonNumber":null,"episodeNumber":null,"isShow":false},)"
              R"("queuedAt":"2024-01-01T00:00:00.000Z"})");
    // A missing event reads as a default one, but an event that is present must be an object.
    EXPECT_THROW(PendingSimklScrobble::fromJson(parse(R"({"event":"x"})"), clock), DecodeError);
}

TEST(PendingSerializdScrobble, OptionalSeasonAndTime) {
    // No clock is passed here, so a missing queuedAt stays empty instead of becoming the current
    // time. A number such as 1396.0 is accepted and written back as the integer 1396.
    const auto p = PendingSerializdScrobble::fromJson(parse(R"({"showId":1396.0,"episodeNumber":4})"));
    EXPECT_EQ(p.showId, 1396);
    EXPECT_EQ(p.seasonNumber, 0);
    EXPECT_FALSE(p.seasonId);
    EXPECT_FALSE(p.queuedAt);
    EXPECT_EQ(p.toJson().dump(),
              R"({"showId":1396,"seasonNumber":0,"episodeNumber":4,"title":"","seasonId":null,"queuedAt":null})");
    const auto full = PendingSerializdScrobble::fromJson(
        parse(R"({"showId":1,"seasonNumber":2,"episodeNumber":3,"title":"t","seasonId":77,"queuedAt":"2024-01-01T00:00:00Z"})"));
    EXPECT_EQ(full.seasonId, 77);
    EXPECT_EQ(PendingSerializdScrobble::fromJson(full.toJson()).toJson(), full.toJson());
    EXPECT_THROW(PendingSerializdScrobble::fromJson(parse(R"({"showId":"1"})")), DecodeError);
}

TEST(PendingScrobbleQueues, KeepOrderReplaceInPlaceAndCap) {
    ManualClock clock;
    const DateTime now = DateTime::nowLocal(clock);
    std::vector<PendingSimklScrobble> simkl;
    // An empty media id is refused, and the false result reports that the queue was not changed.
    EXPECT_FALSE(queuePendingSimklScrobble(simkl, QString(), event("{}"), now));
    EXPECT_TRUE(queuePendingSimklScrobble(simkl, QStringLiteral("a"), event(R"({"progress":0.5})"), now));
    EXPECT_TRUE(queuePendingSimklScrobble(simkl, QStringLiteral("b"), event(R"({"progress":0.2})"), now));
    // Behind the held progress and not completed: kept as it was.
    EXPECT_FALSE(queuePendingSimklScrobble(simkl, QStringLiteral("a"), event(R"({"progress":0.4})"), now.addMs(5)));
    // Completion outranks progress: 0.1 replaces the held 0.5 because the status is completed. The
    // entry keeps its place in front of "b" but takes the new queuedAt.
    EXPECT_TRUE(queuePendingSimklScrobble(simkl, QStringLiteral("a"), event(R"({"progress":0.1,"status":"completed"})"),
                                          now.addMs(9)));
    ASSERT_EQ(simkl.size(), 2u);
    EXPECT_EQ(simkl[0].mediaId, "a");
    EXPECT_EQ(simkl[0].event.status, SimklWatchStatus::completed);
    EXPECT_EQ(simkl[0].queuedAt, now.addMs(9));

    // With "a" and "b" this makes 252 distinct ids. The cap leaves the newest 200, so "a", "b" and
    // "0" to "49" are dropped and "50" is now in front.
    for (int i = 0; i < 250; ++i)
        queuePendingSimklScrobble(simkl, QString::number(i), event("{}"), now);
    ASSERT_EQ(simkl.size(), kPendingScrobbleQueueCap);
    EXPECT_EQ(simkl.front().mediaId, "50"); // the oldest went first
    EXPECT_EQ(simkl.back().mediaId, "249");

    const auto read = pendingSimklScrobblesFromJson(pendingSimklScrobblesToJson(simkl), clock);
    ASSERT_EQ(read.size(), simkl.size());
    EXPECT_EQ(pendingSimklScrobblesToJson(read), pendingSimklScrobblesToJson(simkl));

    std::vector<PendingSerializdScrobble> serializd;
    auto ep = [](std::int64_t show, std::int64_t season, std::int64_t episode, std::optional<std::int64_t> seasonId) {
        PendingSerializdScrobble p;
        p.showId = show;
        p.seasonNumber = season;
        p.episodeNumber = episode;
        p.seasonId = seasonId;
        return p;
    };
    queuePendingSerializdScrobble(serializd, ep(1, 1, 1, std::nullopt));
    queuePendingSerializdScrobble(serializd, ep(1, 1, 2, std::nullopt));
    // An entry is matched by show, season and episode; seasonId plays no part. This call therefore
    // updates the first entry in place instead of adding a third.
    queuePendingSerializdScrobble(serializd, ep(1, 1, 1, 99));
    ASSERT_EQ(serializd.size(), 2u);
    EXPECT_EQ(serializd[0].seasonId, 99);
    EXPECT_EQ(serializd[1].episodeNumber, 2);
    // Together with the two entries above, 302 are queued. The oldest 102 go, which leaves
    // episodes 100 to 299 of show 2.
    for (int i = 0; i < 300; ++i)
        queuePendingSerializdScrobble(serializd, ep(2, 1, i, std::nullopt));
    ASSERT_EQ(serializd.size(), kPendingScrobbleQueueCap);
    EXPECT_EQ(serializd.front().episodeNumber, 100);
    EXPECT_EQ(pendingSerializdScrobblesToJson(pendingSerializdScrobblesFromJson(pendingSerializdScrobblesToJson(serializd))),
              pendingSerializdScrobblesToJson(serializd));
}

TEST(PendingScrobbleQueues, StoredListsThatDoNotRead) {
    ManualClock clock;
    // A Simkl list is read strictly: the stray 3 fails the whole list rather than being skipped.
    EXPECT_THROW(pendingSimklScrobblesFromJson(parse(R"([{"mediaId":"a"}, 3])"), clock), DecodeError);
    EXPECT_THROW(pendingSimklScrobblesFromJson(parse(R"({})"), clock), DecodeError);
    // The Serializd list skips entries that are not objects, so only the middle one survives. An
    // object with a wrongly typed field still throws, as the "5" below shows.
    const auto serializd = pendingSerializdScrobblesFromJson(parse(R"([3, {"showId":5}, "x"])"));
    ASSERT_EQ(serializd.size(), 1u);
    EXPECT_EQ(serializd[0].showId, 5);
    EXPECT_THROW(pendingSerializdScrobblesFromJson(parse(R"([{"showId":"5"}])")), DecodeError);
    // A default-constructed Json is null, and the Simkl reader rejects anything but an array, so
    // an empty queue has to be written as [] to be readable again.
    EXPECT_TRUE(pendingSimklScrobblesToJson({}).is_array());
}
