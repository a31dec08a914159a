// The series page's episode resolution against a loopback catalogue that
// counts its requests, over the real library on a manual clock.
#include "screens/series/progressive_resolver.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_fixture.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/download/download_manager.h"
#include "support/fake_catalog_server.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kShow = QStringLiteral("show");

// An episode that is not playable lacks the url key altogether instead of carrying an empty one.
// row("e1", 1, false) gives just the id, the episode number 1 and season 1.
Json row(const QString &id, int number, bool playable) {
    Json r{{"id", id.toStdString()}, {"episode", number}, {"season", 1}};
    if (playable)
        r["url"] = ("https://v.test/" + id).toStdString();
    return r;
}

Json resolvedAnswer(const QString &id) {
    return Json{{"item", Json{{"id", id.toStdString()},
                              {"title", "Resolved " + id.toStdString()},
                              {"url", ("https://v.test/" + id).toStdString()}}}};
}

class ProgressiveResolverTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        lib = &makeLibraryWith(std::move(o));
        // Metadata lookups are switched off so that the library does not turn to a metadata
        // provider during these tests.
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource s = source(QStringLiteral("c1"));
        s.type = IptvSourceType::custom;
        s.playlistUrl = catalog.rootUrl();
        lib->sources().setList(makeSharedList<IptvSource>({s}));
        // A test that sets no episodes of its own gets an empty list from the bulk request.
        catalog.setEpisodes(kShow, Json::array());

        resolver =
            std::make_unique<ProgressiveResolver>(std::make_shared<LibraryEpisodeResolveSource>(lib), clock);
        resolver->setSeries(show(kShow));
        // Attached after setSeries, so a rebuild requested during setup does not enter the counts.
        rebuilds = std::make_unique<Spy>(resolver.get(), &ProgressiveResolver::rebuildNeeded);
    }
    void TearDown() override {
        // The resolver goes before the base fixture is torn down, because its source was given a
        // plain pointer to the library.
        resolver.reset();
        // Checked after each test, so a request the fake catalogue objected to fails the test even
        // if its own expectations held.
        EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
        LibraryFixture::TearDown();
    }

    // The custom catalogue origin is what makes the resolver act on a series; the test with
    // another origin shows that it otherwise does nothing.
    static MediaItem show(const QString &id) {
        MediaItem m = item(id, QStringLiteral("c1"), MediaKind::series, MediaOrigin::customCatalog);
        m.streamId = id;
        m.playUrl.clear();
        return m;
    }
    // The id comes from the number alone, so episode 1 is "e1" in whichever season it is placed.
    // Unless playable is set, playUrl stays empty, which marks the episode as still to be
    // resolved.
    static SeriesEpisode episode(int number, bool playable = false) {
        SeriesEpisode e;
        e.id = QStringLiteral("e") + QString::number(number);
        e.seasonNumber = 1;
        e.episodeNumber = number;
        e.title = e.id;
        if (playable)
            e.playUrl = QStringLiteral("https://v.test/") + e.id;
        return e;
    }
    static QList<SeriesEpisode> season(int n) {
        QList<SeriesEpisode> out;
        for (int i = 1; i <= n; ++i)
            out.append(episode(i));
        return out;
    }
    // A playable episode of the series in its cached details makes it warm.
    void warmUp() {
        // The cached episode is e0, which season() never produces since it counts from 1. The
        // series is thus warm while each episode of the tested season still lacks an address.
        SeriesEpisodeDetails r;
        r.id = QStringLiteral("e0");
        r.seasonNumber = 1;
        r.playUrl = QStringLiteral("https://v.test/e0");
        MediaDetails d;
        d.id = kShow;
        d.title = kShow;
        d.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, {r}}};
        lib->vod().titles().cacheDetails(d, false);
        ASSERT_TRUE(lib->vod().seriesEpisodes().isCustomCatalogSeriesWarm(show(kShow)));
    }
    void downloaded(const SeriesEpisode &e) {
        // The copy has its own id, dl-e2 for e2, and points back to the episode by series id,
        // season and episode number. The caller must therefore set the season on the episode
        // before calling this.
        MediaItem copy =
            item(QStringLiteral("dl-") + e.id, QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
        copy.playUrl = dir.write(QStringLiteral("dl/") + e.id + QStringLiteral(".mkv"), "video");
        copy.seriesId = kShow;
        copy.seasonNumber = e.seasonNumber;
        copy.episodeNumber = e.episodeNumber;
        lib->downloads().manager().restoreCompletedItems({copy});
        ASSERT_TRUE(lib->downloads().hasOfflineCopyForEpisode(e, show(kShow)));
    }
    QList<RecordedRequest> bulkRequests() const {
        // Bulk requests go to items/show/episodes and single ones to items/ plus the episode id,
        // so the two kinds are counted apart.
        return catalog.requestsTo(QStringLiteral("items/") + kShow + QStringLiteral("/episodes"));
    }
    int itemRequests(const QString &id) const {
        return int(catalog.requestsTo(QStringLiteral("items/") + id).size());
    }
    // A later request of the same client: whatever was sent before it arrived first.
    void roundTrip() {
        // Call this before checking that nothing was sent: right after the clock moves, an empty
        // list could just mean that a request is still on its way. The separate show "marker"
        // keeps this request out of bulkRequests().
        catalog.setEpisodes(QStringLiteral("marker"), Json::array());
        runTask(lib->vod().seriesEpisodes().bulkResolveSeasonEpisodes(1, 9, show(QStringLiteral("marker"))));
    }

    FakeCatalogServer catalog;
    LibraryProvider *lib = nullptr;
    std::unique_ptr<ProgressiveResolver> resolver;
    std::unique_ptr<Spy> rebuilds;
};

} // namespace

