// Series episodes of catalogue services: refresh by staleness, bulk season
// resolves, the playback prefetch pool, variant choices and language
// switches (a loopback catalogue that counts its requests).
#include "library_fixture.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/catalog/custom_catalog_client.h"
#include "support/fake_catalog_server.h"

#include <QDir>
#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// Leaves the url key out when no address is given, which is how the tests build an episode the
// catalogue knows but cannot play yet. There is no title either, so a title seen later was made
// from the episode number.
Json catalogueRow(int number, const QString &id, const QString &url = {}) {
    Json row{{"id", id.toStdString()}, {"episode", number}};
    if (!url.isEmpty())
        row["url"] = url.toStdString();
    return row;
}

// All rows land in season 1, so callers that check for one season depend on this wrapper.
Json showAnswer(const QString &id, Json rows) {
    return Json{
        {"item", Json{{"id", id.toStdString()},
                      {"title", "Show " + id.toStdString()},
                      {"kind", "series"},
                      {"seasons", Json::array({Json{{"season", 1}, {"episodes", std::move(rows)}}})}}}};
}

Json resolvedAnswer(const QString &id) {
    return Json{{"item", Json{{"id", id.toStdString()},
                              {"title", "Resolved " + id.toStdString()},
                              {"url", ("https://v.test/" + id).toStdString()}}}};
}

// Runs a real catalogue client against a loopback server registered as source c1. The tests seed
// details records or resolved episodes, call the series-episode code, then compare the server's
// request log with the library's state. Items, cache keys and the source share the id c1, so
// changing it in one place breaks the lookups in the others.
class VodSeriesEpisodes : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The options are moved into the library further down, so the client factory has to be
        // replaced before that call.
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        lib = &makeLibraryWith(std::move(o));
        // With the metadata provider off, the seasons and titles checked below come from the
        // catalogue server or from seeded records.
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        // A fixed version keeps the tests independent of the build that runs them.
        lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource s = source(QStringLiteral("c1"));
        s.type = IptvSourceType::custom;
        s.playlistUrl = catalog.rootUrl();
        lib->sources().setList(makeSharedList<IptvSource>({s}));
    }
    // The series has no play address of its own; only its episodes can be played. Id and stream id
    // are equal, so requests go to items/<id>.
    static MediaItem show(const QString &id) {
        MediaItem m = item(id, QStringLiteral("c1"), MediaKind::series, MediaOrigin::customCatalog);
        m.streamId = id;
        m.playUrl.clear();
        return m;
    }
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
    // Caching the same id again replaces the earlier record, which the looping tests rely on to
    // start each case afresh. Tests in which age plays no part pass no update time.
    void cacheRecord(const QString &id, QList<SeriesEpisodeDetails> rows, std::optional<DateTime> updatedAt) {
        MediaDetails d;
        d.id = id;
        d.title = QStringLiteral("Cached ") + id;
        d.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, std::move(rows)}};
        d.updatedAt = updatedAt;
        lib->vod().titles().cacheDetails(d, false);
    }
    // Carries no play address, so a prefetch has to resolve it.
    static SeriesEpisode episode(const QString &id, int number) {
        SeriesEpisode e;
        e.id = id;
        e.seasonNumber = 1;
        e.episodeNumber = number;
        e.title = id;
        return e;
    }
    // Numbers start at 1: episodes("w", 3) gives w1, w2 and w3. The id w0 therefore stays free for
    // a seeded episode outside the list.
    static QList<SeriesEpisode> episodes(const QString &prefix, int n) {
        QList<SeriesEpisode> out;
        for (int i = 1; i <= n; ++i)
            out.append(episode(prefix + QString::number(i), i));
        return out;
    }
    // The count covers the whole test, so loops compare it with an earlier reading. The path must
    // match in full: w1 is expected once although w10 is requested too.
    int itemRequests(const QString &id) const {
        return int(catalog.requestsTo(QStringLiteral("items/") + id).size());
    }
    // Returns the requests themselves, since callers read the query values as well as the count.
    QList<RecordedRequest> episodeRequests(const QString &id) const {
        return catalog.requestsTo(QStringLiteral("items/") + id + QStringLiteral("/episodes"));
    }
    LibraryVodSeriesEpisodes &parts() { return lib->vod().seriesEpisodes(); }

    FakeCatalogServer catalog;
    // Points at the library that makeLibraryWith returns by reference; this class does not delete
    // it.
    LibraryProvider *lib = nullptr;
};

} // namespace

