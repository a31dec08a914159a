/*
 * Pins how Trakt list entries, playback entries and last-activity answers are read into records.
 * List and playback entries may wrap their media under a movie or show key, and the readers pull
 * titles, ids and positions out of that wrapper. Activity marks are stored as plain text and
 * compared group by group with an earlier copy, to tell whether the watchlist, playback or dropped
 * titles changed.
 */
#include "core/errors.h"
#include "models/trakt_records.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
using test::parse;
} // namespace

TEST(TraktIdHit, ListAnswerShapes) {
    // The media key is the kind the caller asked for; the entry itself can overrule it.
    struct Case {
        const char *entry;
        const char *mediaKey;
        bool hit;
        const char *title;
        bool isShow;
        std::optional<std::int64_t> tmdb;
        std::optional<std::int64_t> trakt;
    };
    // A "show" key makes the entry a show even when its value is null, as with "Up", whose title
    // then comes from the movie. An entry without a wrapper is read directly and takes its kind
    // from the media key. A hit needs a usable title or id: an IMDb id alone is enough, but a TVDB
    // id alone or a slug with a blank title is not. Numeric ids may arrive as padded text, so "
    // 287071 " gives 287071.
    const Case cases[] = {
        {R"({"listed_at":"2024-01-02T03:04:05.000Z","movie":{"title":" Dune ","year":2021,
            "ids":{"trakt":"  287071 ","tmdb":438631,"imdb":" tt1160419 ","slug":"dune-2021"}}})",
         "movie", true, "Dune", false, 438631, 287071},
        {R"({"show":{"title":"Dark","ids":{"tmdb":"70523"}}})", "movie", true, "Dark", true, 70523, std::nullopt},
        {R"({"show":null,"movie":{"title":"Up"}})", "movie", true, "Up", true, std::nullopt, std::nullopt},
        {R"({"title":"Flat","ids":{"trakt":5}})", "show", true, "Flat", true, std::nullopt, 5},
        {R"({"movie":{"ids":{"tvdb":81189}}})", "movie", false, "", false, std::nullopt, std::nullopt},
        {R"({"movie":{"title":" ","ids":{"slug":"x","imdb":"  "}}})", "movie", false, "", false, std::nullopt, std::nullopt},
        {R"({"movie":{"title":"Slugged","ids":{"slug":"slugged"}}})", "movie", true, "Slugged", false, std::nullopt,
         std::nullopt},
        {R"({"movie":{"ids":{"imdb":"tt1"}}})", "movie", true, "", false, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto hit = TraktIdHit::fromApiEntry(parse(c.entry), QLatin1String(c.mediaKey));
        // Rows that expect no hit end at the check below, before the optional is dereferenced.
        ASSERT_EQ(hit.has_value(), c.hit) << c.entry;
        if (!hit)
            continue;
        EXPECT_EQ(hit->title, QLatin1String(c.title)) << c.entry;
        EXPECT_EQ(hit->isShow, c.isShow) << c.entry;
        EXPECT_EQ(hit->tmdbId, c.tmdb) << c.entry;
        EXPECT_EQ(hit->traktId, c.trakt) << c.entry;
    }
    const auto dune = TraktIdHit::fromApiEntry(parse(cases[0].entry), QStringLiteral("movie"));
    EXPECT_EQ(dune->imdbId, "tt1160419");
    EXPECT_EQ(dune->slug, "dune-2021");
    EXPECT_EQ(dune->year, 2021);
    EXPECT_EQ(dune->listedAt->toIso(), "2024-01-02T03:04:05.000Z");

    EXPECT_THROW(TraktIdHit::fromApiEntry(parse(R"({"movie":[1]})"), QStringLiteral("movie")), DecodeError);
    // Text is accepted for the numeric ids, but a number is not accepted for the IMDb id.
    EXPECT_THROW(TraktIdHit::fromApiEntry(parse(R"({"movie":{"title":"x","ids":{"imdb":5}}})"), QStringLiteral("movie")),
                 DecodeError);
}

