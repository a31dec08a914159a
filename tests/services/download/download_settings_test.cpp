/*
 * Pins how download settings are read from JSON, written back and copied with changes, and how
 * episodes are picked around a given one. The settings tests go through fromJson, toJson and
 * copyWith and compare whole values as well as single fields. The picker tests share one small
 * series from series(), which has an empty season in it, and compare the picked lists as
 * comma-joined ids.
 */
#include "core/errors.h"
#include "services/download/download_settings.h"
#include "services/download/episode_selection.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using std::chrono::minutes;

TEST(DownloadSettingsJson, ReadsDefaultsTruncatesNumbersAndRefusesWrongKinds) {
    const DownloadSettings defaults = DownloadSettings::fromJson(Json::object());
    EXPECT_FALSE(defaults.downloadAheadWhileWatching);
    EXPECT_EQ(defaults.downloadAheadCount, 2);
    EXPECT_TRUE(defaults.wifiOnly);
    EXPECT_FALSE(defaults.removeAfterWatch);
    EXPECT_FALSE(defaults.downloadNewOnUpdate);
    EXPECT_EQ(defaults.dvrPadBefore, minutes(5));
    EXPECT_EQ(defaults.dvrPadAfter, minutes(10));
    EXPECT_EQ(defaults.toJson().dump(),
              R"({"downloadAheadWhileWatching":false,"downloadAheadCount":2,"wifiOnly":true,"removeAfterWatch":false,)"
              R"("downloadNewOnUpdate":false,"dvrPadBeforeMinutes":5,"dvrPadAfterMinutes":10})");

    // Fractions are cut, not rounded: 3.7 becomes 3 and 1.5 minutes becomes 1. Null counts as
    // absent, so wifiOnly keeps its default of true, while an explicit 0 is kept rather than
    // replaced by the default of 10.
    const DownloadSettings read = DownloadSettings::fromJson(Json::parse(
        R"({"downloadAheadCount":3.7,"wifiOnly":null,"dvrPadBeforeMinutes":1.5,"dvrPadAfterMinutes":0,"removeAfterWatch":true})"));
    EXPECT_EQ(read.downloadAheadCount, 3);
    EXPECT_TRUE(read.wifiOnly);
    EXPECT_EQ(read.dvrPadBefore, minutes(1));
    EXPECT_EQ(read.dvrPadAfter, minutes(0));
    EXPECT_TRUE(read.removeAfterWatch);
    EXPECT_EQ(DownloadSettings::fromJson(read.toJson()), read);

    // A value of the wrong kind is refused with DecodeError instead of falling back to the
    // default, even when it could be converted, as with "3".
    for (const char *bad : {R"({"wifiOnly":"yes"})", R"({"downloadAheadCount":"3"})", R"({"dvrPadAfterMinutes":true})"})
        EXPECT_THROW(DownloadSettings::fromJson(Json::parse(bad)), DecodeError) << bad;
}

TEST(DownloadSettingsCopy, ReplacesOnlyGivenFieldsAndClampsTheAheadCount) {
    const DownloadSettings base;
    DownloadSettingsChanges changes;
    changes.wifiOnly = false;
    changes.dvrPadAfter = minutes(25);
    changes.downloadAheadCount = 4;
    const DownloadSettings copy = base.copyWith(changes);
    EXPECT_FALSE(copy.wifiOnly);
    EXPECT_EQ(copy.dvrPadAfter, minutes(25));
    EXPECT_EQ(copy.downloadAheadCount, 4);
    EXPECT_EQ(copy.dvrPadBefore, base.dvrPadBefore);
    EXPECT_EQ(copy.downloadAheadWhileWatching, base.downloadAheadWhileWatching);
    EXPECT_EQ(base.copyWith({}), base);

    // Counts outside 1 to 10 come back at the nearest bound: -3 and 0 give 1, 25 gives 10. The
    // clamped value is read through aheadCountClamped.
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {4, 4}, {10, 10}, {25, 10}};
    for (const auto &[count, clamped] : cases) {
        DownloadSettingsChanges c;
        c.downloadAheadCount = count;
        EXPECT_EQ(base.copyWith(c).aheadCountClamped(), clamped) << count;
    }
}

