// Title details of the library: the cache, the item's own fields, the
// media server, the metadata services and TMDB, the write-back onto the
// library's copies, the Xtream film refresh and the item-id index (loopback
// Xtream panel, TMDB and Jellyfin fakes).
#include "library_fixture.h"

#include "compat/detach.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/background/completion.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/network/platform_http_client.h"
#include "support/fake_jellyfin_server.h"
#include "support/fake_tmdb.h"

#include "services/iptv/xtream/fake_xtream_panel.h"

#include <set>

using namespace kivo;
using namespace kivo::test;

namespace {

// The library runs against loopback fakes of an Xtream panel, TMDB and Jellyfin, whose request
// counters show which service was asked. Tests seed the details cache with put, go through the
// full lookup with load or call a single step of titles() directly, then compare the record and
// the counters. The metadata provider starts as off, so a test that expects enrichment has to
// choose a service, and for TMDB also set the key.
class VodDetails : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Set before the library and its clients are built, so that their TMDB requests go to the
        // fake.
        qputenv("KIVO_TMDB_API_BASE", tmdb.apiBase().toUtf8());
        // Film 42 and show 42 share the id but not the title, so a test can tell which of the two
        // paths gave the answer.
        tmdb.answer("/movie/42",
                    R"({"id":42,"title":"Answer","overview":"From TMDB","release_date":"2001-01-01",
            "credits":{"cast":[{"name":"Ann Actor","character":"Hero","order":0}]},
            "belongs_to_collection":{"id":9,"name":"Saga"}})");
        tmdb.answer("/tv/42", R"({"id":42,"name":"Show answer","overview":"TV"})");
        LibraryProviderOptions o = options();
        // Not through the work gate, so that panel requests go while a test holds it.
        o.clients.xtream = [](std::shared_ptr<HttpClient>) {
            return std::make_shared<XtreamClient>(createPlatformHttpClient());
        };
        // In contrast to the Xtream client above, this one is built on the HTTP client it is
        // handed.
        o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<JellyfinClient>(std::move(http), false);
        };
        lib = &makeLibraryWith(std::move(o));
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        // The helper makes a playlist source, so the type is changed and the playlist URL removed
        // before the server's address and login go in. Jellyfin items find this source by its id
        // "j".
        IptvSource server = source(QStringLiteral("j"));
        server.type = IptvSourceType::jellyfin;
        server.playlistUrl.reset();
        server.serverUrl = jellyfin.baseUrl();
        server.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        server.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        lib->sources().setList(makeSharedList<IptvSource>(
            {xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), QStringLiteral("pass")),
             server}));
    }
    void TearDown() override {
        // The library goes first, as it may use the address until it is torn down. The variable
        // belongs to the whole process and would otherwise point later tests at a fake that is
        // gone.
        LibraryFixture::TearDown();
        qunsetenv("KIVO_TMDB_API_BASE");
    }

    // Runs the lookup to its end, including what it caches and writes back. A second unforced call
    // for the same item can therefore be answered from the cache.
    std::optional<MediaDetails> load(const MediaItem &item, bool force = false) {
        return runTask(lib->vod().titles().loadMediaDetails(item, force));
    }
    static MediaItem film(const QString &id, MediaOrigin origin = MediaOrigin::url) {
        MediaItem m = item(id, std::nullopt, MediaKind::vod, origin);
        m.title = QStringLiteral("Film");
        return m;
    }
    // Belongs to the Xtream source "src1" of the setup. The panel is asked by the bare stream id,
    // while the library's lists and caches know the film as "xt-" plus that id.
    static MediaItem xtreamFilm(const QString &streamId, const QString &title, std::int64_t year) {
        MediaItem m = item(QStringLiteral("xt-") + streamId, QStringLiteral("src1"));
        m.title = title;
        m.streamId = streamId;
        m.year = year;
        return m;
    }
    static MediaDetails record(const QString &id, const QString &title) {
        MediaDetails d;
        d.id = id;
        d.title = title;
        return d;
    }
    // The cache is an ordered list of key and record pairs. Appending directly files a record
    // under exactly one key, which need not be the record's id; cacheDetails would add several
    // keys at once.
    void put(const QString &key, const MediaDetails &d) { lib->state().detailsCache.append({key, d}); }
    int vodInfoRequests() const { return int(panel.requestsFor(QStringLiteral("get_vod_info")).size()); }

    FakeXtreamPanel panel;
    FakeTmdb tmdb;
    FakeJellyfinServer jellyfin;
    LibraryProvider *lib = nullptr;
};

} // namespace