TEST_F(ProgressiveResolverTest, ALongSeasonIsFilledTwelveFromTheResumeEpisodeAfterOneSecond) {
    QList<SeriesEpisode> episodes = season(30);
    Json answer = Json::array();
    for (int i = 20; i <= 31; ++i)
        answer.push_back(row(QStringLiteral("e") + QString::number(i), i, true));
    catalog.setEpisodes(kShow, answer);

    resolver->scheduleProgressiveFill(episodes, episode(20), 1);
    // The focus episode is marked as resolving as soon as the fill is scheduled, a full second
    // before anything is requested.
    EXPECT_EQ(resolver->coldDelayEpisodeId(), QStringLiteral("e20"));
    EXPECT_TRUE(resolver->isResolving(QStringLiteral("e20")));
    EXPECT_FALSE(resolver->isResolving(QStringLiteral("e1")));
    EXPECT_GE(rebuilds->count(), 1);

    // The steps of 999 and 1 pin down the limit: the delay is still pending at 999 ms and over at
    // exactly 1000 ms.
    advance(999);
    EXPECT_TRUE(resolver->coldDelayPending());
    advance(1);
    EXPECT_FALSE(resolver->coldDelayPending());
    // The manual clock only ends the delay. The request itself goes over a real loopback
    // connection, so its answer has to be waited for.
    ASSERT_TRUE(runUntil([&] { return !resolver->isResolving(QStringLiteral("e20")); }));
    ASSERT_EQ(bulkRequests().size(), 1);
    const RecordedRequest asked = bulkRequests().front();
    EXPECT_EQ(asked.queryValue(QStringLiteral("season")), QStringLiteral("1"));
    EXPECT_EQ(asked.queryValue(QStringLiteral("limit")), QStringLiteral("12"));
    // The offset counts from zero, so the 20th episode gives 19. The limit is not cut at the end
    // of the season: 19 + 12 reaches 31, one past the 30 episodes listed.
    EXPECT_EQ(asked.queryValue(QStringLiteral("offset")), QStringLiteral("19"));
    // The bulk answer made the focus episode playable: no request of its own.
    EXPECT_EQ(itemRequests(QStringLiteral("e20")), 0);
}

