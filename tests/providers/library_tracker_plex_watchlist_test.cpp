/*
 * Runs the Plex watchlist sync against a fake Plex cloud and compares what it leaves behind: the
 * shelf in the library state, its copy in the store, and the log lines. A case builds a library
 * whose Plex clients point at the fake cloud, sets the cloud's answer, runs a sync and then looks
 * at the results. The cloud belongs to the fixture, so its request counts tell whether a sync went
 * out or was held back. Sources have to be in the list before a sync is asked for, since the token
 * is taken from them.
 */
#include "library_fixture.h"

#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_plex_watchlist.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "services/media_server/plex_watchlist_match.h"
#include "support/fake_plex_server.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// Both the read count and the sent token are looked up under this path, so a sync that asked
// elsewhere would count as no read.
const QString kWatchlistPath = QStringLiteral("/library/sections/watchlist/all");
const QString kGoodToken = QString::fromLatin1(FakePlexCloud::kToken);

Json entry(const char *key, const char *type, const char *title, int year, int tmdb) {
    return Json{{"ratingKey", key},
                {"type", type},
                {"title", title},
                {"year", year},
                {"Guid", Json::array({Json{{"id", "tmdb://" + std::to_string(tmdb)}}})}};
}

// The token sits in the password field, and the user name "plex-fast" marks the fast source. The
// host is under the reserved .invalid domain, so no request can reach a real server by mistake.
IptvSource plexSource(const char *id, const QString &token, bool fast = false) {
    IptvSource s(QString::fromLatin1(id), QString::fromLatin1(id), IptvSourceType::plex, DateTime());
    s.serverUrl = QStringLiteral("http://plex.invalid:32400");
    s.password = token;
    if (fast)
        s.username = QStringLiteral("plex-fast");
    return s;
}

// Sorts the ids so that a comparison does not depend on shelf order. Expected lists must be
// written in sorted order as well.
QStringList watchlistIdsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out << item.id;
    out.sort();
    return out;
}