// The item id comes first, then the TMDB, Simkl and Trakt ids, each with its film prefix before
// the others. A forced load passes over all of them and builds the details anew.
TEST_F(VodDetails, CacheKeysAreTriedInOrderAndForceRefreshSkipsThem) {
    MediaItem m = film(QStringLiteral("m1"));
    m.tmdbId = 5;
    m.simklId = QStringLiteral("9");
    m.traktId = QStringLiteral("t");
    const QStringList order{"m1",         "tmdb-movie-5",  "tmdb-tv-5",     "simkl-movie-9",
                            "simkl-tv-9", "simkl-anime-9", "trakt-movie-t", "trakt-show-t"};
    // Filled from the last key to the first, so a lookup that merely took the first matching entry
    // of the list would fail.
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        put(order[i], record(QStringLiteral("r-") + order[i], order[i]));
    for (const QString &key : order) {
        const std::optional<MediaDetails> hit = load(m);
        ASSERT_TRUE(hit) << key.toStdString();
        EXPECT_EQ(hit->title, key);
        // Removes the key that was just hit, so the next round has to fall through to the
        // following one. After the loop none of the eight is left.
        lib->state().detailsCache.removeIf([&](const auto &e) { return e.first == key; });
    }
    // Nothing cached: the item's own fields, under "tmdb-movie-" and its id.
    std::optional<MediaDetails> own = load(m);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->id, QStringLiteral("tmdb-movie-5"));
    EXPECT_EQ(own->title, QStringLiteral("Film"));
    EXPECT_EQ(lib->vod().titles().detailsFor(m)->id, QStringLiteral("tmdb-movie-5"));

    // The load above has cached its own result, which would otherwise take part in the next
    // lookups.
    lib->state().detailsCache.clear();
    put(QStringLiteral("m1"), record(QStringLiteral("old"), QStringLiteral("Old")));
    EXPECT_EQ(load(m)->title, QStringLiteral("Old"));
    // The cached record has only a title, so the forced result shows the item's own title instead
    // of "Old".
    EXPECT_EQ(load(m, true)->title, QStringLiteral("Film"));

    // An Xtream film with a TMDB id and a plot asks the panel only when forced.
    panel.onAction(QStringLiteral("get_vod_info"), R"({"info":{"tmdb_id":"603","plot":"Neo wakes."}})");
    MediaItem x = xtreamFilm(QStringLiteral("11"), QStringLiteral("Matrix"), 1999);
    x.tmdbId = 603;
    x.plot = QStringLiteral("Known");
    // The TMDB id and the plot are both known, so there is nothing the panel would have to add.
    // Only the forced load below sends the request, and its plot replaces "Known".
    load(x);
    EXPECT_EQ(vodInfoRequests(), 0);
    EXPECT_EQ(load(x, true)->plot, QStringLiteral("Neo wakes."));
    EXPECT_EQ(vodInfoRequests(), 1);
    EXPECT_EQ(tmdb.total(), 0);
}

