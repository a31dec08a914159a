// Catalogue-service shells and episodes, and series info from the Xtream
// panel, the Stalker portal, the catalogue service and the title details
// (loopback fakes counting their requests).
#include "library_fixture.h"

#include "core/errors.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "support/fake_catalog_server.h"

#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/xtream/fake_xtream_panel.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// The variants flag has no effect without an address. A row with an address but no variants is
// what the tests below treat as a legacy row.
Json episodeRow(int number, const QString &id, const QString &url = {}, bool variants = false) {
    Json row{{"id", id.toStdString()},
             {"episode", number},
             {"title", ("Episode " + QString::number(number)).toStdString()}};
    if (!url.isEmpty()) {
        row["url"] = url.toStdString();
        if (variants)
            row["variants"] = Json::array({Json{{"url", url.toStdString()}, {"label", "HD"}}});
    }
    return row;
}

// The plot text serves as a marker: seeded records do not have it, so finding it proves that the
// server's answer was used.
Json seriesAnswer(const QString &id, Json rows, int season = 1) {
    return Json{
        {"item", Json{{"id", id.toStdString()},
                      {"title", "Show " + id.toStdString()},
                      {"kind", "series"},
                      {"plot", "Fresh plot"},
                      {"seasons", Json::array({Json{{"season", season}, {"episodes", std::move(rows)}}})}}}};
}

// Runs the real catalogue, Xtream and Stalker clients against loopback fakes, with one library
// holding four sources. Tests seed the details cache or the fakes, load through the title code and
// then check both the result and the number of requests. An item reaches its fake through its
// source id, so those ids must match the list set during set-up.
class VodSeries : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The factories go into the options before these are moved into the library; a later
        // change would not reach it.
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        // Captures the fixture because the portal client needs its clock as well as the HTTP
        // client.
        o.clients.stalker = [this](std::shared_ptr<HttpClient> http) {
            return std::make_shared<StalkerClient>(http, clock);
        };
        lib = &makeLibraryWith(std::move(o));
        // Switched off so that details come from the four fakes and from seeded records.
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource portalSource(QStringLiteral("stk"), QStringLiteral("My portal"), IptvSourceType::stalker,
                                DateTime());
        portalSource.serverUrl = portal.portalUrl();
        // Stalker portals identify a device by its MAC address, hence the form of this user name.
        portalSource.username = QStringLiteral("00:1A:79:00:00:42");
        // Two catalogue sources are needed to show that equal ids in different catalogues stay
        // apart.
        lib->sources().setList(makeSharedList<IptvSource>(
            {catalogSource(QStringLiteral("c1"), catalog.rootUrl()),
             catalogSource(QStringLiteral("c2"), other.rootUrl()),
             xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), QStringLiteral("pass")),
             portalSource}));
    }
    static IptvSource catalogSource(const QString &id, const QString &address) {
        IptvSource s = source(id);
        s.type = IptvSourceType::custom;
        s.playlistUrl = address;
        return s;
    }
    // Only a series loses its play address; a film or an episode keeps the one that item() gave
    // it.
    static MediaItem catalogItem(const QString &id, MediaKind kind,
                                 const QString &sourceId = QStringLiteral("c1")) {
        MediaItem m = item(id, sourceId, kind, MediaOrigin::customCatalog);
        m.streamId = id;
        if (kind == MediaKind::series)
            m.playUrl.clear();
        return m;
    }
    // Without rows the record has no season at all, rather than an empty one, which suits the
    // cached film.
    static MediaDetails record(const QString &id, QList<SeriesEpisodeDetails> rows = {},
                               std::int64_t season = 1) {
        MediaDetails d;
        d.id = id;
        d.title = QStringLiteral("Cached ") + id;
        if (!rows.isEmpty())
            d.seasons = {
                SeriesSeasonDetails{season, QStringLiteral("Season %1").arg(season), std::nullopt, rows}};
        return d;
    }
    // The season number is fixed at 1, even when record() is given another season.
    static SeriesEpisodeDetails row(const QString &id, int number, const QString &url = {}) {
        SeriesEpisodeDetails r;
        r.id = id;
        r.seasonNumber = 1;
        r.episodeNumber = number;
        r.title = id;
        if (!url.isEmpty())
            r.playUrl = url;
        return r;
    }
    // Takes the server as an argument because the fixture runs two catalogues with separate logs.
    int itemRequests(FakeCatalogServer &server, const QString &id) const {
        return int(server.requestsTo(QStringLiteral("items/") + id).size());
    }
    int episodeRequests(FakeCatalogServer &server, const QString &id) const {
        return int(server.requestsTo(QStringLiteral("items/") + id + QStringLiteral("/episodes")).size());
    }
    // An empty result means that no details were found. A refused request also ends this way and
    // does not throw.
    std::optional<MediaDetails> details(const MediaItem &m) {
        return runTask(lib->vod().titles().loadMediaDetails(m));
    }
    SeriesInfo series(const MediaItem &m) { return runTask(lib->vod().titles().loadSeriesInfo(m)); }
    // The source id must be in the configured list, since the lookup result is dereferenced
    // unchecked. The cache key joins source and episode id, which keeps equal episode ids of two
    // catalogues separate.
    SeriesEpisode resolve(const MediaItem &show, const SeriesEpisode &episode, const QString &sourceId) {
        const IptvSource src = *lib->sources().sourceById(sourceId);
        return runTask(lib->vod().titles().resolveCustomCatalogEpisode(
            LibraryVodTitles::customCatalogEpisodeCacheKey(sourceId, episode.id), episode, show, src));
    }

    FakeCatalogServer catalog;
    FakeCatalogServer other;
    FakeXtreamPanel panel;
    FakeStalkerPortal portal;
    // Set during set-up to the library that makeLibraryWith returns by reference; not deleted
    // here.
    LibraryProvider *lib = nullptr;
};

} // namespace

