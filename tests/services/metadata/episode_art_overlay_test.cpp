/*
 * Checks how gaps in a season's episodes are filled from art fetched elsewhere. The helpers build
 * a one-season series, its list item and single art entries, and the tests move from the small
 * decisions (which file an address names, whether a title is generic, whether a still is missing)
 * to the merge, whose results show the same distinctions. A merge hands back a new series when
 * something was filled and the very same pointer when nothing was, so pointer comparison tells a
 * change. The closing test sends TMDB season records through their own merge call and expects the
 * fields to land in the matching places.
 */
#include "services/metadata/episode_art_overlay.h"

#include "services/metadata/tmdb_client.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Still addresses in the cases below repeat the file name series-poster.jpg under other hosts and
// size folders, which is what makes them count as the series poster.
const QString kPoster = QStringLiteral("https://image.tmdb.org/t/p/w500/series-poster.jpg");

// Still and plot are absent unless passed, and duration and air date are left unset, so a new
// episode starts with gaps. The merge expectations rely on that: a field that stays empty there
// was empty from here.
SeriesEpisode episode(int number, const QString &title, std::optional<QString> still = std::nullopt,
                      std::optional<QString> plot = std::nullopt) {
    SeriesEpisode e;
    e.id = QStringLiteral("ep-%1").arg(number);
    e.episodeNumber = number;
    e.seasonNumber = 1;
    e.title = title;
    e.extension = QStringLiteral("mkv");
    e.thumbnailUrl = std::move(still);
    e.plot = std::move(plot);
    e.playUrl = QStringLiteral("http://h/ep/%1.mkv").arg(number);
    return e;
}

// The series is filled while mutable and returned as a pointer to const, so tests can keep it and
// compare it with the merge result afterwards.
std::shared_ptr<const SeriesInfo> seriesOf(QList<SeriesEpisode> episodes, int seasonNumber = 1) {
    auto s = std::make_shared<SeriesInfo>();
    s->seriesId = QStringLiteral("s-1");
    s->name = QStringLiteral("Dark");
    s->posterUrl = kPoster;
    SeriesSeason season;
    season.seasonNumber = seasonNumber;
    season.name = QStringLiteral("Season %1").arg(seasonNumber);
    season.posterUrl = QStringLiteral("https://h/season.jpg");
    season.episodes = std::move(episodes);
    s->seasons = {season};
    return s;
}

// Every entry made here carries 45 minutes and no air date. A test that wants no runtime must
// reset it or build the entry by hand, because 45 minutes would fill any episode without a
// duration.
SeasonEpisodeArt art(int number, const QString &title, const QString &still, const QString &overview) {
    SeasonEpisodeArt a;
    a.episodeNumber = number;
    a.seasonNumber = 1;
    a.title = title;
    a.stillUrl = still;
    a.overview = overview;
    a.runtime = 45min;
    return a;
}

// The cover address has an upper-case extension and a query, so a still called cover.png matches
// it only when file names are compared without case and query.
MediaItem seriesItem() {
    MediaItem item(QStringLiteral("series-1"), QStringLiteral("Dark"), QString(), MediaKind::series,
                   MediaOrigin::iptvXtream);
    item.thumbnailUrl = QStringLiteral("https://cdn.example/thumbs/cover.PNG?v=2");
    return item;
}

} // namespace