// A forced load does not return the cached record, but still borrows from it what the item has no
// field for: cast, trailer, seasons, tags, studio and rating. Where both have a value, as with
// title and plot, the item's own wins.
TEST_F(VodDetails, DetailsFromTheItemBorrowFromItsCachedRecord) {
    MediaItem m = film(QStringLiteral("m2"));
    // This id ties the item to the record stored under "d2" below, and it becomes the id of the
    // result.
    m.detailsId = QStringLiteral("d2");
    m.plot = QStringLiteral("Own plot");
    m.thumbnailUrl = QStringLiteral("http://i/thumb.jpg");
    m.genres = {QStringLiteral("Drama")};
    m.duration = std::chrono::minutes(90);
    m.seasonNumber = 2;
    m.episodeNumber = 3;
    m.simklId = QStringLiteral("s");
    MediaDetails cached = record(QStringLiteral("d2"), QStringLiteral("Cached"));
    cached.cast = {CastMember{QStringLiteral("Ann"), std::nullopt, std::nullopt, 0}};
    cached.trailerKey = QStringLiteral("yt");
    cached.trailerUrl = QStringLiteral("http://t/cached");
    cached.seasons = {SeriesSeasonDetails{1, QStringLiteral("S1"), std::nullopt, {}}};
    cached.tags = {QStringLiteral("cult")};
    cached.studio = QStringLiteral("Studio");
    cached.contentRating = QStringLiteral("PG");
    cached.plot = QStringLiteral("Cached plot");
    cached.simklId = QStringLiteral("x");
    put(QStringLiteral("d2"), cached);

    const std::optional<MediaDetails> d = load(m, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, QStringLiteral("d2"));
    EXPECT_EQ(d->title, QStringLiteral("Film"));
    EXPECT_EQ(d->mediaItemId, QStringLiteral("m2"));
    EXPECT_EQ(d->plot, QStringLiteral("Own plot"));
    // The item has no poster, so its thumbnail stands in.
    EXPECT_EQ(d->posterUrl, QStringLiteral("http://i/thumb.jpg"));
    EXPECT_EQ(d->genres, QStringList{QStringLiteral("Drama")});
    EXPECT_EQ(d->runtime, std::chrono::microseconds(std::chrono::minutes(90)));
    ASSERT_EQ(d->cast.size(), 1);
    EXPECT_EQ(d->trailerUrl, QStringLiteral("http://t/cached"));
    EXPECT_EQ(d->trailerKey, QStringLiteral("yt"));
    EXPECT_EQ(d->seasons.size(), 1);
    EXPECT_EQ(d->seasonNumber, 2);
    EXPECT_EQ(d->episodeNumber, 3);
    EXPECT_EQ(d->tags, QStringList{QStringLiteral("cult")});
    EXPECT_EQ(d->studio, QStringLiteral("Studio"));
    EXPECT_EQ(d->contentRating, QStringLiteral("PG"));
    // Item and cached record each have a Simkl id, "s" and "x", yet the result carries neither.
    EXPECT_FALSE(d->simklId);
    EXPECT_EQ(d->updatedAt, DateTime::nowLocal(clock));

    // Nothing to show and nothing known: none, and nothing is asked.
    EXPECT_FALSE(load(film(QStringLiteral("bare"))));
    EXPECT_EQ(tmdb.total() + panel.server.requestCount(), 0);
}