TEST_F(ProgressiveResolverTest, AShortSeasonIsFilledWholeThenItsFocusEpisodeResolvedOnceASeason) {
    // The bulk answer brings no address, so the first episode is resolved on its own.
    catalog.setEpisodes(kShow, Json::array({row(QStringLiteral("e1"), 1, false)}));
    catalog.setItem(QStringLiteral("e1"), resolvedAnswer(QStringLiteral("e1")));
    const QList<SeriesEpisode> episodes = season(10);

    resolver->scheduleProgressiveFill(episodes, std::nullopt, 1);
    // Without a resume episode the focus falls on the first one lacking an address, here e1.
    EXPECT_TRUE(resolver->isResolving(QStringLiteral("e1")));
    advance(1000);
    ASSERT_TRUE(runUntil([&] { return itemRequests(QStringLiteral("e1")) == 1; }));
    ASSERT_TRUE(runUntil([&] { return !resolver->isResolving(QStringLiteral("e1")); }));
    ASSERT_EQ(bulkRequests().size(), 1);
    // A season of ten is requested whole, with its own length as the limit and no offset, whereas
    // the season of 30 above got a window of twelve.
    EXPECT_EQ(bulkRequests().front().queryValue(QStringLiteral("limit")), QStringLiteral("10"));
    EXPECT_FALSE(bulkRequests().front().query.hasQueryItem(QStringLiteral("offset")));

    // Back to a season filled before: nothing is scheduled.
    resolver->scheduleProgressiveFill(episodes, std::nullopt, 1);
    EXPECT_FALSE(resolver->coldDelayPending());
    EXPECT_FALSE(resolver->coldDelayEpisodeId());
    EXPECT_EQ(resolver->progressiveFillSeason(), 1);
}

TEST_F(ProgressiveResolverTest, PlayingWithinTheFirstSecondCancelsTheFill) {
    resolver->scheduleProgressiveFill(season(10), episode(3), 1);
    advance(500);
    ASSERT_TRUE(resolver->isResolving(QStringLiteral("e3")));
    const int before = rebuilds->count();
    // At 500 ms the delay is still running. Cancelling drops the mark and the delay together and
    // asks for exactly one repaint.
    resolver->cancelColdDelayForPlay();
    EXPECT_FALSE(resolver->isResolving(QStringLiteral("e3")));
    EXPECT_FALSE(resolver->coldDelayPending());
    EXPECT_EQ(rebuilds->count(), before + 1);

    // Another season still gets its mark, but its delay only clears it.
    QList<SeriesEpisode> second = season(4);
    // season() puts its episodes in season 1, so they are moved here. The new season number
    // matters: a season that was already scheduled would be passed over and get no mark.
    for (SeriesEpisode &e : second)
        e.seasonNumber = 2;
    resolver->scheduleProgressiveFill(second, std::nullopt, 2);
    EXPECT_TRUE(resolver->isResolving(QStringLiteral("e1")));
    advance(2000);
    EXPECT_FALSE(resolver->isResolving(QStringLiteral("e1")));
    roundTrip();
    EXPECT_TRUE(bulkRequests().isEmpty());
    EXPECT_EQ(itemRequests(QStringLiteral("e3")), 0);
}