// A fingerprint is the last path segment, percent-decoded and lower-cased, with query and fragment
// dropped: "original/abc.jpg?x=1#f" and "w500/Abc.JPG" both give "abc.jpg". Blank text and a path
// ending in a slash name no file and give no value; an empty string would instead make unrelated
// addresses look equal.
TEST(EpisodeArtOverlay, FingerprintsNameTheFileAcrossHostsSizesAndQueries) {
    const struct {
        const char *url;
        std::optional<QString> fingerprint;
    } cases[] = {
        {"https://image.tmdb.org/t/p/w500/Abc.JPG", QStringLiteral("abc.jpg")},
        {"http://other.host/t/p/original/abc.jpg?x=1#f", QStringLiteral("abc.jpg")},
        {"  abc.jpg  ", QStringLiteral("abc.jpg")},
        {"folder/sub/abc.jpg", QStringLiteral("abc.jpg")},
        {"https://h/a%20b.jpg", QStringLiteral("a b.jpg")},
        {"   ", std::nullopt},
        {"https://h/dir/", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EpisodeArtOverlay::artFingerprint(QString::fromUtf8(c.url)), c.fingerprint) << c.url;
}

// A blank title is generic. Otherwise it must be only "ep" or "episode" (also with É, in either
// case) plus a number equal to the episode's own, leading zeros allowed: "Épisode 007" is generic
// for 7, while "Ep. 03" on episode 4 is not. Words after the number, or no number at all, make it
// a real title.
TEST(EpisodeArtOverlay, GenericTitlesGoByTheEpisodeNumber) {
    const struct {
        const char *title;
        int number;
        bool generic;
    } cases[] = {
        {"", 3, true},          {"   ", 3, true},          {"Ep. 03", 3, true},   {"ep3", 3, true},
        {"EPISODE 3", 3, true}, {"Épisode 007", 7, true},  {"épisode 7", 7, true}, {"Episode 4", 3, false},
        {"Ep. 03", 4, false},   {"Pilot", 1, false},       {"Episode 3 - The Past", 3, false},
        {"Episode", 3, false},  {" Episode 0 ", 0, true},
    };
    // The titles are narrow strings with accented letters, so they must be decoded as UTF-8 before
    // the check.
    for (const auto &c : cases)
        EXPECT_EQ(EpisodeArtOverlay::isGenericEpisodeTitle(QString::fromUtf8(c.title), c.number), c.generic)
            << c.title << " #" << c.number;
}

// One expected value serves both checks in the loop. The title "Secrets" and the plot "Plot" are
// real, so the still alone decides whether the episode needs art.
TEST(EpisodeArtOverlay, StillsThatRepeatTheSeriesArtworkCountAsMissing) {
    const auto series = seriesOf({});
    // Its cover is the second artwork a still may repeat; the cover.png row matches this item and
    // not the series poster.
    const MediaItem item = seriesItem();
    const struct {
        std::optional<QString> still;
        bool needs;
    } cases[] = {
        {std::nullopt, true},
        {QStringLiteral("  "), true},
        {kPoster, true},
        // The same file under another size path and host.
        {QStringLiteral("https://mirror.test/t/p/w185/series-poster.jpg"), true},
        {QStringLiteral("https://x.test/cover.png"), true},
        {QStringLiteral("https://image.tmdb.org/t/p/w300/own-still.jpg"), false},
    };
    for (const auto &c : cases) {
        const SeriesEpisode e = episode(1, QStringLiteral("Secrets"), c.still, QStringLiteral("Plot"));
        EXPECT_EQ(EpisodeArtOverlay::needsStill(e, *series, item), c.needs) << c.still.value_or("<none>").toStdString();
        EXPECT_EQ(EpisodeArtOverlay::episodeNeedsArt(e, *series, item), c.needs);
    }
    // A generic title or a blank plot asks for art on its own.
    const QString own = QStringLiteral("https://h/own.jpg");
    EXPECT_TRUE(EpisodeArtOverlay::episodeNeedsArt(episode(2, QStringLiteral("Ep 2"), own, QStringLiteral("P")),
                                                   *series, item));
    EXPECT_TRUE(EpisodeArtOverlay::episodeNeedsArt(episode(2, QStringLiteral("Lies"), own, QStringLiteral(" ")),
                                                   *series, item));
    // Same title and still as the case before, with a real plot. It shows that the blank plot
    // alone caused the request there.
    EXPECT_FALSE(EpisodeArtOverlay::episodeNeedsArt(episode(2, QStringLiteral("Lies"), own, QStringLiteral("P")),
                                                    *series, item));
}

// Each episode stands for one situation: 1 repeats the poster, 3 has its own still but a generic
// title, 4 lacks only a duration, and 6 has a title that names another number.
TEST(EpisodeArtOverlay, MergeFillsOnlyTheGaps) {
    const QString ownStill = QStringLiteral("https://h/own-3.jpg");
    SeriesEpisode withPoster = episode(1, QStringLiteral("Episode 1"),
                                       QStringLiteral("https://img.test/t/p/w92/series-poster.jpg"));
    // A duration is set, yet it is expected to give way to 45 minutes, while the 40 minutes of
    // episode 3 stay. A value this short counts as missing; the exact limit is not tested.
    withPoster.duration = 500ms;
    withPoster.airDate = SeriesEpisode::calendarDate(2017, 12, 1);
    SeriesEpisode ownArt = episode(3, QStringLiteral("Ep. 03"), ownStill);
    ownArt.duration = 40min;
    SeriesEpisode complete = episode(4, QStringLiteral("Pilot"), QStringLiteral("https://h/own-4.jpg"),
                                     QStringLiteral("Own plot"));
    SeriesEpisode wrongNumber = episode(6, QStringLiteral("Episode 4"), QStringLiteral("https://h/own-6.jpg"),
                                        QStringLiteral("Own plot"));
    const auto series = seriesOf({withPoster, ownArt, complete, wrongNumber});

    // The blanks around title, still and plot are deliberate: the merged values are expected
    // trimmed.
    SeasonEpisodeArt first = art(1, QStringLiteral(" The Past "), QStringLiteral(" https://t/still-1.jpg "),
                                 QStringLiteral(" Plot one "));
    // Differs from the episode's own 2017 date, so the result shows which one survived.
    first.airDate = SeriesEpisode::calendarDate(2020, 1, 1);
    // Entries are matched by episode number, not by position, and episode 3 appears twice to fix
    // which duplicate counts.
    QList<SeasonEpisodeArt> list{first,
                                 art(3, QStringLiteral("Old"), QStringLiteral("https://t/old.jpg"),
                                     QStringLiteral("Old plot")),
                                 art(3, QStringLiteral("Lies"), QStringLiteral("https://t/still-3.jpg"),
                                     QStringLiteral("Plot three")),
                                 art(4, QStringLiteral("Replaced?"), QStringLiteral("https://t/4.jpg"),
                                     QStringLiteral("Other")),
                                 art(6, QStringLiteral("Six"), QStringLiteral("https://t/6.jpg"), QString())};
    // Index 4 is the entry for episode 6. Without its runtime there is nothing that episode can
    // take, so its duration must stay empty.
    list[4].runtime.reset();
    const auto merged = EpisodeArtOverlay::mergeSeason(series, 1, list, seriesItem());
    // A fatal check, since the lines below would otherwise go on to read an unmerged series.
    ASSERT_NE(merged, series);
    // Indexes follow the order given to the series, not episode numbers: eps[1] is episode 3 and
    // eps[3] is episode 6.
    const QList<SeriesEpisode> &eps = merged->seasons[0].episodes;

    // The repeated poster gives way to the service's still; 0.5 s takes the runtime.
    EXPECT_EQ(eps[0].thumbnailUrl, QStringLiteral("https://t/still-1.jpg"));
    EXPECT_EQ(eps[0].title, QStringLiteral("The Past"));
    EXPECT_EQ(eps[0].plot, QStringLiteral("Plot one"));
    EXPECT_EQ(eps[0].duration, std::chrono::microseconds(45min));
    EXPECT_EQ(eps[0].airDate, SeriesEpisode::calendarDate(2017, 12, 1));
    EXPECT_EQ(eps[0].playUrl, withPoster.playUrl);
    EXPECT_EQ(eps[0].extension, QStringLiteral("mkv"));
    // The later entry of episode 3 wins; its own still and 40 minutes stay.
    EXPECT_EQ(eps[1].thumbnailUrl, ownStill);
    EXPECT_EQ(eps[1].title, QStringLiteral("Lies"));
    EXPECT_EQ(eps[1].plot, QStringLiteral("Plot three"));
    EXPECT_EQ(eps[1].duration, std::chrono::microseconds(40min));
    // Neither the episode nor its art has a date, so none may appear.
    EXPECT_EQ(eps[1].airDate, std::nullopt);
    // Pilot and "Episode 4" on episode 6 are real titles; only a missing duration fills.
    EXPECT_EQ(eps[2].title, QStringLiteral("Pilot"));
    EXPECT_EQ(eps[2].plot, QStringLiteral("Own plot"));
    EXPECT_EQ(eps[2].duration, std::chrono::microseconds(45min));
    EXPECT_EQ(eps[3].title, QStringLiteral("Episode 4"));
    EXPECT_EQ(eps[3].thumbnailUrl, QStringLiteral("https://h/own-6.jpg"));
    EXPECT_FALSE(eps[3].duration);
    // The season and the rest of the series keep their fields.
    EXPECT_EQ(merged->seasons[0].name, QStringLiteral("Season 1"));
    EXPECT_EQ(merged->seasons[0].posterUrl, QStringLiteral("https://h/season.jpg"));
    EXPECT_EQ(merged->name, QStringLiteral("Dark"));
    EXPECT_EQ(merged->posterUrl, kPoster);
    // The input is untouched.
    EXPECT_EQ(series->seasons[0].episodes[0].title, QStringLiteral("Episode 1"));
}

TEST(EpisodeArtOverlay, AnUnchangedMergeReturnsTheSameSeries) {
    // This episode has no duration, so any matching entry with a runtime would change it.
    const auto series = seriesOf({episode(1, QStringLiteral("Pilot"), QStringLiteral("https://h/own.jpg"),
                                          QStringLiteral("Plot"))});
    // Built by hand because art() would add 45 minutes and fill the missing duration. Its title
    // and still differ from the episode's own, but those are real and must not be replaced.
    SeasonEpisodeArt bare;
    bare.episodeNumber = 1;
    bare.title = QStringLiteral("Other");
    bare.stillUrl = QStringLiteral("https://t/1.jpg");
    SeasonEpisodeArt noSuchEpisode = art(9, QStringLiteral("Nine"), QStringLiteral("https://t/9.jpg"),
                                         QStringLiteral("P"));
    const MediaItem item = seriesItem();
    // Comparing shared pointers compares addresses, so a copy with equal contents would fail here.
    EXPECT_EQ(EpisodeArtOverlay::mergeSeason(series, 1, {}, item), series);
    // An entry for episode 9 must not add an episode. The season 2 case that follows offers a
    // runtime episode 1 could use, so only the season number keeps it out.
    EXPECT_EQ(EpisodeArtOverlay::mergeSeason(series, 1, {bare, noSuchEpisode}, item), series);
    // A season number the series does not have.
    EXPECT_EQ(EpisodeArtOverlay::mergeSeason(series, 2, {art(1, QStringLiteral("A"), QStringLiteral("https://t/a.jpg"),
                                                             QStringLiteral("B"))},
                                             item),
              series);
}

// The source names differ from the episode's: name becomes the title, overview the plot, stillPath
// the thumbnail and runtime the duration.
TEST(TmdbEpisodeStills, SeasonEpisodesBecomeArtFieldByField) {
    TmdbSeasonEpisode tmdb;
    tmdb.episodeNumber = 2;
    tmdb.seasonNumber = 1;
    tmdb.name = QStringLiteral("Lies");
    tmdb.overview = QStringLiteral("Plot two");
    // A full address, expected to reach the episode unchanged.
    tmdb.stillPath = QStringLiteral("https://image.tmdb.org/t/p/w300/two.jpg");
    tmdb.runtime = 51min;
    tmdb.airDate = SeriesEpisode::calendarDate(2017, 12, 1);
    // The generic title and the otherwise empty episode leave every checked field free to be
    // filled, including the air date.
    const auto series = seriesOf({episode(2, QStringLiteral("Episode 2"))});
    const auto merged = TmdbEpisodeStills::mergeSeason(series, 1, {tmdb}, seriesItem());
    ASSERT_NE(merged, series);
    const SeriesEpisode &e = merged->seasons[0].episodes[0];
    EXPECT_EQ(e.title, QStringLiteral("Lies"));
    EXPECT_EQ(e.plot, QStringLiteral("Plot two"));
    EXPECT_EQ(e.thumbnailUrl, tmdb.stillPath);
    EXPECT_EQ(e.duration, std::chrono::microseconds(51min));
    EXPECT_EQ(e.airDate, tmdb.airDate);
    EXPECT_EQ(TmdbEpisodeStills::mergeSeason(series, 1, {}, seriesItem()), series);
}