// Covers when a details load asks the service: once for overlapping loads, not at all for a cached
// record, once for an unknown title, and each time after a refusal.
TEST_F(VodSeries, ConcurrentLoadsShareOneShellAndCachedRecordsAskNothing) {
    // The row has variants, so the cached result is not taken for a legacy record and later loads
    // can use it.
    catalog.setItem(QStringLiteral("show"),
                    seriesAnswer(QStringLiteral("show"),
                                 Json::array({episodeRow(1, QStringLiteral("e1"),
                                                         QStringLiteral("https://v.test/e1"), true)})));
    const MediaItem show = catalogItem(QStringLiteral("show"), MediaKind::series);
    // Both tasks start on creation, so the second load meets the first while its request is still
    // open. Running them one after the other would test the cache instead of the sharing.
    QCoro::Task<std::optional<MediaDetails>> first = lib->vod().titles().loadMediaDetails(show);
    QCoro::Task<std::optional<MediaDetails>> second = lib->vod().titles().loadMediaDetails(show);
    const std::optional<MediaDetails> a = runTask(std::move(first));
    const std::optional<MediaDetails> b = runTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->seasons.value(0).episodes.size(), 1);
    EXPECT_EQ(b->seasons.value(0).episodes.size(), 1);
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("show")), 1);
    EXPECT_EQ(episodeRequests(catalog, QStringLiteral("show")), 0) << "the shell had its rows";
    // A third load after the other two have finished; the total over all paths stays at 1, so it
    // came from the cache.
    details(show);
    EXPECT_EQ(catalog.server.requestCount(), 1);

    // A cached film: no request at all.
    lib->state().detailsCache.append({QStringLiteral("f1"), record(QStringLiteral("f1"))});
    // The server has no item f1, so this title can only come from the seeded record.
    EXPECT_EQ(details(catalogItem(QStringLiteral("f1"), MediaKind::vod))->title, QStringLiteral("Cached f1"));
    EXPECT_EQ(catalog.server.requestCount(), 1);

    // Unknown to the service and to the cache: none, and asked only once.
    MediaItem gone = catalogItem(QStringLiteral("gone"), MediaKind::vod);
    EXPECT_FALSE(details(gone));
    EXPECT_FALSE(details(gone));
    // The second load sends nothing, so the missing title has been remembered.
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("gone")), 1);

    // A service refusing the token: the load fails softly and is tried again.
    catalog.setItem(QStringLiteral("locked"), Json::object(), 401);
    MediaItem locked = catalogItem(QStringLiteral("locked"), MediaKind::vod);
    EXPECT_FALSE(details(locked));
    EXPECT_FALSE(details(locked));
    // Two loads, two requests: a 401 is not remembered as a missing title, so the item can load
    // once the service accepts the token.
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("locked")), 2);
    EXPECT_GE(linesContaining(QStringLiteral("Custom catalog /items/locked failed")), 1);
    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
}

