#include "core/errors.h"
#include "models/simkl_records.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
using test::parse;
} // namespace

TEST(SimklIds, IntegerAndTextIdRules) {
    const auto ids = SimklIds::fromJson(parse(R"({"simkl":815,"tmdb":" 95 ","imdb":" tt1 ","tvdb":"abc",
        "anilist_id":12.7,"slug":""})"));
    EXPECT_EQ(ids.simkl, "815");
    EXPECT_EQ(ids.tmdb, 95);
    EXPECT_EQ(ids.imdb, "tt1");
    EXPECT_FALSE(ids.tvdb);
    EXPECT_EQ(ids.anilist, 12);
    EXPECT_EQ(ids.slug, ""); // an empty text stays
    EXPECT_EQ(ids.toJson().dump(), R"({"simkl":"815","tmdb":95,"imdb":"tt1","anilist":12,"slug":""})");

    EXPECT_EQ(SimklIds::fromJson(parse(R"({"anilist":3,"anilist_id":4})")).anilist, 3);
    EXPECT_EQ(SimklIds::fromJson(parse(R"({"anilist":null,"anilist_id":4})")).anilist, 4);
    EXPECT_FALSE(SimklIds::fromJson(parse(R"({"simkl":"  "})")).simkl);
    EXPECT_FALSE(SimklIds::fromJson(parse(R"({"tmdb":true})")).tmdb);
    EXPECT_TRUE(SimklIds::fromJson(nullptr).isEmpty());
    EXPECT_EQ(SimklIds().toJson().dump(), "{}");
    EXPECT_THROW(SimklIds::fromJson(parse(R"({"imdb":5})")), DecodeError);
    EXPECT_THROW(SimklIds::fromJson(parse(R"("ids")")), DecodeError);
}

TEST(SimklPosterUrl, MediumPosterOnTheImageHost) {
    EXPECT_FALSE(simklPosterUrl(std::nullopt));
    EXPECT_FALSE(simklPosterUrl(QStringLiteral("  ")));
    EXPECT_EQ(simklPosterUrl(QStringLiteral(" 74/74415673dcdc9cdd ")), "https://simkl.in/posters/74/74415673dcdc9cdd_m.jpg");
    EXPECT_EQ(simklPosterUrl(QStringLiteral("https://x.test/p.jpg")), "https://x.test/p.jpg");
    EXPECT_EQ(simklPosterUrl(QStringLiteral("HTTP://x.test/p")), "https://simkl.in/posters/HTTP://x.test/p_m.jpg");
}

TEST(SimklLibraryItem, ReadsSyncEntries) {
    const auto item = SimklLibraryItem::fromSyncEntry(parse(R"({
        "status":" Watching ","watched_episodes_count":7,"total_episodes_count":10.0,
        "next_to_watch":" S01E05 ","last_watched_at":"2024-02-02T20:00:00Z",
        "show":{"title":" Dark ","year":2017,"poster":"12/abc","ids":{"simkl":1,"tmdb":70523}}})"),
                                                      QStringLiteral("anime"));
    EXPECT_EQ(item.title, "Dark"); // read from "show" though the list is anime
    EXPECT_TRUE(item.isShow);
    EXPECT_EQ(item.ids.tmdb, 70523);
    EXPECT_EQ(item.year, 2017);
    EXPECT_EQ(item.posterUrl, "https://simkl.in/posters/12/abc_m.jpg");
    EXPECT_EQ(item.status, "watching");
    EXPECT_TRUE(item.isWatchingStatus());
    EXPECT_EQ(item.nextToWatch, "S01E05");
    EXPECT_EQ(item.displayWatchedEpisodes(), 4);
    EXPECT_DOUBLE_EQ(*item.episodeProgress(), 0.4);
    EXPECT_EQ(item.progressSubtitle(), QString::fromUtf8("4/10 eps \u00b7 Next S01E05"));
    EXPECT_EQ(item.lastWatchedAt->toIso(), "2024-02-02T20:00:00.000Z");

    const Json j = item.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "isShow", "ids", "year", "posterUrl", "watchedEpisodes",
                                              "totalEpisodes", "nextToWatch", "lastWatchedAt", "status"}));

    const auto movie = SimklLibraryItem::fromSyncEntry(parse(R"({"movie":{"title":"Up"},"last_watched_at":"bad"})"),
                                                       QStringLiteral("movie"));
    EXPECT_FALSE(movie.isShow);
    EXPECT_FALSE(movie.lastWatchedAt);
    EXPECT_FALSE(movie.status);
    EXPECT_TRUE(movie.isWatchingStatus());
    EXPECT_EQ(SimklLibraryItem::fromSyncEntry(parse("{}"), QStringLiteral("show")).title, "");
    EXPECT_THROW(SimklLibraryItem::fromSyncEntry(parse(R"({"show":"Dark"})"), QStringLiteral("show")), DecodeError);
    EXPECT_THROW(SimklLibraryItem::fromSyncEntry(parse(R"({"show":{"title":1}})"), QStringLiteral("show")), DecodeError);
}