SeriesEpisode episode(std::int64_t season, std::int64_t number) {
    SeriesEpisode e;
    e.id = QStringLiteral("s%1e%2").arg(season).arg(number);
    e.seasonNumber = season;
    e.episodeNumber = number;
    return e;
}

// Season 1: episodes 1-4, season 2: 1-3, season 3: empty, season 4: 1.
SeriesInfo series() {
    SeriesInfo info;
    const std::pair<int, int> layout[] = {{1, 4}, {2, 3}, {3, 0}, {4, 1}};
    for (const auto &[number, count] : layout) {
        SeriesSeason season;
        season.seasonNumber = number;
        for (int e = 1; e <= count; ++e)
            season.episodes.append(episode(number, e));
        info.seasons.append(season);
    }
    return info;
}

QString ids(const QList<SeriesEpisode> &episodes) {
    QStringList out;
    for (const SeriesEpisode &e : episodes)
        out.append(e.id);
    return out.join(QLatin1Char(','));
}

TEST(EpisodePickers, PickAcrossSeasonsAsTheTableSays) {
    const SeriesInfo info = series();
    EXPECT_EQ(ids(flattenedEpisodes(info)), QStringLiteral("s1e1,s1e2,s1e3,s1e4,s2e1,s2e2,s2e3,s4e1"));

    struct After {
        int season, number, count;
        const char *expected;
    };
    const After after[] = {
        {1, 3, 3, "s1e4,s2e1,s2e2"}, // from the second-to-last of season 1
        {1, 1, 1, "s1e2"},
        {2, 3, 5, "s4e1"},           // past an empty season to the end
        {4, 1, 2, ""},               // the last episode
        {1, 1, 0, ""},
        {1, 1, -1, ""},
        {9, 1, 3, ""},               // no such episode
    };
    // The count is an upper limit: after 2x3 five are asked for and one is left, s4e1. A zero or
    // negative count and an unknown start give an empty list.
    for (const After &c : after)
        EXPECT_EQ(ids(episodesAfter(info, c.season, c.number, c.count)), QLatin1String(c.expected))
            << c.season << "x" << c.number << " count " << c.count;

    const std::tuple<int, int, const char *> before[] = {
        {2, 1, "s1e4"}, {1, 1, ""}, {1, 3, "s1e2"}, {4, 1, "s2e3"}, {2, 9, ""}};
    // The previous episode may lie in an earlier season, and the empty season 3 is skipped: before
    // 4x1 comes s2e3. An episode the series lacks, 2x9, has no previous one.
    for (const auto &[season, number, expected] : before)
        EXPECT_EQ(ids(episodesBefore(info, season, number)), QLatin1String(expected)) << season << "x" << number;

    // The starting episode itself is included. With no start, or one the season lacks such as 7,
    // the whole season is returned; the empty season 3 and the missing season 5 give nothing.
    const std::tuple<int, std::optional<std::int64_t>, const char *> remaining[] = {
        {1, 3, "s1e3,s1e4"}, {1, std::nullopt, "s1e1,s1e2,s1e3,s1e4"}, {1, 7, "s1e1,s1e2,s1e3,s1e4"},
        {3, 1, ""},          {5, 1, ""},                               {2, 1, "s2e1,s2e2,s2e3"}};
    for (const auto &[season, from, expected] : remaining)
        EXPECT_EQ(ids(remainingInSeason(info, season, from)), QLatin1String(expected)) << season;
}

TEST(EpisodePickers, NewIdsNeedAPreviousLook) {
    const QStringList current = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // An empty earlier list means there was no previous look, so no id counts as new; otherwise
    // the first look would report all four.
    EXPECT_TRUE(newEpisodeIds(current, {}).isEmpty());
    EXPECT_EQ(newEpisodeIds(current, {QStringLiteral("b"), QStringLiteral("x")}),
              (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_TRUE(newEpisodeIds(current, current).isEmpty());
}

} // namespace
} // namespace kivo