// A cached series whose episodes have addresses but no variants is treated as outdated and asked
// for again on each load until an answer brings variants.
TEST_F(VodSeries, LegacyRecordsAreFetchedAgainUntilVariantsArrive) {
    const MediaItem show = catalogItem(QStringLiteral("leg"), MediaKind::series);
    // Seeds the outdated form: one episode with an address and no variants.
    lib->state().detailsCache.append(
        {QStringLiteral("leg"), record(QStringLiteral("leg"), {row(QStringLiteral("l1"), 1,
                                                                   QStringLiteral("https://v.test/old"))})});
    const Json legacyRows =
        Json::array({episodeRow(1, QStringLiteral("l1"), QStringLiteral("https://v.test/l1"))});
    catalog.setItem(QStringLiteral("leg"), seriesAnswer(QStringLiteral("leg"), legacyRows));
    // The server's answer has no variants either, so the first load does not settle the matter and
    // the second asks again. That makes two requests.
    series(show);
    series(show);
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("leg")), 2);

    catalog.setItem(QStringLiteral("leg"),
                    seriesAnswer(QStringLiteral("leg"),
                                 Json::array({episodeRow(1, QStringLiteral("l1"),
                                                         QStringLiteral("https://v.test/l1"), true)})));
    // The third request brings a row with one variant, and this replaces the outdated record.
    const SeriesInfo info = series(show);
    ASSERT_EQ(info.seasons.size(), 1);
    EXPECT_EQ(info.seasons[0].episodes.value(0).playVariants.size(), 1);
    // The record now has variants, so the fourth load is served from the cache and the count stays
    // at 3.
    series(show);
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("leg")), 3);
}

