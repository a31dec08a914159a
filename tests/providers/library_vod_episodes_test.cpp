// Episode items per source kind, catalogue episodes resolved on first play,
// the sibling-edition fallback, adjacent episodes and the series shells of
// lone episodes (loopback catalogue servers counting their requests).
#include "library_fixture.h"

#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/iptv/vod_grouping.h"
#include "support/fake_catalog_server.h"

#include "services/iptv/xtream/fake_xtream_panel.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// A row with an address also gets a single "HD" variant. Without one, both the url and the
// variants key are left out, which makes an episode that needs its own lookup before it can play.
Json playRow(int number, const QString &id, const QString &url = {}) {
    Json row{{"id", id.toStdString()},
             {"episode", number},
             {"title", ("Episode " + QString::number(number)).toStdString()}};
    if (!url.isEmpty()) {
        row["url"] = url.toStdString();
        row["variants"] = Json::array({Json{{"url", url.toStdString()}, {"label", "HD"}}});
    }
    return row;
}

// A catalogue series answer with its seasons, each a number and its rows.
Json seriesWithSeasons(const QString &id, std::vector<std::pair<int, Json>> seasons) {
    Json list = Json::array();
    // The rows are moved out of the list, which is possible because the function took it by value.
    for (auto &[number, rows] : seasons)
        list.push_back(Json{{"season", number}, {"episodes", std::move(rows)}});
    // Wrapped in "item" like the answer for a single episode, because series and episodes are
    // served from the same items path.
    return Json{{"item", Json{{"id", id.toStdString()},
                              {"title", "Show " + id.toStdString()},
                              {"kind", "series"},
                              {"seasons", std::move(list)}}}};
}

// One library with five sources: two catalogues backed by fake servers, and an Xtream, a Stalker
// and a Jellyfin source whose hosts do not exist. Tests put series into the library's catalogue,
// script the servers and then go through the episodes helper.
class VodEpisodes : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        LibraryProviderOptions o = options();
        // The real catalogue client is used, so the tests cover its requests and parsing too.
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        lib = &makeLibraryWith(std::move(o));
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        // A fixed answer, so that nothing depends on the version of the test binary.
        lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        // The ".invalid" ending is reserved and never resolves. Whatever the tests expect from
        // these three sources must come without the network, or be a failure to load.
        IptvSource portal(QStringLiteral("stk"), QStringLiteral("Portal"), IptvSourceType::stalker,
                          DateTime());
        portal.serverUrl = QStringLiteral("http://portal.invalid/c/");
        IptvSource jellyfin(QStringLiteral("j"), QStringLiteral("Den"), IptvSourceType::jellyfin, DateTime());
        jellyfin.serverUrl = QStringLiteral("http://jf.invalid");
        // The ids given here are the ones items refer to in sourceId: "c1" and "c2" for the
        // catalogues, "src1" for Xtream, "stk" and "j" for the other two.
        lib->sources().setList(makeSharedList<IptvSource>(
            {catalogSource(QStringLiteral("c1"), catalog.rootUrl()),
             catalogSource(QStringLiteral("c2"), other.rootUrl()),
             xtreamSource(QStringLiteral("http://panel.invalid:8080"), std::nullopt, QStringLiteral("user"),
                          QStringLiteral("secret")),
             portal, jellyfin}));
    }
    // A catalogue keeps its root address in playlistUrl, unlike the portal and the media server
    // above, which use serverUrl.
    static IptvSource catalogSource(const QString &id, const QString &address) {
        IptvSource s = source(id);
        s.type = IptvSourceType::custom;
        s.playlistUrl = address;
        return s;
    }
    // The id doubles as streamId, and the title is always "Show", which is where the expected
    // subtitles get their first part.
    static MediaItem series(const QString &id, const QString &sourceId, MediaOrigin origin) {
        MediaItem m(id, QStringLiteral("Show"), QString(), MediaKind::series, origin);
        m.sourceId = sourceId;
        m.streamId = id;
        return m;
    }
    // Without a url the episode has no address of its own. The extension matters for Xtream, where
    // it becomes the ending of the built address.
    static SeriesEpisode episode(const QString &id, std::int64_t season, std::int64_t number,
                                 std::optional<QString> url = std::nullopt) {
        SeriesEpisode e;
        e.id = id;
        e.seasonNumber = season;
        e.episodeNumber = number;
        e.title = id;
        e.extension = QStringLiteral("mkv");
        e.playUrl = std::move(url);
        return e;
    }
    // An episode item as the history or a tracker hands it over.
    static MediaItem playing(const QString &id, const QString &seriesId, std::int64_t season,
                             std::int64_t number) {
        // The item has no address and belongs to "c1". Its series id, season and number are what
        // the neighbour lookups have to go by when its own id is unknown.
        MediaItem m(id, id, QString(), MediaKind::vod, MediaOrigin::customCatalog);
        m.sourceId = QStringLiteral("c1");
        m.seriesId = seriesId;
        m.seasonNumber = season;
        m.episodeNumber = number;
        return m;
    }
    // Used to prove that a lookup was shared or not repeated: the tests expect exactly 1 after
    // several plays.
    int itemRequests(FakeCatalogServer &server, const QString &id) const {
        return int(server.requestsTo(QStringLiteral("items/") + id).size());
    }
    LibraryVodEpisodes &episodes() const { return lib->vod().episodes(); }
    // Runs the lookup to its end and returns an empty optional when there is no neighbour.
    std::optional<MediaItem> next(const MediaItem &m) { return runTask(episodes().nextEpisodeItem(m)); }
    std::optional<MediaItem> previous(const MediaItem &m) {
        return runTask(episodes().previousEpisodeItem(m));
    }

    // Two servers, so that two editions of a series can live in different catalogues and be
    // answered separately.
    FakeCatalogServer catalog;
    FakeCatalogServer other;
    LibraryProvider *lib = nullptr;
};

} // namespace