TEST_F(VodDetails, OnlyTheChosenServiceEnrichesAndOnlyWhereAllowed) {
    // The key is there from the start, so the silence of TMDB in the first step comes from the
    // provider setting and not from a missing login.
    lib->state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
    MediaItem m = film(QStringLiteral("m3"));
    m.tmdbId = 42;
    m.plot = QStringLiteral("Own");

    // Off: the item's fields, neither enriched nor supplemented.
    EXPECT_EQ(load(m)->plot, QStringLiteral("Own"));
    EXPECT_EQ(tmdb.total(), 0);

    lib->metadataSettings().setValue(
        lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::tmdb}));
    // Forced, because the load above has cached the item's plain fields.
    std::optional<MediaDetails> d = load(m, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, QStringLiteral("Answer"));
    EXPECT_EQ(d->plot, QStringLiteral("From TMDB"));
    EXPECT_EQ(d->mediaItemId, QStringLiteral("m3"));
    EXPECT_EQ(tmdb.count(QStringLiteral("/movie/42")), 1) << "the TMDB provider is not supplemented again";
    // The write-back onto the catalogue's copy.
    lib->catalog = makeSharedList<MediaItem>({m});
    load(m, true);
    EXPECT_EQ(lib->catalog->front().plot, QStringLiteral("From TMDB"));

    // A Jellyfin item: the server's details, enriched only with the switch.
    jellyfin.setItem(
        QStringLiteral("j-1"),
        Json{{"Id", "j-1"}, {"Name", "Server film"}, {"Type", "Movie"}, {"Overview", "From server"}});
    MediaItem server = film(QStringLiteral("jf1"), MediaOrigin::jellyfin);
    server.sourceId = QStringLiteral("j");
    server.serverItemId = QStringLiteral("j-1");
    server.tmdbId = 42;
    const int asked = tmdb.total();
    // The server item shares TMDB id 42 with the film above. Its unforced load would otherwise
    // find the film's record under "tmdb-movie-42" and never reach the server.
    lib->state().detailsCache.clear();
    d = load(server);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, QStringLiteral("Server film"));
    EXPECT_EQ(d->plot, QStringLiteral("From server"));
    EXPECT_EQ(tmdb.total(), asked);
    // Kept to compare with the enriched record: enrichment replaces title and plot but must not
    // change which item the record points to.
    const std::optional<QString> serverLink = d->mediaItemId;
    // The provider is still TMDB; only the switch changes. Exactly one more request follows, so
    // the earlier silence was due to the switch.
    lib->metadataSettings().setValue(lib->metadataSettings().value().copyWith({.enrichMediaServers = true}));
    d = load(server, true);
    EXPECT_EQ(d->title, QStringLiteral("Answer"));
    EXPECT_EQ(d->mediaItemId, serverLink) << "the server's record keeps its item link";
    EXPECT_EQ(tmdb.total(), asked + 1);

    // Local files never.
    MediaItem local = film(QStringLiteral("loc"), MediaOrigin::localFile);
    local.kind = MediaKind::local;
    // A TMDB id and an active provider are both present, so only the local origin can keep the
    // request from going out.
    local.tmdbId = 42;
    local.plot = QStringLiteral("Home video");
    EXPECT_EQ(load(local, true)->plot, QStringLiteral("Home video"));
    EXPECT_EQ(tmdb.total(), asked + 1);
}

TEST_F(VodDetails, TmdbFillsOnlyGapsAndOnlyForOtherProviders) {
    MediaItem m = film(QStringLiteral("m4"));
    m.tmdbId = 42;
    MediaDetails base = record(QStringLiteral("simkl-movie-1"), QStringLiteral("Simkl title"));
    // The only entry is a director, with spaces around the role. Such a cast counts as a gap and
    // not as something to protect.
    base.cast = {CastMember{QStringLiteral("Dee"), QStringLiteral(" Director "), std::nullopt, 0}};
    // Calls the step on its own, past the cache and the rest of the lookup, so each count below
    // belongs to one supplement call.
    auto supplement = [&](const MediaItem &item, const MediaDetails &d) {
        return runTask(lib->vod().titles().supplementWithTmdb(item, d));
    };

    // No key: nothing asked.
    EXPECT_EQ(supplement(m, base).cast.size(), 1);
    EXPECT_EQ(tmdb.total(), 0);

    lib->state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
    lib->metadataSettings().setValue(
        lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::simkl}));
    const MediaDetails filled = supplement(m, base);
    // The base record keeps its own title although TMDB answers with "Answer"; only the thin cast
    // and the missing collection are filled in.
    EXPECT_EQ(filled.title, QStringLiteral("Simkl title"));
    ASSERT_EQ(filled.cast.size(), 1);
    EXPECT_EQ(filled.cast[0].name, QStringLiteral("Ann Actor")) << "a thin cast is replaced";
    EXPECT_EQ(filled.collectionId, 9);
    EXPECT_EQ(tmdb.count(QStringLiteral("/movie/42")), 1);
    EXPECT_EQ(tmdb.count(QStringLiteral("/tv/42")), 0);

    // A show id asks TV first, even for a film item.
    MediaDetails show = base;
    // The prefix of the record's id decides between film and show, ahead of the item's kind. The
    // show answer suffices, so the film count stays at 1.
    show.id = QStringLiteral("trakt-show-3");
    supplement(m, show);
    EXPECT_EQ(tmdb.count(QStringLiteral("/tv/42")), 1);
    EXPECT_EQ(tmdb.count(QStringLiteral("/movie/42")), 1);

    // No gap, or the TMDB provider: nothing asked.
    const int asked = tmdb.total();
    // The filled record has its cast and collection; the trailer key closes the last gap, and no
    // request is needed.
    supplement(m, filled.copyWith({.trailerKey = QStringLiteral("k")}));
    lib->metadataSettings().setValue(
        lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::tmdb}));
    // This base still has gaps, but with TMDB as the provider its data would only be fetched a
    // second time.
    supplement(m, base);
    EXPECT_EQ(tmdb.total(), asked);
}