// Follows one episode id through two catalogues: it is resolved in each, then the season lists are
// fetched anew without addresses, and each catalogue must keep its own stream.
TEST_F(VodSeries, ResolvedEpisodesSurviveFreshRowsAndStayWithTheirCatalogue) {
    // The same series and episode ids in two catalogues, each resolved to its own stream.
    catalog.setItem(QStringLiteral("ep"), Json{{"item", Json{{"id", "ep"},
                                                             {"title", "One"},
                                                             {"url", "https://one.test/ep"},
                                                             {"resolution", "1080p"}}}});
    // Same ids as in the first catalogue, but another address and no resolution, which leads to a
    // different variant label.
    other.setItem(QStringLiteral("ep"),
                  Json{{"item", Json{{"id", "ep"}, {"title", "Two"}, {"url", "https://two.test/ep"}}}});
    SeriesEpisode episode;
    episode.id = QStringLiteral("ep");
    episode.seasonNumber = 1;
    episode.episodeNumber = 1;
    const int revision = lib->vod().state().episodePlaybackRevision;
    // The two shows differ only in their source id, so any key that left the source out would mix
    // them up.
    const MediaItem one = catalogItem(QStringLiteral("show"), MediaKind::series, QStringLiteral("c1"));
    const MediaItem two = catalogItem(QStringLiteral("show"), MediaKind::series, QStringLiteral("c2"));
    const SeriesEpisode fromOne = resolve(one, episode, QStringLiteral("c1"));
    EXPECT_EQ(fromOne.playUrl, QStringLiteral("https://one.test/ep"));
    // The answer lists no variants, so a single one is made from the item itself: its label is the
    // resolution 1080p and its id is the item id.
    ASSERT_EQ(fromOne.playVariants.size(), 1);
    EXPECT_EQ(fromOne.playVariants[0].label, QStringLiteral("1080p"));
    EXPECT_EQ(fromOne.playVariants[0].id, QStringLiteral("ep"));
    EXPECT_EQ(resolve(two, episode, QStringLiteral("c2")).playVariants.value(0).label,
              QStringLiteral("Default"));
    // One step for each of the two resolved episodes.
    EXPECT_EQ(lib->vod().state().episodePlaybackRevision, revision + 2);
    // Resolving an episode also marks its series warm, under a key that starts with the source id.
    EXPECT_TRUE(lib->vod().state().customCatalogWarmSeries.contains(QStringLiteral("c1|series|show")));

    // Fresh season lists without play addresses keep each catalogue's own.
    const Json bareRows = Json::array({episodeRow(1, QStringLiteral("ep"))});
    catalog.setItem(QStringLiteral("show"), seriesAnswer(QStringLiteral("show"), bareRows));
    other.setItem(QStringLiteral("show"), seriesAnswer(QStringLiteral("show"), bareRows));
    for (const auto &[show, sourceId, url] :
         {std::tuple{one, QStringLiteral("c1"), QStringLiteral("https://one.test/ep")},
          std::tuple{two, QStringLiteral("c2"), QStringLiteral("https://two.test/ep")}}) {
        const IptvSource src = *lib->sources().sourceById(sourceId);
        // The earlier row has no address, so an address in the fresh result can only come from the
        // episodes resolved above.
        const MediaDetails previous = record(QStringLiteral("show"), {row(QStringLiteral("ep"), 1)});
        // Calls the shell fetch itself, with the earlier record passed in, so the answer does not
        // depend on the details load choosing to ask.
        const std::optional<MediaDetails> fresh = runTask(lib->vod().titles().fetchCustomCatalogShell(
            previous, show, QStringLiteral("show"),
            LibraryVodTitles::customCatalogShellKey(src, QStringLiteral("show")), src, true, previous));
        ASSERT_TRUE(fresh);
        const SeriesEpisodeDetails kept = fresh->seasons.value(0).episodes.value(0);
        // Checked for each catalogue: c1 must keep one.test and c2 two.test.
        EXPECT_EQ(kept.playUrl, url) << sourceId.toStdString();
        EXPECT_EQ(kept.playVariants.value(0).playUrl, url);
        // Shows that the new answer was merged in, and that the addresses were not kept simply by
        // returning the earlier record.
        EXPECT_EQ(fresh->plot, QStringLiteral("Fresh plot"));
    }

    // Nothing playable in the answer: a warning, the episode as it was.
    catalog.setItem(QStringLiteral("dry"),
                    Json{{"item", Json{{"id", "dry"}, {"title", "Dry"}, {"kind", "series"}}}});
    // A copy with a new id gets its own cache key, so the stream resolved for ep cannot answer for
    // it.
    SeriesEpisode dry = episode;
    dry.id = QStringLiteral("dry");
    // The caller gets an episode without an address back, not an exception.
    EXPECT_FALSE(resolve(one, dry, QStringLiteral("c1")).playUrl);
    EXPECT_EQ(linesContaining(QStringLiteral("episode resolve empty id=dry source=c1")), 1);
    // An empty answer leaves the revision where the two successful resolves put it.
    EXPECT_EQ(lib->vod().state().episodePlaybackRevision, revision + 2);
}