TEST(TraktPlayback, ProgressAndMediaShapes) {
    struct Case {
        const char *entry;
        double progress;
        const char *title;
        std::optional<std::int64_t> tmdb;
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
    };
    // Progress above 1 is read as a percentage: 45.5 gives 0.455, and 150 gives 1.5, which is
    // capped at 1. Exactly 1 stays 1.0 and does not become 0.01; negative or missing values give
    // 0. The type is trimmed and compared without case, so " Episode " ignores the movie block.
    // The last row still takes its title from the show although its type says movie.
    const Case cases[] = {
        {R"({"progress":45.5,"type":"movie","movie":{"title":"Up","ids":{"tmdb":14160}}})", 0.455, "Up", 14160,
         std::nullopt, std::nullopt},
        {R"({"progress":0.5,"movie":{"title":"Up"}})", 0.5, "Up", std::nullopt, std::nullopt, std::nullopt},
        {R"({"progress":1,"movie":{"title":"Up"}})", 1.0, "Up", std::nullopt, std::nullopt, std::nullopt},
        {R"({"progress":150,"movie":{"title":"Up"}})", 1.0, "Up", std::nullopt, std::nullopt, std::nullopt},
        {R"({"progress":-3,"movie":{}})", 0.0, "", std::nullopt, std::nullopt, std::nullopt},
        {R"({"progress":80,"type":" Episode ","episode":{"season":2,"number":7},
            "movie":{"title":"ignored"}})", 0.8, "", std::nullopt, 2, 7},
        {R"({"type":"movie","show":{"title":"Dark","ids":{"tmdb":"70523","imdb":" tt5753856 "}},
            "episode":{"season":1,"number":1}})", 0.0, "Dark", 70523, 1, 1},
    };
    for (const auto &c : cases) {
        const auto p = TraktPlayback::fromApiEntry(parse(c.entry));
        // Allows for rounding, since percentages are scaled down to fractions.
        EXPECT_DOUBLE_EQ(p.progress, c.progress) << c.entry;
        EXPECT_EQ(p.title, QLatin1String(c.title)) << c.entry;
        EXPECT_EQ(p.tmdbId, c.tmdb) << c.entry;
        EXPECT_EQ(p.seasonNumber, c.season) << c.entry;
        EXPECT_EQ(p.episodeNumber, c.episode) << c.entry;
    }
    EXPECT_EQ(TraktPlayback::fromApiEntry(parse(cases[6].entry)).imdbId, "tt5753856");
    EXPECT_TRUE(TraktPlayback::fromApiEntry(parse(R"({"paused_at":"2024-01-01T00:00:00.000Z"})")).pausedAt);
    // Progress in quotes throws, although a TMDB id in quotes is read as a number.
    EXPECT_THROW(TraktPlayback::fromApiEntry(parse(R"({"progress":"45"})")), DecodeError);
}

TEST(TraktLastActivities, ReadsStoresAndCompares) {
    // The marks are not real times on purpose of the check: they must come through as text,
    // without being parsed as dates.
    const auto a = TraktLastActivities::fromApi(parse(R"({
        "movies":{"watchlisted_at":"m-w","paused_at":"m-p"},
        "shows":{"watchlisted_at":"s-w","hidden_at":"s-h"},
        "episodes":{"watchlisted_at":"e-w","paused_at":"e-p","hidden_at":"e-h"}})"));
    EXPECT_EQ(a.moviesWatchlistedAt, "m-w");
    EXPECT_EQ(a.showsWatchlistedAt, "s-w");
    EXPECT_EQ(a.episodesWatchlistedAt, "e-w");
    EXPECT_EQ(a.moviesPausedAt, "m-p");
    EXPECT_EQ(a.episodesPausedAt, "e-p");
    // One mark serves all kinds, and the one from shows is taken ahead of the one from episodes.
    EXPECT_EQ(a.hiddenAt, "s-h"); // "movies" has none

    EXPECT_EQ(a.toJson().dump(), R"({"moviesWatchlistedAt":"m-w","showsWatchlistedAt":"s-w",)"
                                 R"("episodesWatchlistedAt":"e-w","moviesPausedAt":"m-p","episodesPausedAt":"e-p",)"
                                 R"("hiddenAt":"s-h"})");
    const auto stored = TraktLastActivities::fromJson(a.toJson());
    EXPECT_TRUE(a.watchlistUnchanged(stored));
    EXPECT_TRUE(a.playbackUnchanged(stored));
    EXPECT_TRUE(a.droppedUnchanged(stored));

    // Changes one watchlist mark and the hidden mark. Playback must still count as unchanged,
    // because each comparison looks only at its own marks.
    auto fresh = a;
    fresh.episodesWatchlistedAt.reset();
    fresh.hiddenAt = QStringLiteral("new");
    EXPECT_FALSE(fresh.watchlistUnchanged(stored));
    EXPECT_TRUE(fresh.playbackUnchanged(stored));
    EXPECT_FALSE(fresh.droppedUnchanged(stored));
    // With no earlier copy, each group counts as changed.
    EXPECT_FALSE(a.watchlistUnchanged(std::nullopt));
    EXPECT_FALSE(a.playbackUnchanged(std::nullopt));
    EXPECT_FALSE(a.droppedUnchanged(std::nullopt));

    // A number in the API answer is turned into text, while the stored form below rejects a number
    // for the same mark.
    const auto empty = TraktLastActivities::fromApi(parse(R"({"movies":{"hidden_at":12}})"));
    EXPECT_EQ(empty.hiddenAt, "12");
    // Marks absent on both sides are equal, so two empty records count as unchanged.
    EXPECT_TRUE(TraktLastActivities().watchlistUnchanged(TraktLastActivities::fromJson(parse("{}"))));
    EXPECT_THROW(TraktLastActivities::fromJson(parse(R"({"hiddenAt":1})")), DecodeError);
    EXPECT_THROW(TraktLastActivities::fromApi(parse(R"({"movies":"x"})")), DecodeError);
}