TEST_F(ProgressiveResolverTest, AWarmSeriesQueuesItsFirstSixInOneBatchAndEachCardOnce) {
    warmUp();
    const QList<SeriesEpisode> episodes = season(10);
    // All ten get an answer, so the missing requests for e7 to e10 below are the resolver's choice
    // and not the result of an unprepared server.
    for (const SeriesEpisode &e : episodes)
        catalog.setItem(e.id, resolvedAnswer(e.id));

    // A warm series skips both the one-second delay and the bulk request. Its first six episodes
    // go straight into the prefetch queue, which is held for 100 ms and then sent as one batch.
    resolver->scheduleProgressiveFill(episodes, std::nullopt, 1);
    EXPECT_FALSE(resolver->coldDelayPending());
    EXPECT_FALSE(resolver->coldDelayEpisodeId());
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(resolver->isResolving(QStringLiteral("e") + QString::number(i)), i <= 6) << i;
    // A card built again, twice, queues nothing more.
    resolver->enqueueEpisodePrefetch(episodes[0]);
    resolver->enqueueEpisodePrefetch(episodes[0]);
    // Still six, because e1 was already queued by the fill.
    EXPECT_EQ(resolver->queuedCount(), 6);
    // The newly queued cards repaint after the frame.
    const int before = rebuilds->count();
    ASSERT_TRUE(runUntil([&] { return rebuilds->count() > before; }));

    // The batch is still queued at 99 ms and leaves at exactly 100 ms.
    advance(99);
    EXPECT_EQ(resolver->queuedCount(), 6);
    advance(1);
    EXPECT_EQ(resolver->queuedCount(), 0);
    // An empty queue only means that the requests have been started; the ids in flight are gone
    // once the answers have been handled.
    ASSERT_TRUE(runUntil([&] { return resolver->prefetchInFlightIds().isEmpty(); }));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(itemRequests(QStringLiteral("e") + QString::number(i)), i <= 6 ? 1 : 0) << i;
    EXPECT_TRUE(bulkRequests().isEmpty());

    // A card scrolled into view queues its episode once, however often it is rebuilt.
    for (int pass = 0; pass < 3; ++pass) {
        // Only e7 is new here. e2 was resolved with the first batch and is turned away, so three
        // passes leave a single entry.
        resolver->enqueueEpisodePrefetch(episodes[6]);
        resolver->enqueueEpisodePrefetch(episodes[1]);
    }
    EXPECT_EQ(resolver->queuedCount(), 1);
    EXPECT_TRUE(resolver->isResolving(QStringLiteral("e7")));
    advance(100);
    ASSERT_TRUE(runUntil([&] { return !resolver->isResolving(QStringLiteral("e7")); }));
    // This copy of e7 still has no address, so turning it away cannot rest on the episode passed
    // in.
    resolver->enqueueEpisodePrefetch(episodes[6]);
    EXPECT_EQ(resolver->queuedCount(), 0);
    EXPECT_EQ(itemRequests(QStringLiteral("e7")), 1);
    EXPECT_EQ(itemRequests(QStringLiteral("e2")), 1);
}

TEST_F(ProgressiveResolverTest, AHiddenPageKeepsResolvingAndRepaintsWhenShownAgain) {
    warmUp();
    const QList<SeriesEpisode> episodes = season(3);
    for (const SeriesEpisode &e : episodes)
        catalog.setItem(e.id, resolvedAnswer(e.id));
    // Hidden before anything is scheduled, so that the repaint for the first marks is held back as
    // well.
    resolver->setShown(false);
    resolver->scheduleProgressiveFill(episodes, std::nullopt, 1);
    EXPECT_TRUE(resolver->isResolving(QStringLiteral("e1")));
    advance(100);
    ASSERT_TRUE(runUntil([&] { return resolver->prefetchInFlightIds().isEmpty(); }));
    EXPECT_EQ(itemRequests(QStringLiteral("e3")), 1);
    EXPECT_EQ(rebuilds->count(), 0);
    resolver->setShown(true);
    // However many changes were held back while the page was hidden, showing it again asks for a
    // single repaint.
    EXPECT_EQ(rebuilds->count(), 1);
}