TEST_F(VodDetails, WriteBackInvalidatesTheVariantIndexOnlyForNewIdentities) {
    MediaItem m = xtreamFilm(QStringLiteral("21"), QStringLiteral("Heat"), 1995);
    // The same film sits in three places: the film cache, the catalogue and the watchlist. The
    // write-back has to reach each of them.
    lib->vod().mergeIntoCache({m});
    lib->catalog = makeSharedList<MediaItem>({m});
    lib->watchlist = makeSharedList<MediaItem>({m});
    const int epoch = lib->vod().state().variantEpoch;

    MediaDetails plotOnly = record(QStringLiteral("d-heat"), QStringLiteral("Heat"));
    plotOnly.plot = QStringLiteral("A heist.");
    // Plot and details id do not affect which films count as variants of each other, so the epoch
    // stays and the index is not rebuilt for them.
    runTask(lib->vod().titles().applyDetailsToCatalog(m, plotOnly));
    EXPECT_EQ(lib->vod().state().variantEpoch, epoch);
    EXPECT_EQ(lib->catalog->front().plot, QStringLiteral("A heist."));
    EXPECT_EQ(lib->catalog->front().detailsId, QStringLiteral("d-heat"));
    EXPECT_EQ(lib->vod().state().cache.find(m.id)->plot, QStringLiteral("A heist."));
    // Read back from the store and not from memory, so the watchlist was also saved.
    EXPECT_EQ(runTask(storeFor().loadWatchlist()).front().plot, QStringLiteral("A heist."));

    // The unary plus turns each lambda into a plain function pointer; without it the two would
    // have different types and could not share one list.
    for (auto change :
         {+[](MediaDetails &d) { d.tmdbId = 949; }, +[](MediaDetails &d) { d.imdbId = "tt0113277"; }}) {
        // Each round starts from the plot-only record and adds one id. The library's copies have
        // no TMDB id in the first round and no IMDb id in the second, so each brings a new
        // identity and raises the epoch by exactly one.
        MediaDetails d = plotOnly;
        change(d);
        const int before = lib->vod().state().variantEpoch;
        runTask(lib->vod().titles().applyDetailsToCatalog(m, d));
        EXPECT_EQ(lib->vod().state().variantEpoch, before + 1);
    }
}