// A series from a portal or panel is loaded through that service's own client, picked by its
// source, and not through the catalogue service.
TEST_F(VodSeries, PortalSeriesComeFromTheirPanels) {
    // One entry stands for a season, and its series array lists the episode numbers, so [1,2]
    // becomes two episodes.
    portal.onAction("get_ordered_list", R"({"js":{"total_pages":1,"data":[
        {"id":"s1","name":"Season one","cmd":"/media/s1.mpg","series":[1,2]}]}})");
    MediaItem stalker = item(QStringLiteral("stalker-series-stk-77"), QStringLiteral("stk"),
                             MediaKind::series, MediaOrigin::iptvStalker);
    // The portal's answer only names the season, so the series name checked below has to come from
    // this title.
    stalker.title = QStringLiteral("The Show");
    // The bare number is kept apart from the prefixed item id, as it is in the panel item below.
    stalker.streamId = QStringLiteral("77");
    const SeriesInfo fromPortal = series(stalker);
    EXPECT_EQ(fromPortal.name, QStringLiteral("The Show"));
    EXPECT_EQ(fromPortal.seasons.value(0).episodes.size(), 2);

    // Episodes are grouped under their season number as a text key, and the episode number arrives
    // as text too.
    panel.onAction(QStringLiteral("get_series_info"), R"({"info":{"name":"Panel show","genre":"Drama"},
        "episodes":{"1":[{"id":"1001","episode_num":"1","title":"Pilot"}]}})");
    MediaItem xtream = item(QStringLiteral("xt-series-7"), QStringLiteral("src1"), MediaKind::series);
    xtream.streamId = QStringLiteral("7");
    const SeriesInfo fromPanel = series(xtream);
    // Here the service sends a name, and that name is used, unlike the portal case, where the
    // item's title fills in.
    EXPECT_EQ(fromPanel.name, QStringLiteral("Panel show"));
    EXPECT_EQ(fromPanel.seasons.value(0).episodes.value(0).id, QStringLiteral("1001"));
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_series_info")).size(), 1);

    // Without a stream id the panel is not asked, and without details the load fails.
    xtream.streamId.reset();
    xtream.playUrl.clear();
    // A try block rather than EXPECT_THROW, because the message shown to the user is checked as
    // well. If nothing is thrown, ADD_FAILURE makes the test fail.
    try {
        series(xtream);
        ADD_FAILURE() << "no details";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Series details unavailable"));
    }
    // Still the one request from the successful load, so the failure came without asking the
    // panel.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_series_info")).size(), 1);
}

// When the service has no details for a series, its seasons are put together from episode items of
// the same source whose series id matches.
TEST_F(VodSeries, CatalogueSeriesWithoutRowsAreRebuiltFromCatalogueItems) {
    MediaItem show = catalogItem(QStringLiteral("s4"), MediaKind::series);
    show.title = QStringLiteral("Show four");
    show.genres = {QStringLiteral("Drama"), QStringLiteral("Crime")};
    // Season and number are optional so that the test can leave them out and check the values that
    // take their place.
    auto episodeItem = [](const QString &id, std::optional<std::int64_t> season,
                          std::optional<std::int64_t> number) {
        MediaItem e = item(id, QStringLiteral("c1"), MediaKind::vod, MediaOrigin::customCatalog);
        e.seriesId = QStringLiteral("s4");
        e.seasonNumber = season;
        e.episodeNumber = number;
        e.posterUrl = QStringLiteral("http://i/") + id;
        return e;
    };
    // Has the right series id but another source, so it must not appear in the result.
    MediaItem elsewhere = episodeItem(QStringLiteral("x"), 1, 1);
    elsewhere.sourceId = QStringLiteral("c2");
    // Listed out of order on purpose: the season 2 episode comes first, then number 2, then the
    // one without a number. The rebuilt list has to sort them.
    lib->catalog = makeSharedList<MediaItem>(
        {episodeItem(QStringLiteral("e2"), 2, 1), episodeItem(QStringLiteral("e1"), std::nullopt, 2),
         episodeItem(QStringLiteral("e0"), std::nullopt, std::nullopt), elsewhere});
    const SeriesInfo info = series(show);
    EXPECT_EQ(info.seriesId, QStringLiteral("s4"));
    EXPECT_EQ(info.name, QStringLiteral("Show four"));
    // The series item supplies the genres, joined with a comma and a space.
    EXPECT_EQ(info.genre, QStringLiteral("Drama, Crime"));
    // e0 and e1 have no season and are counted as season 1; e2 forms season 2. The item from c2
    // would have made a third episode in season 1.
    ASSERT_EQ(info.seasons.size(), 2);
    EXPECT_EQ(info.seasons[0].name, QStringLiteral("Season 1"));
    ASSERT_EQ(info.seasons[0].episodes.size(), 2);
    EXPECT_EQ(info.seasons[0].episodes[0].id, QStringLiteral("e0"));
    // A missing number becomes 0, which puts e0 ahead of e1 with number 2.
    EXPECT_EQ(info.seasons[0].episodes[0].episodeNumber, 0);
    EXPECT_EQ(info.seasons[0].episodes[1].id, QStringLiteral("e1"));
    EXPECT_EQ(info.seasons[0].episodes[1].extension, QStringLiteral("mp4"));
    EXPECT_EQ(info.seasons[0].episodes[1].thumbnailUrl, QStringLiteral("http://i/e1"));
    EXPECT_EQ(info.seasons[1].episodes.value(0).id, QStringLiteral("e2"));
    // The service is asked once before the load turns to the catalogue items.
    EXPECT_EQ(itemRequests(catalog, QStringLiteral("s4")), 1);

    // Nothing anywhere: the series item alone.
    MediaItem lone = catalogItem(QStringLiteral("lone"), MediaKind::series);
    lone.year = 1999;
    // With neither details nor episode items the load still succeeds: it returns no seasons, and
    // the item's year 1999 as the release date.
    const SeriesInfo alone = series(lone);
    EXPECT_TRUE(alone.seasons.isEmpty());
    EXPECT_EQ(alone.releaseDate, QStringLiteral("1999"));
}