class PlexWatchlistSyncTest : public LibraryFixture {
protected:
    // Points four service bases at the fake cloud and leaves the others at their defaults. Both
    // factories hold a copy of the services, because the library may build a client after this
    // method has returned.
    LibraryProvider &makePlexLibrary(std::vector<IptvSource> sources) {
        LibraryProviderOptions o = options();
        PlexWebServices services = PlexWebServices::defaults();
        services.epgProvider = cloud.epgBase();
        services.cloudVod = cloud.vodBase();
        services.discover = cloud.discoverBase();
        services.webApp = cloud.webBase();
        o.clients.plex = [services](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(std::move(http), services);
        };
        o.clients.plexAccount = [services](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexAccountClient>(std::move(http), services);
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        // The list is set by hand and no bootstrap runs here, so each case decides itself when a
        // sync starts.
        library.sources().setList(makeSharedList<IptvSource>(std::move(sources)));
        return library;
    }

    // A stored shelf of one local item.
    void seedShelf(LibraryProvider &library) {
        // The item goes into the state and the store alike, so a case can see whether a sync
        // treats both the same way.
        library.state().plexWatchlist = {item(QStringLiteral("kept"), QStringLiteral("xt"))};
        runTask(storeFor().savePlexWatchlist(library.state().plexWatchlist));
    }

    // Flushes pending writes first, so that the bytes on disk hold what was set so far. A file
    // that cannot be opened gives an empty array.
    QByteArray storedPreferences() {
        runTask(prefs->flush());
        QFile file(dir.filePath(QStringLiteral("support/preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int watchlistReads() const { return int(cloud.discover.requestCount(kWatchlistPath)); }
    // Reads the header straight from the last request, so a watchlist read must have reached the
    // cloud before this is called.
    QByteArray sentToken() const {
        return cloud.discover.lastRequest(kWatchlistPath)->header("X-Plex-Token");
    }

    FakePlexCloud cloud;
};

TEST_F(PlexWatchlistSyncTest, ASyncStoresMatchesAndPlaceholders) {
    LibraryProvider &library = makePlexLibrary({plexSource("p1", kGoodToken)});
    // Heat has the title, year and TMDB id 949 of the local film below, while Dark has no
    // counterpart in the catalog. One entry therefore becomes the local item, and the other a
    // placeholder named by the prefix and its rating key 502.
    cloud.setWatchlist({entry("501", "movie", "Heat", 1995, 949), entry("502", "show", "Dark", 2017, 70523)});
    MediaItem heat = item(QStringLiteral("local-heat"), QStringLiteral("xt"));
    heat.title = QStringLiteral("Heat");
    heat.year = 1995;
    heat.tmdbId = 949;
    // Setting the catalog directly gives the matcher a candidate without a source sync.
    library.catalog = makeSharedList<MediaItem>({heat});

    runTask(library.trackers().plexWatchlist().syncWatchlist());

    EXPECT_EQ(watchlistReads(), 1);
    const std::vector<MediaItem> &shelf = library.state().plexWatchlist;
    EXPECT_EQ(watchlistIdsOf(shelf), (QStringList{QStringLiteral("local-heat"), kPlexWatchlistIdPrefix + "502"}));
    for (const MediaItem &m : shelf)
        EXPECT_TRUE(m.tags.contains(kPlexWatchlistTag)) << m.id.toStdString();
    EXPECT_EQ(watchlistIdsOf(runTask(storeFor().loadPlexWatchlist())), watchlistIdsOf(shelf));
    EXPECT_EQ(linesContaining(QStringLiteral("shelf source=plex watchlist=2")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=plex in ")), 1);
    EXPECT_FALSE(library.trackers().frame().inFlight(QStringLiteral("plex")));
}

// Which source lends its token: a fast source's first, else the first one
// with a token; blanks are none.
struct TokenCase {
    const char *name;
    std::vector<IptvSource> sources;
    // No value means that no source offers a usable token, and then the sync must not start at
    // all.
    std::optional<QString> token;
};

class PlexWatchlistTokens : public PlexWatchlistSyncTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(PlexWatchlistTokens, TheFastSourcesTokenWins) {
    const TokenCase &c = GetParam();
    LibraryProvider &library = makePlexLibrary(c.sources);
    cloud.setWatchlist({entry("501", "movie", "Heat", 1995, 949)});

    // In the secondIsFast case the token is stored with spaces around it and comes back trimmed.
    // It beats "first-token" although its source stands second in the list.
    EXPECT_EQ(library.trackers().plexWatchlist().token(), c.token);
    runTask(library.trackers().plexWatchlist().syncWatchlist());

    // Without a token the sync stops before its start line and before a request to any discover
    // path, not just the watchlist one.
    if (!c.token) {
        EXPECT_EQ(cloud.discover.requestCount(), 0);
        EXPECT_EQ(linesContaining(QStringLiteral("sync start source=plex")), 0);
        return;
    }
    // This has to be an ASSERT, since sentToken() needs a request to read from.
    ASSERT_EQ(watchlistReads(), 1);
    EXPECT_EQ(sentToken(), c.token->toUtf8());
    EXPECT_EQ(library.state().plexWatchlist.size(), 1u);
}

// Without a fast source, list order decides. A fast source holding only spaces is passed over for
// the next one with a real token, and if only blanks are left there is no token.
INSTANTIATE_TEST_SUITE_P(
    Plex, PlexWatchlistTokens,
    ::testing::Values(TokenCase{"secondIsFast",
                                {plexSource("p1", QStringLiteral("first-token")),
                                 plexSource("p2", "  " + kGoodToken + " ", true)},
                                kGoodToken},
                      TokenCase{
                          "noneFast",
                          {plexSource("p1", kGoodToken), plexSource("p2", QStringLiteral("second-token"))},
                          kGoodToken},
                      TokenCase{"blankFast",
                                {plexSource("p1", QStringLiteral("   "), true), plexSource("p2", kGoodToken)},
                                kGoodToken},
                      TokenCase{"onlyBlanks", {plexSource("p1", QStringLiteral("  "), true)}, std::nullopt}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return std::string(info.param.name); });

// A read that fails, or an answer of another shape, keeps the stored shelf.
struct ReadFailureCase {
    const char *name;
    int status;
    // Body handed to the cloud on top of the empty list. Without a value the status alone makes
    // the read fail.
    std::optional<Json> answer;
};

class PlexWatchlistFailures : public PlexWatchlistSyncTest,
                              public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(PlexWatchlistFailures, LeaveTheStoredShelf) {
    const ReadFailureCase &c = GetParam();
    LibraryProvider &library = makePlexLibrary({plexSource("p1", kGoodToken)});
    seedShelf(library);
    cloud.setWatchlist({}, c.status);
    if (c.answer)
        cloud.setWatchlistAnswer(*c.answer);
    // Asks for the client identifier before the snapshot, so that anything this stores is already
    // in it. Otherwise the sync could be the first to ask, and the preferences could differ for a
    // reason unrelated to the shelf.
    runTask(library.sources().mediaServers().plexClientIdentifier());
    const QByteArray before = storedPreferences();

    runTask(library.trackers().plexWatchlist().syncWatchlist());

    EXPECT_EQ(watchlistReads(), 1);
    // The failure line has "failed" between the source and "in", so it never counts as the success
    // line that other cases look for.
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=plex failed in ")), 1);
    EXPECT_EQ(watchlistIdsOf(library.state().plexWatchlist), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(storedPreferences(), before);
}

// Two cases fail by status. The other three answer 200 with a wrong shape, each one level deeper:
// an array in place of the object, text in place of the container, and text in place of the entry
// list.
INSTANTIATE_TEST_SUITE_P(
    Plex, PlexWatchlistFailures,
    ::testing::Values(ReadFailureCase{"serverError", 500, std::nullopt},
                      ReadFailureCase{"refused", 401, std::nullopt},
                      ReadFailureCase{"notAContainer", 200, Json::array()},
                      ReadFailureCase{"oddContainer", 200, Json{{"MediaContainer", "none"}}},
                      ReadFailureCase{"oddEntries", 200, Json{{"MediaContainer", {{"Metadata", "x"}}}}}),
    [](const ::testing::TestParamInfo<ReadFailureCase> &info) { return std::string(info.param.name); });

// An empty list that was read without error is a real answer, unlike the failures above, so the
// kept item leaves both the state and the store.
TEST_F(PlexWatchlistSyncTest, AnEmptyWatchlistEmptiesTheShelf) {
    LibraryProvider &library = makePlexLibrary({plexSource("p1", kGoodToken)});
    seedShelf(library);
    cloud.setWatchlist({});

    runTask(library.trackers().plexWatchlist().syncWatchlist());

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=plex in ")), 1);
    EXPECT_TRUE(library.state().plexWatchlist.empty());
    EXPECT_TRUE(runTask(storeFor().loadPlexWatchlist()).empty());
}

TEST_F(PlexWatchlistSyncTest, AForcedSyncInsideTheRateLimitRuns) {
    LibraryProvider &library = makePlexLibrary({plexSource("p1", kGoodToken)});
    cloud.setWatchlist({entry("501", "movie", "Heat", 1995, 949)});
    LibraryTrackerPlexWatchlist &plex = library.trackers().plexWatchlist();

    runTask(plex.syncWatchlist());
    ASSERT_EQ(watchlistReads(), 1);
    // Five minutes on the manual clock are still inside the limit, so the next plain sync is
    // skipped and the read count stays at one.
    clock.advanceMs(5 * 60 * 1000);

    runTask(plex.syncWatchlist());
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip source=plex reason=rate-limit")), 1);
    EXPECT_EQ(watchlistReads(), 1);

    // The clock has not moved since the skip, so force alone lets this sync through and raises the
    // reads from one to two.
    runTask(plex.syncWatchlist(true));
    EXPECT_EQ(watchlistReads(), 2);
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=plex in ")), 2);
}

TEST_F(PlexWatchlistSyncTest, ThePostRevealWorkSyncsWithASourceToken) {
    LibraryProvider &library = makePlexLibrary({plexSource("p1", kGoodToken)});
    cloud.setWatchlist({entry("501", "movie", "Heat", 1995, 949)});
    // Emitting the signal by hand stands for the start-up path. The sync it sets off has no task
    // to run here, so the case waits for its end line.
    emit library.postRevealWorkStarted(QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("sync end source=plex in ")) == 1; }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=plex force=false")), 1);
    EXPECT_EQ(watchlistIdsOf(library.state().plexWatchlist), QStringList{kPlexWatchlistIdPrefix + "501"});
}

TEST_F(PlexWatchlistSyncTest, AddingAPlexSourceSyncsAtOnce) {
    // The library starts without a source, so the token can come only from the one added below.
    LibraryProvider &library = makePlexLibrary({});
    cloud.setWatchlist({entry("501", "movie", "Heat", 1995, 949)});

    runTask(library.sources().mediaServers().addPlexFastLiveFromAccount(kGoodToken, {}, QString()));

    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("sync end source=plex in ")) == 1; }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=plex force=true")), 1);
    EXPECT_EQ(sentToken(), kGoodToken.toUtf8());
    const std::vector<MediaItem> &shelf = library.state().plexWatchlist;
    ASSERT_EQ(shelf.size(), 1u);
    // Playable through the fast source just added.
    EXPECT_TRUE(isPlexWatchlistPlayable(shelf[0]));
    EXPECT_EQ(shelf[0].sourceId, library.sources().list()->back().id);
}

TEST_F(PlexWatchlistSyncTest, ARelinkReplacesPlaceholdersThatNowMatch) {
    LibraryProvider &library = makePlexLibrary({plexSource("p1", kGoodToken)});
    cloud.setWatchlist({entry("502", "show", "Dark", 2017, 70523)});
    LibraryTrackerPlexWatchlist &plex = library.trackers().plexWatchlist();
    // No local Dark exists yet, so this sync leaves a placeholder for the relink to replace.
    runTask(plex.syncWatchlist());
    ASSERT_EQ(watchlistIdsOf(library.state().plexWatchlist), QStringList{kPlexWatchlistIdPrefix + "502"});

    MediaItem dark = item(QStringLiteral("local-dark"), QStringLiteral("xt"), MediaKind::series);
    dark.title = QStringLiteral("Dark");
    dark.year = 2017;
    dark.tmdbId = 70523;
    library.catalog = makeSharedList<MediaItem>({dark});
    // A low-priority relink while a video plays does nothing and is not queued again.
    library.playbackActive = true;
    runTask(plex.relinkWatchlist(BackgroundPriority::low));
    EXPECT_EQ(watchlistIdsOf(library.state().plexWatchlist), QStringList{kPlexWatchlistIdPrefix + "502"});
    EXPECT_EQ(library.backgroundQueue().pendingCount(), 0);

    library.playbackActive = false;
    runTask(plex.relinkWatchlist());

    EXPECT_EQ(watchlistIdsOf(library.state().plexWatchlist), QStringList{QStringLiteral("local-dark")});
    EXPECT_EQ(watchlistIdsOf(runTask(storeFor().loadPlexWatchlist())), QStringList{QStringLiteral("local-dark")});
    // Still one read: the relink works from the shelf and the catalog and does not ask the cloud
    // again.
    EXPECT_EQ(watchlistReads(), 1);
}

} // namespace