TEST(SimklLibraryItem, NextEpisodeCapsTheWatchedCount) {
    struct Case {
        const char *next;
        std::optional<std::int64_t> watched;
        std::optional<std::int64_t> total;
        std::optional<std::int64_t> shown;
        std::optional<double> progress;
        const char *subtitle;
    };
    const Case cases[] = {
        {"S01E05", 7, 10, 4, 0.4, "4/10 eps \u00b7 Next S01E05"},
        {"S01E05", 3, 10, 3, 0.3, "3/10 eps \u00b7 Next S01E05"},
        {"S02E05", 7, 10, 7, 0.7, "7/10 eps \u00b7 Next S02E05"},
        {"1x05", 7, 10, 4, 0.4, "4/10 eps \u00b7 Next 1x05"},
        {"Episode 5", 7, 10, 7, 0.7, "7/10 eps \u00b7 Next Episode 5"},
        {"s01e01", 2, 0, 0, std::nullopt, "Next s01e01"},
        {"", 12, 10, 12, 1.0, "12/10 eps"},
        {"", std::nullopt, 10, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        SimklLibraryItem item;
        if (*c.next)
            item.nextToWatch = QString::fromLatin1(c.next);
        item.watchedEpisodes = c.watched;
        item.totalEpisodes = c.total;
        EXPECT_EQ(item.displayWatchedEpisodes(), c.shown) << c.next;
        EXPECT_EQ(item.episodeProgress(), c.progress) << c.next;
        EXPECT_EQ(item.progressSubtitle(), c.subtitle ? std::optional<QString>(QString::fromUtf8(c.subtitle)) : std::nullopt)
            << c.next;
    }
    EXPECT_EQ(SimklLibraryItem::parseNextToWatch(QStringLiteral("next: s3 e12")), std::make_pair(3, 12));
    EXPECT_EQ(SimklLibraryItem::parseNextToWatch(QStringLiteral("2 X 7")), std::make_pair(2, 7));
    EXPECT_FALSE(SimklLibraryItem::parseNextToWatch(QStringLiteral("Episode 5")));
}

TEST(SimklPlayback, ReadsPausedItems) {
    const auto ep = SimklPlayback::fromApiEntry(parse(R"({"progress":150,"paused_at":"2024-01-01T00:00:00Z",
        "show":{"title":" Lost ","ids":{"simkl":"7"},"poster":"p"},"episode":{"season":2,"episode":9}})"));
    EXPECT_TRUE(ep.isShow);
    EXPECT_EQ(ep.progress, 1.0);
    EXPECT_EQ(ep.title, "Lost");
    EXPECT_EQ(ep.ids.simkl, "7");
    EXPECT_EQ(ep.seasonNumber, 2);
    EXPECT_EQ(ep.episodeNumber, 9);
    EXPECT_TRUE(ep.pausedAt);

    const auto film = SimklPlayback::fromApiEntry(parse(R"({"progress":42.5,"movie":{"title":"Up","year":2009},
        "episode":{"season":1,"number":3,"episode":4}})"));
    EXPECT_FALSE(film.isShow);
    EXPECT_DOUBLE_EQ(film.progress, 0.425);
    EXPECT_EQ(film.year, 2009);
    EXPECT_EQ(film.episodeNumber, 3);

    const auto bare = SimklPlayback::fromApiEntry(parse("{}"));
    EXPECT_EQ(bare.progress, 0.0);
    EXPECT_TRUE(bare.isShow);
    EXPECT_EQ(bare.toJson().dump(),
              R"({"progress":0.0,"isShow":true,"ids":{},"title":"","year":null,"posterUrl":null,)"
              R"("seasonNumber":null,"episodeNumber":null,"pausedAt":null})");
    EXPECT_THROW(SimklPlayback::fromApiEntry(parse(R"({"progress":"50"})")), DecodeError);
}

TEST(SimklRecHit, RelatedTitlesInOrder) {
    const auto hits = SimklRecHit::listFromDetail(parse(R"({"users_recommendations":[
        {"title":" A ","ids":{"simkl":1},"year":2001.9,"type":" anime "},
        "junk", 4,
        {"title":"  ","ids":{"slug":"only-slug"}},
        {"ids":{"imdb":"tt9"}},
        {"title":"C"}]})"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].title, "A");
    EXPECT_EQ(hits[0].year, 2001);
    EXPECT_EQ(hits[0].type, "anime");
    EXPECT_EQ(hits[1].ids.imdb, "tt9");
    EXPECT_EQ(hits[2].title, "C");
    EXPECT_TRUE(SimklRecHit::listFromDetail(parse("{}")).empty());
    EXPECT_THROW(SimklRecHit::listFromDetail(parse(R"({"users_recommendations":{}})")), DecodeError);
}