TEST_F(VodDetails, XtreamSiblingEnrichmentStopsAtTwentyFourAndYields) {
    // Only stream 1 answers with a TMDB id. The others return a plot, which later shows which
    // siblings were really asked.
    panel.onAction(QStringLiteral("get_vod_info"), [](const RecordedRequest &req) {
        if (panelParam(req, QStringLiteral("vod_id")) == u"1")
            return FakeResponse::json(R"({"info":{"tmdb_id":"603","plot":"Neo wakes."}})");
        return FakeResponse::json(R"({"info":{"plot":"Another cut."}})");
    });
    const MediaItem anchor = xtreamFilm(QStringLiteral("1"), QStringLiteral("Matrix Reloaded"), 2003);
    std::vector<MediaItem> films{anchor};
    // Thirty siblings with ids from 100 to 129, six more than the limit of 24. They share the
    // film's year and the start of its title.
    for (int i = 0; i < 30; ++i)
        films.push_back(
            xtreamFilm(QString::number(100 + i), QStringLiteral("Matrix Reloaded Cut %1").arg(i), 2003));
    lib->vod().mergeIntoCache(films);

    // A user-facing task holds the gate: every sibling waits for it first.
    Completion hold;
    // The task holding the gate waits on the completion object, so both have to live until the end
    // of the test. Panel requests bypass the work gate here, so they still go out while it is
    // held.
    auto holding = lib->interactiveGate().run([&hold]() { return hold.wait(); });
    bool done = false;
    MediaItem refreshed;
    // The lambda takes everything as parameters and captures nothing: a coroutine keeps its
    // parameters in its frame, while captures would die with the temporary lambda. The item is
    // taken by value for the same reason; the references point to locals, which is why the test
    // waits for "done".
    detach(
        [](LibraryVod &vod, MediaItem item, bool &finished, MediaItem &out) -> QCoro::Task<> {
            out =
                co_await vod.titles().enrichVodItem(item, LibraryVodTitles::EnrichOptions{true, true, false});
            finished = true;
        }(lib->vod(), anchor, done, refreshed),
        QStringLiteral("test"));
    ASSERT_TRUE(runUntil(
        [&] {
            // Waiting for the gate is timed on the test's clock, so each poll moves it on by half
            // a second. Without this the siblings would never get past a gate that stays held.
            clock.advanceMs(500);
            return done;
        },
        std::chrono::seconds(60)));
    // Released only after the enrichment has ended, so the whole run met a busy gate. The holding
    // task is then run to its end before its completion object goes away.
    hold.complete();
    runTask(std::move(holding));

    EXPECT_EQ(refreshed.tmdbId, 603);
    // One request for the film itself and one for each of the 24 siblings. Every sibling also logs
    // one yield, which the film does not.
    EXPECT_EQ(vodInfoRequests(), 1 + 24);
    EXPECT_EQ(linesContaining(QStringLiteral("yield to browse reason=xtream-tmdb-siblings")), 24);
    EXPECT_EQ(lib->vod().titles().detailsFor(refreshed)->plot, QStringLiteral("Neo wakes."));
    // The first sibling carries the panel's plot in the film cache; the last one lies beyond the
    // limit and stays without.
    EXPECT_EQ(lib->vod().state().cache.find(QStringLiteral("xt-100"))->plot, QStringLiteral("Another cut."));
    EXPECT_FALSE(lib->vod().state().cache.find(QStringLiteral("xt-129"))->plot);

    // A source that went: the item back unchanged, nothing asked.
    MediaItem orphan = xtreamFilm(QStringLiteral("2"), QStringLiteral("Orphan"), 2000);
    // No source has this id, so there is no panel to ask; the count stays at 25.
    orphan.sourceId = QStringLiteral("gone");
    EXPECT_FALSE(runTask(lib->vod().titles().enrichVodItem(orphan)).plot);
    EXPECT_EQ(vodInfoRequests(), 25);
}

TEST_F(VodDetails, ItemByIdPrefersTheCatalogueAndRebuildsOnlyAfterAListWasReplaced) {
    // Both copies have the same id and differ only in their title, which tells the list the answer
    // came from.
    MediaItem watched = film(QStringLiteral("x"));
    watched.title = QStringLiteral("Watchlist copy");
    MediaItem catalogued = watched;
    catalogued.title = QStringLiteral("Catalogue copy");
    lib->watchlist = makeSharedList<MediaItem>({watched});
    lib->catalog = makeSharedList<MediaItem>({catalogued});
    EXPECT_EQ(lib->vod().itemById(QStringLiteral("x"))->title, QStringLiteral("Catalogue copy"));

    // The index stays as built while no list object changed.
    lib->vod().state().itemIndex.byId.insert(QStringLiteral("probe"), film(QStringLiteral("probe")));
    EXPECT_TRUE(lib->vod().itemById(QStringLiteral("probe")));
    // An empty list, but a new object: that triggers the rebuild. The probe is lost, and "x" now
    // comes from the watchlist, as the catalogue copy is gone.
    lib->catalog = makeSharedList<MediaItem>();
    EXPECT_FALSE(lib->vod().itemById(QStringLiteral("probe")));
    EXPECT_EQ(lib->vod().itemById(QStringLiteral("x"))->title, QStringLiteral("Watchlist copy"));

    // No list was replaced this time, so a film found only in the film cache must be reachable
    // without waiting for a rebuild.
    lib->vod().mergeIntoCache({film(QStringLiteral("cached"))});
    EXPECT_TRUE(lib->vod().itemById(QStringLiteral("cached")));
    EXPECT_FALSE(lib->vod().itemById(QStringLiteral("nowhere")));
}