TEST_F(VodEpisodes, EpisodeItemsFollowTheirSourceKind) {
    // The upper two items are the input, and the rest is what the built item must hold. An empty
    // playUrl is a valid expectation: such an item gets its address later.
    struct Case {
        const char *name;
        MediaItem series;
        SeriesEpisode episode;
        QString id;
        QString playUrl;
        MediaOrigin origin;
        QString subtitle;
        std::optional<QString> serverItemId;
        std::optional<QString> resolution;
        QString seriesId;
    };
    MediaItem jfSeries = series(QStringLiteral("jf-show"), QStringLiteral("j"), MediaOrigin::jellyfin);
    // For a media server the episode's seriesId is this server id, "srv-show", not the library id
    // "jf-show". The other kinds use the series' own id.
    jfSeries.serverItemId = QStringLiteral("srv-show");
    // Xtream builds both id and address from the episode id, so 1001 of "src1" becomes
    // "xtream-ep-src1-1001" and ends in "1001.mkv". Jellyfin gets no address but a server item id
    // and a quality. Stalker keeps the address its episode came with, and the catalogue episode
    // stays without one until its first play. A subtitle names a version just where there is one
    // to name.
    const Case cases[] = {
        {"xtream", series(QStringLiteral("77"), QStringLiteral("src1"), MediaOrigin::iptvXtream),
         episode(QStringLiteral("1001"), 1, 2), QStringLiteral("xtream-ep-src1-1001"),
         QStringLiteral("http://panel.invalid:8080/series/1001.mkv"), MediaOrigin::iptvXtream,
         QStringLiteral("Show · S01E02"), std::nullopt, std::nullopt, QStringLiteral("77")},
        {"jellyfin", jfSeries, episode(QStringLiteral("ep9"), 2, 3), QStringLiteral("jf-j-ep9"), QString(),
         MediaOrigin::jellyfin, QStringLiteral("Show · S02E03 · Original"), QStringLiteral("ep9"),
         QStringLiteral("original"), QStringLiteral("srv-show")},
        {"stalker", series(QStringLiteral("st"), QStringLiteral("stk"), MediaOrigin::iptvStalker),
         episode(QStringLiteral("s1:4"), 1, 4, QStringLiteral("/media/s1.mpg")), QStringLiteral("s1:4"),
         QStringLiteral("/media/s1.mpg"), MediaOrigin::iptvStalker, QStringLiteral("Show · S01E04 · Default"),
         std::nullopt, std::nullopt, QStringLiteral("st")},
        {"catalogue", series(QStringLiteral("cs"), QStringLiteral("c1"), MediaOrigin::customCatalog),
         episode(QStringLiteral("ce"), 1, 1), QStringLiteral("ce"), QString(), MediaOrigin::customCatalog,
         QStringLiteral("Show · S01E01"), std::nullopt, std::nullopt, QStringLiteral("cs")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MediaItem> m = episodes().episodeMediaItem(c.episode, c.series);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->id, c.id);
        EXPECT_EQ(m->playUrl, c.playUrl);
        // The Xtream source was configured with exactly these two words as its login, so finding
        // either in the address would mean that credentials had been written into the item.
        EXPECT_FALSE(m->playUrl.contains(QStringLiteral("user")) ||
                     m->playUrl.contains(QStringLiteral("secret")));
        EXPECT_EQ(m->origin, c.origin);
        // An episode is a playable item of its own, whatever the kind of the series it came from.
        EXPECT_EQ(m->kind, MediaKind::vod);
        EXPECT_EQ(m->subtitle, c.subtitle);
        EXPECT_EQ(m->serverItemId, c.serverItemId);
        EXPECT_EQ(m->resolution, c.resolution);
        EXPECT_EQ(m->seriesId, c.seriesId);
        EXPECT_EQ(m->seasonNumber, c.episode.seasonNumber);
        EXPECT_EQ(m->episodeNumber, c.episode.episodeNumber);
    }

    // Media-server episodes offer the five quality tiers; the setting is the default.
    const SeriesEpisode jfEpisode = episode(QStringLiteral("ep9"), 2, 3);
    // The order is part of the contract: it runs from the original quality downwards, and the
    // second entry is used further down as an explicit choice.
    const QList<EpisodePlayVariant> tiers = episodes().episodePlayVariants(jfEpisode, jfSeries);
    QStringList ids;
    for (const EpisodePlayVariant &v : tiers)
        ids << v.id;
    EXPECT_EQ(ids, (QStringList{"msq-original", "msq-high", "msq-medium", "msq-low", "msq-dataSaver"}));
    EXPECT_EQ(episodes().preferredEpisodeVariant(jfEpisode, jfSeries)->id, QStringLiteral("msq-original"));
    // Changing the setting moves the default at once, without rebuilding the library or the
    // variants.
    lib->playbackSettings().setMediaServerStreamQuality(MediaServerStreamQuality::low);
    EXPECT_EQ(episodes().preferredEpisodeVariant(jfEpisode, jfSeries)->id, QStringLiteral("msq-low"));
    // With no variant passed, the item takes the same default as preferredEpisodeVariant.
    EXPECT_EQ(episodes().episodeMediaItem(jfEpisode, jfSeries)->resolution, QStringLiteral("low"));
    // A variant passed by the caller wins over the setting, which is still low here.
    EXPECT_EQ(episodes().episodeMediaItem(jfEpisode, jfSeries, tiers[1])->subtitle,
              QStringLiteral("Show · S02E03 · High (1080p)"));

    // The keys of the choices; a saved id gone from the variants is passed over.
    const MediaItem xtream = series(QStringLiteral("77"), QStringLiteral("src1"), MediaOrigin::iptvXtream);
    // The key is made of the series id, the season and the number. The episode's own id, "x" here,
    // has no part in it.
    EXPECT_EQ(LibraryVodEpisodes::episodeVariantPreferenceKey(episode(QStringLiteral("x"), 1, 2), xtream),
              QStringLiteral("ep:77:s1:e2"));
    // This key has no season or number, so one remembered kind of version applies to the whole
    // series.
    EXPECT_EQ(LibraryVodEpisodes::episodeSeriesVersionKindPreferenceKey(xtream),
              QStringLiteral("ep:77:versionKind"));
    // The key uses the library id "jf-show", although the item's seriesId is "srv-show". The saved
    // tier does not exist, so the choice falls back to the setting, which is low.
    lib->state().preferredVodVariants = {{QStringLiteral("ep:jf-show:s2:e3"), QStringLiteral("msq-gone")}};
    EXPECT_EQ(episodes().preferredEpisodeVariant(jfEpisode, jfSeries)->id, QStringLiteral("msq-low"));
    // A saved tier that does exist comes before the setting: medium is returned while the setting
    // says low.
    lib->state().preferredVodVariants = {{QStringLiteral("ep:jf-show:s2:e3"), QStringLiteral("msq-medium")}};
    EXPECT_EQ(episodes().preferredEpisodeVariant(jfEpisode, jfSeries)->id, QStringLiteral("msq-medium"));

    // No configured source and no address: no item.
    EXPECT_FALSE(episodes().episodeMediaItem(
        episode(QStringLiteral("n"), 1, 1),
        series(QStringLiteral("n"), QStringLiteral("nowhere"), MediaOrigin::iptvXtream)));
}