TEST(SimklActivities, ReadsSectionsWithTheirFallbacks) {
    const auto a = SimklActivities::fromApi(parse(R"({
        "all":"2024-05-01T00:00:00Z",
        "tv_shows":{"all":"ignored"},
        "tv":{"all":"2024-04-01T00:00:00Z","lists":{"watching":"2024-03-01T00:00:00Z","hold":"2024-02-01"},
              "plantowatch":"2024-01-01","dropped":2023},
        "anime_lists":{"all":"2023-12-01T00:00:00Z","completed":"2023-11-01"},
        "movie":{"watching":"2023-10-01","plantowatch":"2023-09-01","hold":"not read"},
        "playbacks":{"episodes":"2023-08-01","movies":"2023-07-01"}})"));
    EXPECT_EQ(a.tvWatching, "2024-03-01T00:00:00Z"); // "lists" before "all"
    EXPECT_EQ(a.tvHold, "2024-02-01");
    EXPECT_EQ(a.tvPlanToWatch, "2024-01-01"); // not in "lists": the section itself
    EXPECT_EQ(a.tvDropped, "2023");           // text form
    EXPECT_EQ(a.animeWatching, "2023-12-01T00:00:00Z"); // only "all"
    EXPECT_EQ(a.animeCompleted, "2023-11-01");
    EXPECT_EQ(a.moviesWatching, "2023-10-01");
    EXPECT_EQ(a.moviesPlanToWatch, "2023-09-01");
    EXPECT_FALSE(a.moviesDropped);
    EXPECT_EQ(a.playback, "2023-08-01");
    EXPECT_EQ(a.raw["all"], "2024-05-01T00:00:00Z");
    EXPECT_EQ(a.dateFromStamp(), "2024-03-01T00:00:00Z");

    const auto stored = SimklActivities::fromJson(a.toJson());
    EXPECT_EQ(stored.toJson(), a.toJson());
    EXPECT_EQ(a.toJson().size(), 16u);

    EXPECT_TRUE(SimklActivities::fromApi(parse("[]")).raw.empty());
    EXPECT_FALSE(SimklActivities().dateFromStamp());
    EXPECT_THROW(SimklActivities::fromApi(parse(R"({"tv":"x"})")), DecodeError);
    EXPECT_THROW(SimklActivities::fromJson(parse(R"({"tvWatching":1})")), DecodeError);
    EXPECT_TRUE(SimklActivities::fromJson(parse(R"({"raw":null})")).raw.is_object());
}

TEST(SimklActivities, ComparesGroupsWithStoredStamps) {
    SimklActivities stored;
    stored.tvWatching = QStringLiteral("1");
    stored.playback = QStringLiteral("p");
    stored.tvHold = QStringLiteral("h");
    SimklActivities fresh = stored;
    EXPECT_TRUE(fresh.watchingUnchanged(stored));
    EXPECT_TRUE(fresh.planToWatchUnchanged(stored));
    EXPECT_TRUE(fresh.playbackUnchanged(stored));
    EXPECT_TRUE(fresh.statusBucketsUnchanged(stored));

    fresh.animeWatching = QStringLiteral("2");
    fresh.animeHold = QStringLiteral("h2");
    EXPECT_FALSE(fresh.watchingUnchanged(stored));
    EXPECT_TRUE(fresh.playbackUnchanged(stored));
    EXPECT_FALSE(fresh.statusBucketsUnchanged(stored));

    const std::optional<SimklActivities> none;
    EXPECT_FALSE(stored.watchingUnchanged(none));
    EXPECT_FALSE(stored.planToWatchUnchanged(none));
    EXPECT_FALSE(stored.playbackUnchanged(none));
    EXPECT_FALSE(stored.statusBucketsUnchanged(none));
}

TEST(SimklWatchStatus, Names) {
    EXPECT_EQ(kSimklWatchStatusNames.name(SimklWatchStatus::plantowatch), "plantowatch");
    EXPECT_EQ(kSimklWatchStatusNames.fromName(QStringLiteral("dropped"), SimklWatchStatus::watching), SimklWatchStatus::dropped);
    EXPECT_EQ(kSimklWatchStatusNames.fromName(QStringLiteral("Dropped"), SimklWatchStatus::watching), SimklWatchStatus::watching);
}