TEST_F(ProgressiveResolverTest, SeasonsWithNothingToResolveSendNothing) {
    struct Case {
        const char *name;
        bool playable;
    };
    std::int64_t number = 0;
    for (const Case &c : {Case{"all with addresses", true}, Case{"all downloaded", false}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own season, 1 and then 2, so the second is not passed over as already
        // filled. The ids stay apart as well: number * 10 + i gives e11 to e15, then e21 to e25.
        ++number;
        QList<SeriesEpisode> episodes;
        for (int i = 1; i <= 5; ++i) {
            SeriesEpisode e = episode(int(number) * 10 + i, c.playable);
            // Set before downloaded(), which copies the season number into the offline copy.
            e.seasonNumber = number;
            if (!c.playable)
                downloaded(e);
            episodes.append(e);
        }
        resolver->scheduleProgressiveFill(episodes, episodes[2], number);
        // The season is noted as filled although there was nothing to request for it.
        EXPECT_EQ(resolver->progressiveFillSeason(), number);
        EXPECT_FALSE(resolver->coldDelayPending());
        EXPECT_FALSE(resolver->coldDelayEpisodeId());
        for (const SeriesEpisode &e : episodes) {
            EXPECT_FALSE(resolver->isResolving(e.id)) << e.id.toStdString();
            EXPECT_FALSE(resolver->shouldAutoResolve(e)) << e.id.toStdString();
        }
    }
    EXPECT_EQ(rebuilds->count(), 0);
    advance(2000);
    roundTrip();
    EXPECT_TRUE(bulkRequests().isEmpty());
}

TEST_F(ProgressiveResolverTest, ADownloadedResumeEpisodeHandsTheFocusToTheFirstWithoutAnAddress) {
    QList<SeriesEpisode> episodes = season(5);
    // e1 has an address and e2, the resume episode, gets an offline copy, which leaves e3 as the
    // first episode with neither.
    episodes[0] = episode(1, true);
    downloaded(episodes[1]);
    catalog.setItem(QStringLiteral("e3"), resolvedAnswer(QStringLiteral("e3")));

    resolver->scheduleProgressiveFill(episodes, episodes[1], 1);
    EXPECT_EQ(resolver->coldDelayEpisodeId(), QStringLiteral("e3"));
    // The two questions differ for a downloaded episode: it still has no catalogue address, so
    // needsCatalogResolve stays true, but its offline copy makes shouldAutoResolve false.
    EXPECT_TRUE(resolver->needsCatalogResolve(episodes[1]));
    EXPECT_FALSE(resolver->shouldAutoResolve(episodes[1]));
    advance(1000);
    ASSERT_TRUE(runUntil([&] { return itemRequests(QStringLiteral("e3")) == 1; }));
    ASSERT_TRUE(runUntil([&] { return !resolver->isResolving(QStringLiteral("e3")); }));
    ASSERT_EQ(bulkRequests().size(), 1);
    EXPECT_EQ(bulkRequests().front().queryValue(QStringLiteral("limit")), QStringLiteral("5"));
    EXPECT_EQ(itemRequests(QStringLiteral("e2")), 0);
}

TEST_F(ProgressiveResolverTest, OtherOriginsAndADisposedPageResolveNothing) {
    // Built without the customCatalog origin that show() passes, but with the same source and
    // kind.
    MediaItem xtream = item(QStringLiteral("xs"), QStringLiteral("c1"), MediaKind::series);
    resolver->setSeries(xtream);
    EXPECT_FALSE(resolver->needsCatalogResolve(episode(1)));
    resolver->scheduleProgressiveFill(season(3), std::nullopt, 1);
    resolver->enqueueEpisodePrefetch(episode(1));
    // No season is noted here at all, unlike a catalogue season with nothing to resolve, which is
    // noted as filled.
    EXPECT_FALSE(resolver->progressiveFillSeason());
    EXPECT_FALSE(resolver->isResolving(QStringLiteral("e1")));

    // Disposal stops the delay; the page asks for nothing more.
    resolver->setSeries(show(kShow));
    resolver->scheduleProgressiveFill(season(3), std::nullopt, 1);
    ASSERT_TRUE(resolver->coldDelayPending());
    resolver->dispose();
    EXPECT_FALSE(resolver->coldDelayPending());
    resolver->requestProgressiveFill(season(3), std::nullopt, 2);
    advance(2000);
    // The request after disposal was for season 2. A value still at 1 shows that it was ignored
    // before changing any state.
    EXPECT_EQ(resolver->progressiveFillSeason(), 1);
    roundTrip();
    EXPECT_TRUE(bulkRequests().isEmpty());
}