// A season already in the record is returned without an episodes request; one that is missing is
// fetched, merged and kept.
TEST_F(VodSeries, AMissingSeasonIsFetchedOnceAndMerged) {
    const MediaItem show = catalogItem(QStringLiteral("s5"), MediaKind::series);
    // The record starts with season 1 only, which makes season 2 the missing one.
    lib->state().detailsCache.append(
        {QStringLiteral("s5"),
         record(QStringLiteral("s5"), {row(QStringLiteral("a1"), 1, QStringLiteral("https://v.test/a1"))})});
    catalog.setEpisodes(QStringLiteral("s5"),
                        Json{{"season", 2},
                             {"episodes", Json::array({episodeRow(1, QStringLiteral("b1"),
                                                                  QStringLiteral("https://v.test/b1"))})}});

    // Season 1 is in the record, so the episodes path is not touched.
    EXPECT_EQ(runTask(lib->vod().titles().ensureSeasonEpisodes(1, show))->seasons.size(), 1);
    EXPECT_EQ(episodeRequests(catalog, QStringLiteral("s5")), 0);
    const std::optional<SeriesInfo> merged = runTask(lib->vod().titles().ensureSeasonEpisodes(2, show));
    ASSERT_TRUE(merged);
    // The fetched season joins the cached one: a1 stays in season 1 and b1 arrives as season 2.
    // Replacing the list instead would leave one season.
    ASSERT_EQ(merged->seasons.size(), 2);
    EXPECT_EQ(merged->seasons[0].episodes.value(0).id, QStringLiteral("a1"));
    EXPECT_EQ(merged->seasons[1].seasonNumber, 2);
    EXPECT_EQ(merged->seasons[1].episodes.value(0).id, QStringLiteral("b1"));
    EXPECT_EQ(
        catalog.requestsTo(QStringLiteral("items/s5/episodes")).value(0).queryValue(QStringLiteral("season")),
        QStringLiteral("2"));
    // Season 2 was stored by the merge, so asking again sends nothing and the count stays at 1.
    runTask(lib->vod().titles().ensureSeasonEpisodes(2, show));
    EXPECT_EQ(episodeRequests(catalog, QStringLiteral("s5")), 1);

    // A refused season request falls back to what was cached.
    catalog.setEpisodes(QStringLiteral("s5"), Json::object(), 401);
    // Season 3 is in neither the record nor the answer. The refusal gives back the two seasons
    // already known, not an empty result, so the viewer keeps what was there.
    EXPECT_EQ(runTask(lib->vod().titles().ensureSeasonEpisodes(3, show))->seasons.size(), 2);
    // The journal line names the path with its season, so a refused request can be told from those
    // for other seasons.
    EXPECT_EQ(linesContaining(QStringLiteral("Custom catalog /items/s5/episodes?season=3 failed")), 1);
}