TEST_F(VodDetails, CachedRecordsGoUnderEveryKeyAndCatalogueMapsMerge) {
    MediaDetails d = record(QStringLiteral("id-1"), QStringLiteral("T"));
    d.mediaItemId = QStringLiteral("item-1");
    // The spaces are trimmed before the key is built, while the Trakt id below is nothing but
    // spaces and gives no key at all.
    d.simklId = QStringLiteral(" 77 ");
    d.traktId = QStringLiteral("  ");
    lib->vod().titles().cacheDetails(d);
    QStringList keys;
    for (const auto &entry : lib->state().detailsCache)
        keys << entry.first;
    // The record's id comes first, then the item id, then the Simkl id under each of its three
    // prefixes. A later lookup thus hits whichever of them it tries.
    EXPECT_EQ(keys, (QStringList{"id-1", "item-1", "simkl-movie-77", "simkl-tv-77", "simkl-anime-77"}));

    const DetailsCacheList existing = lib->state().detailsCache;
    // With nothing to merge the same shared data comes back, not an equal copy. Qt containers
    // share their storage until one of them is changed.
    EXPECT_TRUE(LibraryVodTitles::mergeCatalogDetails(existing, {}).isSharedWith(existing));
    MediaDetails incoming = record(QStringLiteral("id-1"), QStringLiteral("New"));
    // A new item id, so the one incoming record does two things: it replaces the entry "id-1" in
    // place and adds "row-9" at the end, five entries becoming six.
    incoming.mediaItemId = QStringLiteral("row-9");
    const DetailsCacheList merged =
        LibraryVodTitles::mergeCatalogDetails(existing, {{QStringLiteral("id-1"), incoming}});
    ASSERT_EQ(merged.size(), existing.size() + 1);
    EXPECT_EQ(merged[0].second.title, QStringLiteral("New"));
    EXPECT_EQ(merged.last().first, QStringLiteral("row-9"));
    // The old record was also filed under "item-1", and that entry keeps its title: entries are
    // replaced by key, not by the record inside them.
    EXPECT_EQ(merged[1].second.title, QStringLiteral("T"));
}

TEST_F(VodDetails, TheEnricherFollowsTheProviderAndIsRebuiltWithTheClients) {
    // The setup turned the provider off, so there is no enricher at all and not one that does
    // nothing.
    EXPECT_FALSE(lib->vod().titles().activeEnricher());
    std::set<MetadataEnricher *> distinct;
    for (MetadataProviderId id :
         {MetadataProviderId::simkl, MetadataProviderId::trakt, MetadataProviderId::tmdb}) {
        lib->metadataSettings().setValue(lib->metadataSettings().value().copyWith({.provider = id}));
        distinct.insert(lib->vod().titles().activeEnricher().get());
    }
    EXPECT_EQ(distinct.size(), 3u);
    // A null pointer would count as one of the three distinct values, so it is ruled out
    // separately.
    EXPECT_FALSE(distinct.count(nullptr));

    // A lookup running across the rebuild keeps its enricher.
    const std::shared_ptr<MetadataEnricher> before = lib->vod().titles().activeEnricher();
    runTask(lib->network().rebuildNetworkClients());
    EXPECT_NE(lib->vod().titles().activeEnricher(), before);
    EXPECT_EQ(before.use_count(), 1) << "the old enricher lives on with its caller";
}