TEST_F(VodEpisodes, ACatalogueEpisodeIsResolvedOnFirstPlayOnceForTwoPlays) {
    // The answer for the episode alone, with the address that the series did not supply.
    catalog.setItem(QStringLiteral("ce1"), Json{{"item", Json{{"id", "ce1"},
                                                              {"title", "Pilot"},
                                                              {"url", "https://v.test/ce1"},
                                                              {"resolution", "1080p"}}}});
    const MediaItem show = series(QStringLiteral("cs"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    const SeriesEpisode bare = episode(QStringLiteral("ce1"), 1, 1);
    // Building the item does not ask the server; it returns at once with an empty address. The
    // request belongs to ensureEpisodePlayable.
    EXPECT_TRUE(episodes().episodeMediaItem(bare, show)->playUrl.isEmpty());

    // Both plays are started before either is waited for, so the second finds the lookup of the
    // first still running and has to join it.
    QCoro::Task<std::optional<MediaItem>> first = episodes().ensureEpisodePlayable(bare, show);
    QCoro::Task<std::optional<MediaItem>> second = episodes().ensureEpisodePlayable(bare, show);
    const std::optional<MediaItem> a = runTask(std::move(first));
    const std::optional<MediaItem> b = runTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->playUrl, QStringLiteral("https://v.test/ce1"));
    EXPECT_EQ(b->playUrl, QStringLiteral("https://v.test/ce1"));
    // The title also comes from the resolved answer: the episode itself was called "ce1".
    EXPECT_EQ(a->title, QStringLiteral("Pilot"));
    // Two plays and one request, which is the point of sharing the running lookup.
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("ce1")), 1);

    // Resolved once, played again without asking.
    EXPECT_EQ(runTask(episodes().ensureEpisodePlayable(bare, show))->playUrl,
              QStringLiteral("https://v.test/ce1"));
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("ce1")), 1);
    // The fake collects the requests it objects to, and the list is joined into the failure
    // message so that the reason shows in the test output.
    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
}

