/*
 * Checks the logic behind the title page without any QML. The table tests call static helpers that
 * pick the richest variant, keep the version list steady, format the text and sort trailer
 * addresses. The fixture tests drive a whole view model: it is given a library, where needed a
 * router, and then a route item, and the results are read from its getters or the router's top
 * page. The last tests cover the download sheets, both their rows and the item an episode is
 * marked under.
 */
#include "app/kivo_router.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_fixture.h"
#include "screens/detail/download_sheets.h"
#include "screens/detail/title_detail_view_model.h"
#include "services/download/download_settings.h"

#include <QUrl>

using namespace kivo;
using namespace kivo::test;
using std::chrono::minutes;

namespace {

// Sets just the id, title and address, so each test adds the one or two fields its rule depends
// on. The address is never empty, which matters where a test expects playing to be refused.
MediaItem film(const QString &id) {
    MediaItem m;
    m.id = id;
    m.title = id;
    m.playUrl = QStringLiteral("http://example.invalid/") + id;
    return m;
}

// Keeps the order of the input, so comparing ids also checks the order of the items.
QStringList ids(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id;
    return out;
}

// The score decides which variant supplies the details. A TMDB id is worth 8 and a backdrop 4
// more, so "richer" reaches 12 against 8 for the route item and wins although it is listed second.
// "equal" also scores 8, and a tie is not enough to displace the route item.
TEST(TitleDetailTables, TheRichestVariantSeedsTheDetailsAndTiesKeepTheRouteItem) {
    MediaItem route = film(QStringLiteral("route"));
    route.tmdbId = 42;
    MediaItem richer = film(QStringLiteral("richer"));
    richer.tmdbId = 42;
    richer.backdropUrl = QStringLiteral("http://art.invalid/b.jpg");
    MediaItem equal = film(QStringLiteral("equal"));
    equal.tmdbId = 7;
    EXPECT_EQ(TitleDetailViewModel::detailsRichness(route), 8);
    EXPECT_EQ(TitleDetailViewModel::detailsRichness(richer), 12);
    EXPECT_EQ(TitleDetailViewModel::detailsSeed(route, {equal, richer}).id, u"richer");
    EXPECT_EQ(TitleDetailViewModel::detailsSeed(route, {equal}).id, u"route");

    // The id and backdrop give 12, and plot, poster and custom catalogue origin together add the
    // other 4. The spaces around the backdrop address do not cost it its points.
    MediaItem full = film(QStringLiteral("full"));
    full.tmdbId = 1;
    full.backdropUrl = QStringLiteral(" b ");
    full.plot = QStringLiteral("plot");
    full.posterUrl = QStringLiteral("p");
    full.origin = MediaOrigin::customCatalog;
    EXPECT_EQ(TitleDetailViewModel::detailsRichness(full), 16);
    // A TMDB id of 0 and a plot made of spaces count as absent, so the score stays 0.
    MediaItem blank = film(QStringLiteral("blank"));
    blank.tmdbId = 0;
    blank.plot = QStringLiteral("   ");
    EXPECT_EQ(TitleDetailViewModel::detailsRichness(blank), 0);
}

TEST(TitleDetailTables, AVersionListThatShrinksToOneKeepsTheFullerList) {
    // Passed to each call and updated by it, this is the memory that lets a short list be answered
    // with the fuller one. The calls below depend on each other, so their order matters.
    std::vector<MediaItem> kept;
    const std::vector<MediaItem> three{film(QStringLiteral("a")), film(QStringLiteral("b")),
                                       film(QStringLiteral("c"))};
    EXPECT_EQ(ids(TitleDetailViewModel::stableVariants(three, kept)), (QStringList{"a", "b", "c"}));

    // A lone item with a known id replaces its entry in place: b keeps the second position but
    // shows the new title.
    MediaItem newB = film(QStringLiteral("b"));
    newB.title = QStringLiteral("B again");
    const std::vector<MediaItem> shown = TitleDetailViewModel::stableVariants({newB}, kept);
    EXPECT_EQ(ids(shown), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(shown[1].title, u"B again");
    // A lone item with an unknown id is appended to the answer but not remembered, as the empty
    // list on the next call gives a, b, c again, without d.
    EXPECT_EQ(ids(TitleDetailViewModel::stableVariants({film(QStringLiteral("d"))}, kept)),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(ids(TitleDetailViewModel::stableVariants({}, kept)), (QStringList{"a", "b", "c"}));
    // Two or more items are taken as a real new list: they replace what was remembered, even
    // though three were kept before.
    EXPECT_EQ(ids(TitleDetailViewModel::stableVariants({film(QStringLiteral("x")), film(QStringLiteral("y"))},
                                                       kept)),
              (QStringList{"x", "y"}));
    EXPECT_EQ(ids(kept), (QStringList{"x", "y"}));
}

TEST(TitleDetailTables, DurationsArtAndTheMetaLine) {
    // Hours appear from 60 minutes on, and the minutes stay even when they are zero. 125 minutes
    // is 2 × 60 + 5, so "2h 5m".
    EXPECT_EQ(TitleDetailViewModel::formatDuration(minutes(59)), u"59m");
    EXPECT_EQ(TitleDetailViewModel::formatDuration(minutes(60)), u"1h 0m");
    EXPECT_EQ(TitleDetailViewModel::formatDuration(minutes(125)), u"2h 5m");

    // The arguments are in order of preference. The first one that is not blank wins and is
    // trimmed; null and all-space values are passed over.
    EXPECT_EQ(
        TitleDetailViewModel::stickyArt(QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c")),
        u"a");
    EXPECT_EQ(
        TitleDetailViewModel::stickyArt(QStringLiteral("  "), QStringLiteral(" b"), QStringLiteral("c")),
        u"b");
    EXPECT_EQ(TitleDetailViewModel::stickyArt(std::nullopt, std::nullopt, QStringLiteral("c")), u"c");

    // Parts are joined in a fixed order and a blank one leaves no empty separator, as the studio
    // shows. The rating keeps one decimal, and 148 minutes is 2 × 60 + 28.
    TitleDetailViewModel::MetaParts parts;
    parts.year = 2010;
    parts.contentRating = QStringLiteral("PG-13");
    parts.rating = 7.0;
    parts.duration = minutes(148);
    parts.studio = QStringLiteral(" ");
    parts.sourceLabel = QStringLiteral("Panel");
    EXPECT_EQ(TitleDetailViewModel::metaLineFor(parts), u"2010 · PG-13 · ★ 7.0 · 2h 28m · Panel");
    // With many sources a single source label is left out, while the other parts stay as they
    // were.
    parts.manySources = true;
    EXPECT_EQ(TitleDetailViewModel::metaLineFor(parts), u"2010 · PG-13 · ★ 7.0 · 2h 28m");
}

TEST(TitleDetailTables, OnlyWebAddressesLeaveTheAppAndOnlyNetworkSchemesPlayInIt) {
    const struct {
        const char *address;
        TrailerRoute route;
    } cases[] = {{"https://www.youtube.com/watch?v=abc", TrailerRoute::external},
                 {"HTTP://trailers.example/t.mp4", TrailerRoute::external},
                 {"rtsp://cam.example/trailer", TrailerRoute::player},
                 {"file:///etc/passwd", TrailerRoute::refused},
                 {"/home/user/trailer.mp4", TrailerRoute::refused},
                 {"myapp://run?cmd=x", TrailerRoute::refused},
                 {"javascript:alert(1)", TrailerRoute::refused},
                 {"https://", TrailerRoute::refused},
                 {"", TrailerRoute::refused}};
    for (const auto &c : cases)
        EXPECT_EQ(trailerRouteFor(QString::fromLatin1(c.address)), c.route) << c.address;
}

// A trailer key in the details takes precedence over the item's own trailer address, which is used
// when there are no details. The playable trailer gets its own id, "trailer-" plus the details id,
// so it cannot be confused with the film.
TEST(TitleDetailTables, TheDetailsTrailerKeyOpensItsYouTubePage) {
    MediaDetails details;
    details.id = QStringLiteral("tmdb:1");
    details.trailerKey = QStringLiteral("abc123");
    MediaItem chosen = film(QStringLiteral("f"));
    chosen.trailerUrl = QStringLiteral("https://other.example/t");
    EXPECT_EQ(TitleDetailViewModel::trailerAddress(details, chosen),
              u"https://www.youtube.com/watch?v=abc123");
    EXPECT_EQ(TitleDetailViewModel::trailerAddress(std::nullopt, chosen), u"https://other.example/t");
    const MediaItem trailer = TitleDetailViewModel::trailerItem(details, chosen, QStringLiteral("rtsp://x/t"),
                                                                QStringLiteral("F — Trailer"));
    EXPECT_EQ(trailer.id, u"trailer-tmdb:1");
    EXPECT_EQ(trailer.kind, MediaKind::network);
    EXPECT_EQ(trailer.origin, MediaOrigin::url);
    EXPECT_EQ(trailer.playUrl, u"rtsp://x/t");
}

class TitleDetailViewModelTest : public LibraryFixture {};

TEST_F(TitleDetailViewModelTest, ATrailerReachesTheLauncherOnlyForWebAddresses) {
    LibraryProvider &library = makeLibrary();
    KivoRouter router{RouterOptions{}};
    router.start(QStringLiteral("/home"));
    const struct {
        const char *address;
        bool launched;
        bool played;
    } cases[] = {{"https://trailers.example/t", true, false},
                 {"file:///etc/passwd", false, false},
                 {"kivo-custom://launch", false, false},
                 {"rtsp://trailers.example/t", false, true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        // Declared before the model, because the opener below captures it by reference and must
        // not outlive it.
        QList<QUrl> launched;
        TitleDetailViewModel model;
        // Stands in for the system's URL launcher, so no browser opens; returning true reports
        // that the address was opened.
        model.setUrlOpener([&](const QUrl &url) {
            launched << url;
            return true;
        });
        model.setLibraryObject(&library);
        model.setRouterObject(&router);
        // Each round gets a new id, as the library is shared by all four rounds and could
        // otherwise answer from an earlier one.
        MediaItem m = film(QStringLiteral("trailer-film-%1").arg(++n));
        m.trailerUrl = QString::fromLatin1(c.address);
        model.setRouteItem(m);
        // The trailer is offered even for an address that will be refused; the decision falls in
        // openTrailer().
        EXPECT_TRUE(model.trailerShown());
        model.openTrailer();
        // Waits for the player page where one is expected. In the other rounds the condition is
        // true at once, so nothing is waited for.
        ASSERT_TRUE(runUntil([&] { return !c.played || router.topPage()->path == u"/player"; }));
        EXPECT_EQ(launched.size(), c.launched ? 1 : 0);
        if (c.launched)
            EXPECT_EQ(launched.front().toString(), QString::fromLatin1(c.address));
        if (c.played)
            EXPECT_EQ(std::get_if<MediaItem>(&router.topPage()->extra)->playUrl,
                      QString::fromLatin1(c.address));
        else
            EXPECT_NE(router.topPage()->path, u"/player");
        // The router is shared too: a player page left on top would make the next round's check
        // fail.
        while (router.topPage()->path == u"/player")
            router.pop();
    }
}

TEST_F(TitleDetailViewModelTest, ANewRouteItemShowsItsOwnDetailsNotTheLastOnes) {
    LibraryProvider &library = makeLibrary();
    MediaItem first = film(QStringLiteral("first"));
    first.plot = QStringLiteral("The first plot");
    // Nine genres go in and the page shows the first six, A to F.
    first.genres = QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    MediaItem second = film(QStringLiteral("second"));
    library.vod().mergeIntoCache({first, second});
    TitleDetailViewModel model;
    model.setLibraryObject(&library);
    model.setRouteItem(first);
    ASSERT_TRUE(runUntil([&] { return !model.loading(); }));
    EXPECT_EQ(model.overview(), u"The first plot");
    EXPECT_EQ(model.genres(), (QStringList{"A", "B", "C", "D", "E", "F"}));
    model.setRouteItem(second);
    // The id changes as soon as the route item is set, before loading ends; the title and plot are
    // read after the wait.
    EXPECT_EQ(model.itemId(), u"second");
    ASSERT_TRUE(runUntil([&] { return !model.loading(); }));
    EXPECT_EQ(model.title(), u"second");
    // The second film has no plot, so text here could only be left over from the first.
    EXPECT_TRUE(model.overview().isEmpty());
}

TEST_F(TitleDetailViewModelTest, ASeriesCannotPlayFromTheTitlePage) {
    LibraryProvider &library = makeLibrary();
    KivoRouter router{RouterOptions{}};
    router.start(QStringLiteral("/home"));
    TitleDetailViewModel model;
    model.setLibraryObject(&library);
    model.setRouterObject(&router);
    // The item does have an address, so it is its kind, not a missing URL, that keeps play() from
    // moving the router off /home.
    MediaItem show = film(QStringLiteral("show"));
    show.kind = MediaKind::series;
    model.setRouteItem(show);
    EXPECT_TRUE(model.series());
    model.play();
    EXPECT_EQ(router.topPage()->path, u"/home");
}

TEST(DownloadSheets, TheDownloadNextRowCountsTheClampedAheadSetting) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    // The setting is held between 1 and 10 before it is counted: 0 becomes 1, 25 becomes 10 and 3
    // stays.
    for (const auto &[setting, shown] : {std::pair{0, "Download next 1"}, std::pair{25, "Download next 10"},
                                         std::pair{3, "Download next 3"}}) {
        DownloadSettings settings;
        settings.downloadAheadCount = setting;
        const auto rows = episodeSheetRows(t, settings.aheadCountClamped());
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[3].title, QString::fromUtf8(shown));
    }
    SeriesSeason season;
    season.seasonNumber = 2;
    season.name = QStringLiteral("Season 2");
    const auto seriesRows = seriesSheetRows(t, season);
    ASSERT_EQ(seriesRows.size(), 2u);
    EXPECT_EQ(seriesRows[0].title, u"Download Season 2");
    EXPECT_EQ(seriesRows[1].subtitle, u"Queue every episode for offline");
    // Without a selected season the season's own row is dropped, leaving one.
    EXPECT_EQ(seriesSheetRows(t, std::nullopt).size(), 1u);
}

// The mark target mixes two sources: id, numbers and duration come from the episode, while the
// series title, the TMDB id and, as the episode has none here, the artwork come from the series.
// The series' play address is not copied, so the target itself cannot be played.
TEST(DownloadSheets, TheMarkTargetIsBuiltFromTheEpisodeAndTheSeries) {
    SeriesEpisode episode;
    episode.id = QStringLiteral("ep-7");
    episode.title = QStringLiteral("The Seventh");
    episode.seasonNumber = 1;
    episode.episodeNumber = 7;
    episode.duration = std::chrono::minutes(42);
    MediaItem shell = film(QStringLiteral("show"));
    shell.title = QStringLiteral("The Show");
    shell.kind = MediaKind::series;
    shell.origin = MediaOrigin::jellyfin;
    shell.sourceId = QStringLiteral("jf");
    shell.serverItemId = QStringLiteral("srv-9");
    shell.thumbnailUrl = QStringLiteral("http://art.invalid/show.jpg");
    shell.tmdbId = 99;

    const MediaItem target =
        downloadSheetMarkTarget(nullptr, EpisodeSheetInput{episode, {}, shell, std::nullopt});
    EXPECT_EQ(target.id, u"ep-7");
    EXPECT_EQ(target.kind, MediaKind::vod);
    EXPECT_EQ(target.subtitle.value_or(QString()), u"The Show · S01E07");
    EXPECT_EQ(target.thumbnailUrl.value_or(QString()), u"http://art.invalid/show.jpg");
    // For a Jellyfin series the series id is the server's item id, and the episode's own id
    // becomes the server item id.
    EXPECT_EQ(target.seriesId.value_or(QString()), u"srv-9");
    EXPECT_EQ(target.serverItemId.value_or(QString()), u"ep-7");
    EXPECT_EQ(target.seasonNumber.value_or(0), 1);
    EXPECT_EQ(target.episodeNumber.value_or(0), 7);
    EXPECT_EQ(target.duration.value_or(std::chrono::milliseconds(0)), std::chrono::minutes(42));
    EXPECT_EQ(target.tmdbId.value_or(0), 99);
    EXPECT_TRUE(target.playUrl.isEmpty());

    // For Xtream the stream id identifies the series. No server item id is set, although the
    // series object still carries "srv-9".
    shell.origin = MediaOrigin::iptvXtream;
    shell.streamId = QStringLiteral("123");
    const MediaItem xtream = episodeMarkItem(episode, shell);
    EXPECT_EQ(xtream.seriesId.value_or(QString()), u"123");
    EXPECT_FALSE(xtream.serverItemId.has_value());

    // An item given with the input is used as it is, ahead of one built from the episode.
    MediaItem card = film(QStringLiteral("card-item"));
    EXPECT_EQ(downloadSheetMarkTarget(nullptr, EpisodeSheetInput{episode, {}, shell, card}).id, u"card-item");
}

} // namespace