// The server knows two episodes and the seeded record one, so the number of rows returned shows
// which of them answered.
TEST_F(VodSeriesEpisodes, RefreshServesFreshDetailsAndFetchesStaleOnes) {
    catalog.setItem(QStringLiteral("show"),
                    showAnswer(QStringLiteral("show"), Json::array({catalogueRow(1, QStringLiteral("e1")),
                                                                    catalogueRow(2, QStringLiteral("e2"))})));
    struct Case {
        const char *name;
        std::int64_t ageMinutes;
        bool force;
        int requests;
    };
    // The first two cases bracket the staleness limit: 29 minutes is still served from the cache,
    // 31 is not. The third shows that force overrides a record of age zero.
    for (const Case &c : {Case{"29 minutes old", 29, false, 0}, Case{"31 minutes old", 31, false, 1},
                          Case{"fresh but forced", 0, true, 1}}) {
        SCOPED_TRACE(c.name);
        const int before = itemRequests(QStringLiteral("show"));
        // Seeds the one-row record again, because a fetch in an earlier case may have left two
        // rows cached. The age counts back from the fixture clock: 31 minutes is 1,860,000 ms
        // before now.
        cacheRecord(QStringLiteral("show"), {row(QStringLiteral("e1"), 1)},
                    DateTime::nowLocal(clock).addMs(-c.ageMinutes * 60'000));
        const SeriesInfo info = runTask(parts().refreshSeriesInfo(show(QStringLiteral("show")), c.force));
        EXPECT_EQ(itemRequests(QStringLiteral("show")) - before, c.requests);
        ASSERT_EQ(info.seasons.size(), 1);
        // A case with a request must show the server's two rows, and one without must show the
        // single cached row.
        EXPECT_EQ(info.seasons[0].episodes.size(), c.requests ? 2 : 1);
    }

    // Nothing cached and the catalogue failing: the series loads as usual,
    // here from the catalogue's episode items.
    catalog.setItem(QStringLiteral("down"), Json::object(), 500);
    MediaItem lone =
        item(QStringLiteral("d1"), QStringLiteral("c1"), MediaKind::vod, MediaOrigin::customCatalog);
    // The series id ties this item to the show; season and episode number give it a place in the
    // rebuilt list.
    lone.seriesId = QStringLiteral("down");
    lone.seasonNumber = 1;
    lone.episodeNumber = 4;
    lib->catalog = makeSharedList<MediaItem>({lone});
    const SeriesInfo fallback = runTask(parts().refreshSeriesInfo(show(QStringLiteral("down"))));
    // Only a lower bound, because the usual load that follows the failed refresh may ask the
    // catalogue again.
    EXPECT_GE(itemRequests(QStringLiteral("down")), 1);
    ASSERT_EQ(fallback.seasons.size(), 1);
    EXPECT_EQ(fallback.seasons[0].episodes.value(0).id, QStringLiteral("d1"));
}

// Overlapping calls for the same series and season join the request already under way, even when
// count and offset differ.
TEST_F(VodSeriesEpisodes, BulkResolvesShareOneRequestAndClampTheirQuery) {
    catalog.setEpisodes(
        QStringLiteral("show"),
        Json::array({catalogueRow(1, QStringLiteral("e1"), QStringLiteral("https://v.test/e1")),
                     catalogueRow(2, QStringLiteral("e2"), QStringLiteral("https://v.test/e2")),
                     catalogueRow(3, QStringLiteral("e3"))}));
    const MediaItem series = show(QStringLiteral("show"));
    const int revision = lib->vod().state().episodePlaybackRevision;
    // QCoro tasks begin running when they are created, so the first request is already pending
    // when the second call starts. Waiting for the first before creating the second would lose the
    // overlap.
    QCoro::Task<int> first = parts().bulkResolveSeasonEpisodes(40, 1, series);
    QCoro::Task<int> second = parts().bulkResolveSeasonEpisodes(3, 1, series, 7);
    EXPECT_EQ(runTask(std::move(first)), 2);
    // The second caller gets the result of the shared request, not one for its own count of 3 and
    // offset of 7. The result is 2 of the 3 rows, as e3 has no address.
    EXPECT_EQ(runTask(std::move(second)), 2);
    ASSERT_EQ(episodeRequests(QStringLiteral("show")).size(), 1);
    const RecordedRequest asked = episodeRequests(QStringLiteral("show")).front();
    EXPECT_EQ(asked.queryValue(QStringLiteral("season")), QStringLiteral("1"));
    EXPECT_EQ(asked.queryValue(QStringLiteral("resolve")), QStringLiteral("1"));
    // The first call asked for 40 and is capped at 24.
    EXPECT_EQ(asked.queryValue(QStringLiteral("limit")), QStringLiteral("24"));
    EXPECT_FALSE(asked.query.hasQueryItem(QStringLiteral("offset")));
    // The whole batch raises the revision once, not once per stored episode.
    EXPECT_EQ(lib->vod().state().episodePlaybackRevision, revision + 1);
    EXPECT_TRUE(parts().isCustomCatalogSeriesWarm(series));
    // The key is made of source id, the word ep and episode id, joined by bars.
    const SeriesEpisode stored =
        lib->vod().state().customCatalogEpisodeCache.value(QStringLiteral("c1|ep|e2"));
    EXPECT_EQ(stored.playUrl, QStringLiteral("https://v.test/e2"));
    EXPECT_EQ(stored.title, QStringLiteral("Episode 2"));
    // A row without an address is not stored, so the cache holds playable episodes from this batch
    // and no empty entry for e3.
    EXPECT_FALSE(lib->vod().state().customCatalogEpisodeCache.contains(QStringLiteral("c1|ep|e3")));

    struct Case {
        int count;
        int offset;
        const char *limit;
        // A null pointer means that the offset parameter must be missing from the query
        // altogether.
        const char *offsetKey;
    };
    // Count 0 is raised to 1 and offset -5 is dropped; 12 and 12 pass through unchanged; 24 is the
    // largest count sent as given, and offset 0 is left out.
    for (const Case &c : {Case{0, -5, "1", nullptr}, Case{12, 12, "12", "12"}, Case{24, 0, "24", nullptr}}) {
        SCOPED_TRACE(c.count);
        // Each call finishes before the next starts, so nothing is shared and the last recorded
        // request belongs to this case.
        runTask(parts().bulkResolveSeasonEpisodes(c.count, 1, series, c.offset));
        const RecordedRequest last = episodeRequests(QStringLiteral("show")).back();
        EXPECT_EQ(last.queryValue(QStringLiteral("limit")), QLatin1String(c.limit));
        if (c.offsetKey)
            EXPECT_EQ(last.queryValue(QStringLiteral("offset")), QLatin1String(c.offsetKey));
        else
            EXPECT_FALSE(last.query.hasQueryItem(QStringLiteral("offset")));
    }

    // A failing catalogue gives 0 and a journal line.
    catalog.setEpisodes(QStringLiteral("bad"), Json::object(), 500);
    // The HTTP error does not reach the caller as an exception; it ends as a count of 0.
    EXPECT_EQ(runTask(parts().bulkResolveSeasonEpisodes(5, 2, show(QStringLiteral("bad")))), 0);
    EXPECT_EQ(linesContaining(QStringLiteral("Custom catalog bulk resolve bad season 2 failed: ")), 1);
    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
}

TEST_F(VodSeriesEpisodes, WarmthLooksOnlyAtTheSeriesOwnEpisodes) {
    // Another series of the same catalogue has a resolved episode.
    lib->vod().state().customCatalogEpisodeCache.insert(
        QStringLiteral("c1|ep|x1"),
        episode(QStringLiteral("x1"), 1).copyWith({.playUrl = QStringLiteral("https://v.test/x1")}));
    // Neither row has an address, so the record alone cannot make the series warm.
    cacheRecord(QStringLiteral("cold"), {row(QStringLiteral("c1"), 1), row(QStringLiteral("c2"), 2)},
                std::nullopt);
    // x1 sits in the cache under the same c1 prefix. A check for just any entry of that source
    // would wrongly answer true here.
    EXPECT_FALSE(parts().isCustomCatalogSeriesWarm(show(QStringLiteral("cold"))));
    // Without a details record there are no episode ids to look up, so the answer is cold.
    EXPECT_FALSE(parts().isCustomCatalogSeriesWarm(show(QStringLiteral("uncached"))));

    // Its own resolved episode makes it warm, for good.
    lib->vod().state().customCatalogEpisodeCache.insert(
        QStringLiteral("c1|ep|c2"),
        episode(QStringLiteral("c2"), 2).copyWith({.playUrl = QStringLiteral("https://v.test/c2")}));
    // This call has to come before the removal below: it finds c2 and remembers the series as
    // warm, and the next check depends on that memory.
    EXPECT_TRUE(parts().isCustomCatalogSeriesWarm(show(QStringLiteral("cold"))));
    lib->vod().state().customCatalogEpisodeCache.remove(QStringLiteral("c1|ep|c2"));
    EXPECT_TRUE(parts().isCustomCatalogSeriesWarm(show(QStringLiteral("cold"))));
    // This item is built without the catalogue origin and has nothing cached, yet it counts as
    // warm.
    EXPECT_TRUE(parts().isCustomCatalogSeriesWarm(
        item(QStringLiteral("xt"), QStringLiteral("c1"), MediaKind::series)));
}

TEST_F(VodSeriesEpisodes, PrefetchResolvesOneEpisodeOfAColdSeriesAndThreeAtATimeOfAWarmOne) {
    for (int i = 1; i <= 10; ++i)
        for (const QString prefix : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("w")})
            catalog.setItem(prefix + QString::number(i), resolvedAnswer(prefix + QString::number(i)));
    // Answers are held back until the test releases them, which makes the number of open requests
    // observable.
    catalog.holdItems(true);

    // Cold, also when three workers are asked for: one episode only.
    for (const auto &[name, concurrency] : {std::pair{QStringLiteral("a"), std::optional<int>()},
                                            std::pair{QStringLiteral("b"), std::optional<int>(3)}}) {
        SCOPED_TRACE(name.toStdString());
        // Each case uses its own series, since resolving a1 marks its series warm and would change
        // the outcome for b.
        QCoro::Task<> running = parts().prefetchEpisodePlayback(
            episodes(name, 10), show(QStringLiteral("cold-") + name), concurrency);
        // Waits until the request has arrived; a release before that would find nothing to let go.
        ASSERT_TRUE(runUntil([&] { return catalog.server.heldCount() == 1; }));
        catalog.releaseItems();
        runTask(std::move(running));
        EXPECT_EQ(catalog.maxConcurrentItemRequests(), 1);
        EXPECT_EQ(itemRequests(name + QStringLiteral("1")), 1);
        // The second episode is never requested, so a cold series limits the total as well as the
        // number at a time.
        EXPECT_EQ(itemRequests(name + QStringLiteral("2")), 0);
    }

    // Warm (one playable episode cached): three workers over ten episodes,
    // an episode listed twice resolved once.
    QList<SeriesEpisode> list = episodes(QStringLiteral("w"), 10);
    // The list now has eleven entries for ten episodes, with w1 first and last.
    list.append(list.front());
    // Here the warmth comes from an address in the details record, not from the resolved-episode
    // cache. w0 is not in the prefetch list, so it adds no request.
    cacheRecord(QStringLiteral("warm"), {row(QStringLiteral("w0"), 0, QStringLiteral("https://v.test/w0"))},
                std::nullopt);
    Spy changes(lib, &LibraryProvider::changed);
    const int revision = lib->vod().state().episodePlaybackRevision;
    bool done = false;
    // The task and the flag are parameters, not captures: the lambda object is gone after this
    // statement, while the coroutine keeps its own parameters. The flag refers to a local variable
    // that outlives the loop below.
    auto watch = [](QCoro::Task<> task, bool &flag) -> QCoro::Task<> {
        co_await task;
        flag = true;
    }(parts().prefetchEpisodePlayback(list, show(QStringLiteral("warm"))), done);
    // Three resolutions run at once; the network gate lets two background
    // requests out at a time, so the catalogue sees two of them open.
    const auto &resolving = lib->vod().state().customCatalogEpisodeResolves;
    int released = 0;
    while (released < 10) {
        const int remaining = 10 - released;
        // Waits for a settled state before each release. With 10 left it expects 3 resolving and 2
        // held; with 2 left, 2 and 2; with 1 left, 1 and 1.
        ASSERT_TRUE(runUntil([&] {
            return resolving.size() == std::min(3, remaining) &&
                   catalog.server.heldCount() == std::min(2, remaining);
        })) << released
            << " resolving " << resolving.size() << " held " << catalog.server.heldCount();
        // One answer per turn, so each freed worker must be seen taking up the next episode.
        released += catalog.releaseItems(1);
    }
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(catalog.maxConcurrentItemRequests(), 2);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(itemRequests(QStringLiteral("w") + QString::number(i)), 1) << i;
    // Unlike the bulk resolve, each resolved episode raises the revision by one.
    EXPECT_EQ(lib->vod().state().episodePlaybackRevision, revision + 10);
    // Ten episodes may share change signals, so just one is required.
    EXPECT_GE(changes.count(), 1);
    catalog.holdItems(false);
}

TEST_F(VodSeriesEpisodes, APrefetchWithAFailedEpisodeStillShowsTheResolvedOnes) {
    cacheRecord(QStringLiteral("warm"), {row(QStringLiteral("w0"), 0, QStringLiteral("https://v.test/w0"))},
                std::nullopt);
    catalog.setItem(QStringLiteral("w1"), resolvedAnswer(QStringLiteral("w1")));
    // The failure sits between two good episodes, so w3 shows that the run goes on after it.
    catalog.setItem(QStringLiteral("w2"), Json::object(), 500);
    catalog.setItem(QStringLiteral("w3"), resolvedAnswer(QStringLiteral("w3")));
    Spy changes(lib, &LibraryProvider::changed);
    runTask(parts().prefetchEpisodePlayback(episodes(QStringLiteral("w"), 3), show(QStringLiteral("warm"))));
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(lib->vod().state().customCatalogEpisodeCache.value(QStringLiteral("c1|ep|w3")).playUrl,
              QStringLiteral("https://v.test/w3"));
    EXPECT_FALSE(lib->vod().state().customCatalogEpisodeCache.contains(QStringLiteral("c1|ep|w2")));
}

// A choice is written to disk and kept in memory, and both must agree after a failed write.
TEST_F(VodSeriesEpisodes, AVariantChoiceIsSavedAndAFailedSavePutsTheOldChoiceBack) {
    const MediaItem series = show(QStringLiteral("show"));
    const SeriesEpisode ep = episode(QStringLiteral("e5"), 5);
    EpisodePlayVariant hd;
    hd.id = QStringLiteral("hd");
    hd.label = QStringLiteral("HD");
    hd.playUrl = QStringLiteral("https://v.test/hd");
    hd.audioLanguages = {QStringLiteral("en")};
    Spy changes(lib, &LibraryProvider::changed);
    runTask(parts().setPreferredEpisodeVariant(ep, series, hd));
    // Reads the choices back through a store, so the check covers what was written and not just
    // the library's memory.
    const StringMap saved = runTask(storeFor().loadPreferredVodVariants());
    // The key names series, season and episode, and its value is the variant id. Key and value are
    // checked together.
    EXPECT_TRUE(saved.contains({QStringLiteral("ep:show:s1:e5"), QStringLiteral("hd")}));
    // The choice also leaves a series-wide entry; only its key is checked here.
    EXPECT_TRUE(std::any_of(saved.cbegin(), saved.cend(),
                            [](const auto &e) { return e.first == QStringLiteral("ep:show:versionKind"); }));
    EXPECT_GE(changes.count(), 1);

    const StringMap before = lib->state().preferredVodVariants;
    const QString folder = dir.filePath(QStringLiteral("support"));
    // The folder has to go first, because a file cannot be created over a directory of the same
    // name.
    QDir(folder).removeRecursively();
    {
        // A plain file in place of the folder makes writes below it fail without touching file
        // permissions. The block closes the file but leaves it on disk.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Only the id differs from the saved variant, which is enough to make it a new choice.
    EpisodePlayVariant sd = hd;
    sd.id = QStringLiteral("sd");
    const int notes = changes.count();
    EXPECT_THROW(runTask(parts().setPreferredEpisodeVariant(ep, series, sd)), UserFacingError);
    EXPECT_EQ(lib->state().preferredVodVariants, before);
    // The failed attempt must not announce a change, since the old choice still stands.
    EXPECT_EQ(changes.count(), notes);
    // The file must be deleted before the folder can be made again for whatever runs afterwards.
    QFile::remove(folder);
    QDir().mkpath(folder);
}

TEST_F(VodSeriesEpisodes, LanguageSwitchesPickTheVariantListingTheLanguageElseMulti) {
    EpisodePlayVariant en;
    en.id = QStringLiteral("en");
    en.label = QStringLiteral("EN");
    en.playUrl = QStringLiteral("https://v.test/en");
    en.audioLanguages = {QStringLiteral("en")};
    struct Case {
        const char *name;
        QStringList otherLanguages;
        bool switches;
    };
    // The wanted language is given as "FR " and the variant lists " FR", so surrounding spaces
    // must not matter. In the second case "Multi" stands in for a language that is not listed; in
    // the third nothing fits.
    for (const Case &c : {Case{"listed", {QStringLiteral(" FR")}, true},
                          Case{"multi", {QStringLiteral("de"), QStringLiteral("Multi")}, true},
                          Case{"absent", {QStringLiteral("de")}, false}}) {
        SCOPED_TRACE(c.name);
        EpisodePlayVariant other = en;
        other.id = QStringLiteral("other");
        other.label = QStringLiteral("Other");
        other.playUrl = QStringLiteral("https://v.test/other");
        other.audioLanguages = c.otherLanguages;
        // The row's own address is that of the English variant, so the episode starts out on that
        // one.
        SeriesEpisodeDetails r = row(QStringLiteral("e1"), 1, en.playUrl);
        r.playVariants = {en, other};
        cacheRecord(QStringLiteral("show"), {r}, std::nullopt);
        // Series id, season and number lead from the playing item to the cached row; the play
        // address shows which variant is running.
        MediaItem playing =
            item(QStringLiteral("e1"), QStringLiteral("c1"), MediaKind::vod, MediaOrigin::customCatalog);
        playing.seriesId = QStringLiteral("show");
        playing.seasonNumber = 1;
        playing.episodeNumber = 1;
        playing.playUrl = en.playUrl;
        const std::optional<MediaItem> next =
            runTask(parts().switchToLanguageEdition(true, playing, QStringLiteral("FR ")));
        if (!c.switches) {
            EXPECT_FALSE(next);
            continue;
        }
        ASSERT_TRUE(next);
        EXPECT_EQ(next->playUrl, QStringLiteral("https://v.test/other"));
        // Switching also stores the variant as the preferred one, under the same form of key as an
        // explicit choice.
        EXPECT_TRUE(lib->state().preferredVodVariants.contains(
            {QStringLiteral("ep:show:s1:e1"), QStringLiteral("other")}));
    }
    // A film without editions in that language keeps playing.
    EXPECT_FALSE(
        runTask(parts().switchToLanguageEdition(false, item(QStringLiteral("film")), QStringLiteral("fr"))));
    // A language that is blank after trimming gives no switch.
    EXPECT_FALSE(
        runTask(parts().switchToLanguageEdition(true, item(QStringLiteral("film")), QStringLiteral("  "))));
}