TEST_F(VodEpisodes, AnEpisodeMissingFromTheEditionPlaysFromASiblingThatBecomesPreferred) {
    MediaItem mine = series(QStringLiteral("mine"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    MediaItem theirs = series(QStringLiteral("theirs"), QStringLiteral("c2"), MediaOrigin::customCatalog);
    // The shared title, TMDB id and year make the two series editions of one show, though they
    // come from different sources.
    for (MediaItem *m : {&mine, &theirs}) {
        m->title = QStringLiteral("Common Show");
        m->tmdbId = 4242;
        m->year = 2020;
    }
    // The list holds copies, so the fields above must be set before it is made.
    lib->catalog = makeSharedList<MediaItem>({mine, theirs});
    // This edition lists episode 1 alone, so episode 2 has to be looked for elsewhere.
    catalog.setItem(
        QStringLiteral("mine"),
        seriesWithSeasons(
            QStringLiteral("mine"),
            {{1, Json::array({playRow(1, QStringLiteral("m1"), QStringLiteral("https://one.test/m1"))})}}));
    // The sibling lists both episodes, so episode 2 can be found in it by season and number under
    // its own id "t2".
    other.setItem(
        QStringLiteral("theirs"),
        seriesWithSeasons(
            QStringLiteral("theirs"),
            {{1, Json::array({playRow(1, QStringLiteral("t1"), QStringLiteral("https://two.test/t1")),
                              playRow(2, QStringLiteral("t2"), QStringLiteral("https://two.test/t2"))})}}));
    // The fallback depends on the two being grouped. Checked first, so that a change in grouping
    // fails here and not as a puzzling result below.
    ASSERT_EQ(lib->vod().index().vodVariantsFor(mine).size(), 2u);

    // Episode 2 of my edition has no address anywhere in my catalogue.
    const std::optional<MediaItem> played =
        runTask(episodes().ensureEpisodePlayable(episode(QStringLiteral("m2"), 1, 2), mine));
    ASSERT_TRUE(played);
    // The item handed back is the sibling's own, with its id, address and source, not the asked
    // episode with a borrowed address.
    EXPECT_EQ(played->id, QStringLiteral("t2"));
    EXPECT_EQ(played->playUrl, QStringLiteral("https://two.test/t2"));
    EXPECT_EQ(played->sourceId, QStringLiteral("c2"));
    // Playing from the sibling also made it the preferred edition: asking for "mine" now gives
    // "theirs".
    EXPECT_EQ(lib->vod().index().resolveVodVariant(mine).id, QStringLiteral("theirs"));

    // No sibling has episode 5: the unplayable item of my edition.
    const std::optional<MediaItem> missing =
        runTask(episodes().ensureEpisodePlayable(episode(QStringLiteral("m5"), 1, 5), mine));
    // Finding nothing is not an empty result. The caller gets an item with the asked id and no
    // address, and has to check playUrl before playing.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->id, QStringLiteral("m5"));
    EXPECT_TRUE(missing->playUrl.isEmpty());
}

TEST_F(VodEpisodes, TheNextEpisodeCrossesIntoALazilyLoadedSeason) {
    MediaItem show = series(QStringLiteral("s5"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    lib->catalog = makeSharedList<MediaItem>({show});
    // The series answer names season 1 only. Season 2 is served by a separate request, set up
    // below.
    catalog.setItem(
        QStringLiteral("s5"),
        seriesWithSeasons(
            QStringLiteral("s5"),
            {{1, Json::array({playRow(1, QStringLiteral("a1"), QStringLiteral("https://v.test/a1")),
                              playRow(2, QStringLiteral("a2"), QStringLiteral("https://v.test/a2"))})}}));
    catalog.setEpisodes(QStringLiteral("s5"),
                        Json{{"season", 2},
                             {"episodes", Json::array({playRow(1, QStringLiteral("b1"),
                                                               QStringLiteral("https://v.test/b1"))})}});
    // The neighbour is in the season already loaded, so the check that follows finds no request
    // for further episodes.
    const std::optional<MediaItem> within = next(playing(QStringLiteral("a1"), QStringLiteral("s5"), 1, 1));
    ASSERT_TRUE(within);
    EXPECT_EQ(within->id, QStringLiteral("a2"));
    EXPECT_TRUE(catalog.requestsTo(QStringLiteral("items/s5/episodes")).isEmpty());

    // Episode 2 is the last of season 1, so the next season has to be fetched first; its first
    // episode is the answer.
    const std::optional<MediaItem> across = next(playing(QStringLiteral("a2"), QStringLiteral("s5"), 1, 2));
    ASSERT_TRUE(across);
    EXPECT_EQ(across->id, QStringLiteral("b1"));
    EXPECT_EQ(across->playUrl, QStringLiteral("https://v.test/b1"));
    EXPECT_EQ(across->seasonNumber, 2);
    // value(0) gives an empty request when none was made, so a missing request fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(
        catalog.requestsTo(QStringLiteral("items/s5/episodes")).value(0).queryValue(QStringLiteral("season")),
        QStringLiteral("2"));
    // The last episode of the last season has none.
    EXPECT_FALSE(next(playing(QStringLiteral("b1"), QStringLiteral("s5"), 2, 1)));

    // A series without a season 2: none after its last episode.
    MediaItem single = series(QStringLiteral("s6"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    // The new list replaces the earlier one, so the first series is listed again beside the new
    // one.
    lib->catalog = makeSharedList<MediaItem>({show, single});
    catalog.setItem(
        QStringLiteral("s6"),
        seriesWithSeasons(
            QStringLiteral("s6"),
            {{1, Json::array({playRow(1, QStringLiteral("c1e1"), QStringLiteral("https://v.test/c"))})}}));
    // The server does answer for season 2, but with no rows. An empty season counts as no season,
    // so the lookup ends without a neighbour.
    catalog.setEpisodes(QStringLiteral("s6"), Json{{"season", 2}, {"episodes", Json::array()}});
    EXPECT_FALSE(next(playing(QStringLiteral("c1e1"), QStringLiteral("s6"), 1, 1)));
}

TEST_F(VodEpisodes, SeasonZeroComesBeforeSeasonOneAndUnknownIdsArePlacedByNumbers) {
    MediaItem show = series(QStringLiteral("s7"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    lib->catalog = makeSharedList<MediaItem>({show});
    // Both seasons come in one answer, so the order between them is decided by their numbers
    // alone, with no loading involved.
    catalog.setItem(
        QStringLiteral("s7"),
        seriesWithSeasons(
            QStringLiteral("s7"),
            {{0, Json::array({playRow(1, QStringLiteral("x1"), QStringLiteral("https://v.test/x1")),
                              playRow(2, QStringLiteral("x2"), QStringLiteral("https://v.test/x2"))})},
             {1, Json::array({playRow(1, QStringLiteral("e1"), QStringLiteral("https://v.test/e1")),
                              playRow(2, QStringLiteral("e2"), QStringLiteral("https://v.test/e2"))})}}));
    const std::optional<MediaItem> before =
        previous(playing(QStringLiteral("e1"), QStringLiteral("s7"), 1, 1));
    ASSERT_TRUE(before);
    // Going back from the first episode of season 1 leads to the last one of season 0, not to its
    // first.
    EXPECT_EQ(before->id, QStringLiteral("x2"));
    EXPECT_FALSE(previous(playing(QStringLiteral("x1"), QStringLiteral("s7"), 0, 1))) << "the first has none";

    // An id the series does not know, placed by its season and episode numbers.
    const std::optional<MediaItem> byNumbers =
        next(playing(QStringLiteral("tracker-77"), QStringLiteral("s7"), 1, 1));
    ASSERT_TRUE(byNumbers);
    // The unknown id is placed at season 1, episode 1, so the next one is episode 2.
    EXPECT_EQ(byNumbers->id, QStringLiteral("e2"));

    // A tracker episode without address is completed from its series, keeping its progress.
    MediaItem incomplete = playing(QStringLiteral("tracker-78"), QStringLiteral("s7"), 1, 2);
    incomplete.progress = 0.4;
    // The id and address are taken from the series' episode, while the progress of 0.4 stays from
    // the item passed in. Losing it would restart the episode from the beginning.
    const MediaItem completed = runTask(episodes().normalizeEpisodeForPlayback(incomplete));
    EXPECT_EQ(completed.id, QStringLiteral("e2"));
    EXPECT_EQ(completed.playUrl, QStringLiteral("https://v.test/e2"));
    EXPECT_EQ(completed.progress, 0.4);
    EXPECT_EQ(completed.seriesId, QStringLiteral("s7"));
}

TEST_F(VodEpisodes, SeriesShellsOfLoneEpisodes) {
    // All seven series belong to the same Xtream source, so just their titles and outside ids tell
    // them apart.
    auto shelf = [](const QString &id, const QString &title) {
        MediaItem m(id, title, QString(), MediaKind::series, MediaOrigin::iptvXtream);
        m.sourceId = QStringLiteral("src1");
        m.streamId = id;
        return m;
    };
    // A title that only numbers an episode says nothing about the show, so a better name has to
    // come from the episode.
    MediaItem bareTitled = shelf(QStringLiteral("bt"), QStringLiteral("Episode 1"));
    // A shelf named after a platform holds episodes of different shows, so an episode pointing at
    // it is not proof that the shelf is its series.
    MediaItem house = shelf(QStringLiteral("nf"), QStringLiteral("NETFLIX"));
    MediaItem byAnilist = shelf(QStringLiteral("al"), QStringLiteral("Other Show"));
    byAnilist.anilistId = 99;
    MediaItem realTie = shelf(QStringLiteral("tie-real"), QStringLiteral("Tied Show"));
    realTie.tmdbId = 500;
    // Has the same TMDB id as the entry before it but a bare title. Since it comes later in the
    // list, the rule that the later match wins would pick it if titles were not weighed first.
    MediaItem bareTie = shelf(QStringLiteral("tie-bare"), QStringLiteral("Episode 3"));
    bareTie.tmdbId = 500;
    MediaItem imdbFirst = shelf(QStringLiteral("imdb-a"), QStringLiteral("Imdb Show"));
    imdbFirst.imdbId = QStringLiteral("tt0100");
    // The two IMDb ids differ in letter case alone, and the episode below uses a third spelling,
    // "Tt0100". All three must count as equal, which leaves a tie for the list order to settle.
    MediaItem imdbLater = shelf(QStringLiteral("imdb-b"), QStringLiteral("Imdb Show Again"));
    imdbLater.imdbId = QStringLiteral("TT0100");
    // The order matters for the ties: in each pair the second entry is the later one.
    lib->catalog =
        makeSharedList<MediaItem>({bareTitled, house, byAnilist, realTie, bareTie, imdbFirst, imdbLater});

    // The ways to find the series are the optional series id and subtitle, plus whatever outside
    // id or address a case adds. Season 1 and episode 2 are the same throughout.
    auto lone = [](const QString &title, std::optional<QString> seriesId, std::optional<QString> subtitle) {
        MediaItem m(QStringLiteral("lone"), title, QString(), MediaKind::vod, MediaOrigin::iptvXtream);
        m.seriesId = std::move(seriesId);
        m.subtitle = std::move(subtitle);
        m.seasonNumber = 1;
        m.episodeNumber = 2;
        return m;
    };
    // An absent id means that no shell is expected; title and streamId are then not compared.
    struct Case {
        const char *name;
        MediaItem episode;
        std::optional<QString> id;
        QString title;
        QString streamId;
    };
    // The subtitle names "Lost Show" while the series id points at the platform shelf, so the
    // shelf is passed over. No series has AniList id 21, hence a made-up shell called
    // "anilist-21".
    MediaItem housed =
        lone(QStringLiteral("Pilot"), QStringLiteral("nf"), QStringLiteral("Lost Show · S01E02"));
    housed.anilistId = 21;
    // The same conflict, but AniList id 99 belongs to a series in the catalogue, and that one is
    // returned instead of a made-up shell.
    MediaItem housedKnown =
        lone(QStringLiteral("Pilot"), QStringLiteral("nf"), QStringLiteral("Other Show · S01E02"));
    housedKnown.anilistId = 99;
    // Nothing here names the show, so the shell made from the id has to keep the bare title
    // "Episode 2".
    MediaItem anilistOnly = lone(QStringLiteral("Episode 2"), std::nullopt, std::nullopt);
    anilistOnly.anilistId = 21;
    MediaItem tie = lone(QStringLiteral("Episode 2"), std::nullopt, std::nullopt);
    tie.tmdbId = 500;
    MediaItem imdb = lone(QStringLiteral("Episode 2"), std::nullopt, std::nullopt);
    imdb.imdbId = QStringLiteral("Tt0100");
    // The title is bare, so the name comes from the dn part of the link. Its plus signs stand for
    // spaces and the text from S01E02 on is dropped, which leaves "The Crown"; the id is built
    // from the lower-case form.
    MediaItem magnet = lone(QStringLiteral("Episode 2"), std::nullopt, std::nullopt);
    magnet.playUrl = QStringLiteral("magnet:?xt=urn:btih:abc&dn=The+Crown+S01E02+1080p+WEB&tr=x");
    // The cases differ in where the name and the id come from. The shell keeps a catalogue id when
    // a series was found, takes "anilist-" and the number when only that id is known, and
    // "series:" with the lower-case title when there is just a release name.
    const Case cases[] = {
        {"a bare shell title is healed from the subtitle",
         lone(QStringLiteral("Pilot"), QStringLiteral("bt"), QStringLiteral("Real Show · S01E02")),
         QStringLiteral("bt"), QStringLiteral("Real Show"), QStringLiteral("bt")},
        {"a house shelf naming another show gives a synthetic shell", housed, QStringLiteral("anilist-21"),
         QStringLiteral("Lost Show"), QStringLiteral("anilist-21")},
        {"a house shelf gives way to the series found by ids", housedKnown, QStringLiteral("al"),
         QStringLiteral("Other Show"), QStringLiteral("al")},
        {"an AniList id alone", anilistOnly, QStringLiteral("anilist-21"), QStringLiteral("Episode 2"),
         QStringLiteral("anilist-21")},
        {"only a release title", lone(QStringLiteral("The Crown S01E02"), std::nullopt, std::nullopt),
         QStringLiteral("series:the crown"), QStringLiteral("The Crown"), QStringLiteral("series:the crown")},
        {"a magnet name", magnet, QStringLiteral("series:the crown"), QStringLiteral("The Crown"),
         QStringLiteral("series:the crown")},
        {"a real title keeps a tie against a bare one", tie, QStringLiteral("tie-real"),
         QStringLiteral("Tied Show"), QStringLiteral("tie-real")},
        {"of equal IMDb matches the later wins", imdb, QStringLiteral("imdb-b"),
         QStringLiteral("Imdb Show Again"), QStringLiteral("imdb-b")},
        {"a single platform word gives nothing", lone(QStringLiteral("NETFLIX"), std::nullopt, std::nullopt),
         std::nullopt, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MediaItem> shell = lib->vod().shells().seriesShellForEpisode(c.episode);
        // Stops the test when one side has a shell and the other does not, so the values read
        // below are known to exist.
        ASSERT_EQ(shell.has_value(), c.id.has_value());
        if (!shell)
            continue;
        EXPECT_EQ(shell->id, *c.id);
        EXPECT_EQ(shell->title, c.title);
        EXPECT_EQ(shell->streamId, c.streamId);
        EXPECT_EQ(shell->kind, MediaKind::series);
    }
    // Nothing found or made is stored.
    EXPECT_EQ(lib->catalog->size(), 7u);
    // The healed title "Real Show" was given to the returned shell alone; the series in the
    // catalogue still has its bare one.
    EXPECT_EQ(lib->catalog->at(0).title, QStringLiteral("Episode 1"));
}

TEST_F(VodEpisodes, TheEpisodeToResumeIsTheLatestOpenOneOfTheSeries) {
    MediaItem show = series(QStringLiteral("s8"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    // Lets the series be matched with a history entry that has no series id but the same AniList
    // id.
    show.anilistId = 8;
    auto entry = [&](const QString &id, std::int64_t season, std::int64_t number, double progress, int minute,
                     std::optional<QString> seriesId = QStringLiteral("s8")) {
        MediaItem m = playing(id, seriesId.value_or(QString()), season, number);
        // An entry without a series id is left with the AniList id as its single link to the
        // series.
        if (!seriesId) {
            m.seriesId.reset();
            m.anilistId = 8;
        }
        m.progress = progress;
        // Minutes become microseconds since the epoch, so 30 gives 1,800,000,000. The cast comes
        // before the multiplication because minute 50 already gives 3,000,000,000, more than a
        // 32-bit int can hold.
        m.lastWatchedAt = DateTime::fromUsSinceEpoch(std::int64_t(minute) * 60'000'000, true);
        return m;
    };
    // At 0.97 an episode counts as finished and at 0.01 as not really begun, so neither can be
    // resumed, although both were watched later than the open ones. The newest entry of all
    // belongs to another series. Of the open ones, "first" and "same-time" share minute 30, and
    // the one earlier in the list wins.
    lib->historyList = makeSharedList<MediaItem>(
        {entry(QStringLiteral("done"), 1, 1, 0.97, 50), entry(QStringLiteral("s2e5"), 2, 5, 0.5, 10),
         entry(QStringLiteral("first"), 1, 3, 0.3, 30), entry(QStringLiteral("same-time"), 1, 4, 0.3, 30),
         entry(QStringLiteral("by-anilist"), 1, 2, 0.6, 20, std::nullopt),
         entry(QStringLiteral("barely"), 1, 6, 0.01, 60),
         entry(QStringLiteral("elsewhere"), 1, 1, 0.5, 90, QStringLiteral("s9"))});
    struct Case {
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        QString expected;
    };
    // A season and number that match an open episode choose it even if others are newer: season 2,
    // episode 5 was watched at minute 10 and still wins. Episode 1 of season 1 is finished, and
    // season 3 has no entry, so both fall back to the latest open one.
    for (const Case &c :
         {Case{std::nullopt, std::nullopt, QStringLiteral("first")}, Case{2, 5, QStringLiteral("s2e5")},
          Case{1, 2, QStringLiteral("by-anilist")}, Case{1, 1, QStringLiteral("first")},
          Case{3, std::nullopt, QStringLiteral("first")}}) {
        // A copy for each case, so that the numbers asked for in one do not carry over to the
        // next.
        MediaItem asked = show;
        asked.seasonNumber = c.season;
        asked.episodeNumber = c.episode;
        const std::optional<MediaItem> resumed = episodes().resumeEpisodeForSeries(asked);
        ASSERT_TRUE(resumed) << c.expected.toStdString();
        EXPECT_EQ(resumed->id, c.expected);
    }
}

TEST_F(VodEpisodes, PlayedVersionsAreRememberedAndAFailedSeriesLoadIsJournalled) {
    MediaItem show = series(QStringLiteral("s9"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    lib->catalog = makeSharedList<MediaItem>({show});
    // The series is put into the details cache by hand. The fake catalogue has no answer for "s9",
    // so the versions below have to come from this record.
    MediaDetails record;
    record.id = QStringLiteral("s9");
    record.title = QStringLiteral("Show");
    SeriesEpisodeDetails plain;
    plain.id = QStringLiteral("r1");
    plain.seasonNumber = 1;
    plain.episodeNumber = 1;
    plain.playUrl = QStringLiteral("https://v.test/r1");
    // Copied from the first episode and then changed. The resolution set below is the difference
    // that gives this one a label of its own.
    SeriesEpisodeDetails sharp = plain;
    sharp.id = QStringLiteral("r2");
    sharp.episodeNumber = 2;
    sharp.playUrl = QStringLiteral("https://v.test/r2");
    sharp.resolution = QStringLiteral("720p");
    record.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, {plain, sharp}}};
    // Stored under the series' id, which is also the seriesId of the played items.
    lib->state().detailsCache.append({QStringLiteral("s9"), record});

    MediaItem first = playing(QStringLiteral("r1"), QStringLiteral("s9"), 1, 1);
    first.playUrl = QStringLiteral("https://v.test/r1");
    MediaItem second = playing(QStringLiteral("r2"), QStringLiteral("s9"), 1, 2);
    second.playUrl = QStringLiteral("https://v.test/r2");
    // An episode without a resolution gets the label "Default". value(0) returns an empty variant
    // for an empty list, so that case fails the comparison and does not crash.
    EXPECT_EQ(episodes().playVariantsForEpisodeItem(first).value(0).label, QStringLiteral("Default"));
    EXPECT_EQ(episodes().playVariantsForEpisodeItem(second).value(0).label, QStringLiteral("720p"));

    // What is saved is the kind of version that was played, under the key of the series, so it can
    // guide the choice for its other episodes as well.
    runTask(episodes().rememberSeriesEpisodeVersionKindFromPlaying(second));
    const QString key = QStringLiteral("ep:s9:versionKind");
    // Worked out with the same grouping function the library uses, so the test does not fix the
    // text of the key itself.
    const QString kind =
        VodGrouping::episodeVariantKindKey(episodes().playVariantsForEpisodeItem(second).value(0));
    EXPECT_TRUE(lib->state().preferredVodVariants.contains({key, kind}));
    // Read back through the store, which shows that the choice was also written out and not just
    // kept in memory.
    EXPECT_TRUE(runTask(storeFor().loadPreferredVodVariants()).contains({key, kind}));

    // A series that cannot load: no next episode, one warning.
    MediaItem broken(QStringLiteral("broken"), QStringLiteral("Broken"), QString(), MediaKind::series,
                     MediaOrigin::iptvXtream);
    // This source's panel host does not resolve, so loading the series is bound to fail.
    broken.sourceId = QStringLiteral("src1");
    lib->catalog = makeSharedList<MediaItem>({show, broken});
    MediaItem lost = playing(QStringLiteral("lost-e1"), QStringLiteral("broken"), 1, 1);
    // The helper makes catalogue items, so the origin is changed to match the broken series.
    lost.origin = MediaOrigin::iptvXtream;
    // The failed load reaches the caller as "no next episode", not as an exception, so the end of
    // playback needs no handling of its own.
    EXPECT_FALSE(next(lost));
    // Exactly one line names the item: the failure has to be traceable in the journal, but not
    // reported twice.
    EXPECT_EQ(linesContaining(QStringLiteral("next-episode failed item=lost-e1")), 1);
}

TEST_F(VodEpisodes, AnUnresolvedNextEpisodeComesAtOnceAndItsLookupIsSharedWithItsPlay) {
    MediaItem show = series(QStringLiteral("s10"), QStringLiteral("c1"), MediaOrigin::customCatalog);
    lib->catalog = makeSharedList<MediaItem>({show});
    // The second row has no address, so the neighbour is known from the series at once but cannot
    // be played yet.
    catalog.setItem(
        QStringLiteral("s10"),
        seriesWithSeasons(
            QStringLiteral("s10"),
            {{1, Json::array({playRow(1, QStringLiteral("n1"), QStringLiteral("https://v.test/n1")),
                              playRow(2, QStringLiteral("n2"))})}}));
    // The episode's own answer, which supplies the missing address.
    catalog.setItem(QStringLiteral("n2"),
                    Json{{"item", Json{{"id", "n2"}, {"title", "Second"}, {"url", "https://v.test/n2"}}}});
    const std::optional<MediaItem> upcoming =
        next(playing(QStringLiteral("n1"), QStringLiteral("s10"), 1, 1));
    ASSERT_TRUE(upcoming);
    EXPECT_EQ(upcoming->id, QStringLiteral("n2"));
    // The neighbour is returned without waiting for its address, so a caller that wants to play it
    // has to pass it through normalizeEpisodeForPlayback first.
    EXPECT_TRUE(upcoming->playUrl.isEmpty()) << "given before its lookup ends";

    // The play needs the address and waits for it, joining the lookup that asking for the next
    // episode had already begun.
    const MediaItem opened = runTask(episodes().normalizeEpisodeForPlayback(*upcoming));
    EXPECT_EQ(opened.playUrl, QStringLiteral("https://v.test/n2"));
    // A single request for both steps. A count of 2 would mean that the play had started a lookup
    // of its own.
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("n2")), 1);
}
