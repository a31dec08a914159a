/*
 * Checks the BetaSeries tracker of the library against a fake server, by what ends up in memory,
 * in the store and in the log. A test builds a library whose client is pointed at the fake,
 * usually seeds the leftovers of an earlier sync, and then drives syncLists(), relinkShelves(),
 * resolveTap() or the post-reveal signal. State and store are both read afterwards because a sync
 * has to leave them equal. The server, the clock and the preferences live in the fixture, so what
 * one step scripts stays in force for the next.
 */
#include "library_fixture.h"
#include "tracker_part_test_support.h"

#include "models/tracker_status.h"
#include "providers/library/trackers/library_tracker_betaseries.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/background/background_action_queue.h"
#include "services/betaseries/betaseries_client.h"
#include "services/betaseries/betaseries_match.h"
#include "support/fake_betaseries_server.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;
using namespace kivo::test::tracker_parts;

namespace {

// The user status is the same 40 for all shows, so the shelf a show lands on here depends on the
// list that serves it.
Json betaseriesShow(std::int64_t id, const char *title, std::int64_t tmdb) {
    return Json{{"id", id}, {"title", title}, {"tmdb_id", tmdb}, {"user", {{"status", 40}}}};
}

class LibraryTrackerBetaSeriesTest : public LibraryFixture {
protected:
    // The credentials go straight into the state, before any sync runs, and are not saved; the key
    // and token are the fake server's own constants.
    LibraryProvider &makeBetaSeriesLibrary() {
        LibraryProviderOptions o = options();
        const QString base = betaseries.baseUrl();
        ManualClock *manual = &clock;
        // The factory may run after this method has returned, so it holds its own copy of the URL
        // and a pointer to the fixture's clock instead of references to locals.
        o.clients.betaseries = [base, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<BetaseriesClient>(std::move(http), *manual, BetaseriesEndpoints{base});
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        BetaseriesCredentials credentials;
        credentials.apiKey = QString::fromLatin1(FakeBetaseriesServer::kApiKey);
        credentials.apiSecret = QStringLiteral("betaseries-secret");
        credentials.accessToken = QString::fromLatin1(FakeBetaseriesServer::kToken);
        library.state().betaseriesCredentials = credentials;
        return library;
    }

    // A previous sync: a shell on each shelf, a BetaSeries and a Trakt status.
    void seedPreviousSync(LibraryProvider &library) {
        LibraryState &st = library.state();
        BetaseriesShowHit old;
        old.id = 900;
        old.title = QStringLiteral("Old Show");
        old.tmdbId = 9000;
        st.betaseriesWatching = {betaseriesWatchingShell(old)};
        st.betaseriesPlan = {betaseriesPlanShell(old)};
        // The Trakt entry is a bystander: a BetaSeries sync that replaced the whole status list,
        // not just its own source, would lose it.
        st.trackerStatuses = {statusOf(QStringLiteral("betaseries"), QStringLiteral("Old Show")),
                              statusOf(QStringLiteral("trakt"), QStringLiteral("Trakt Drop"))};
        // Saved as well as set in memory, so that a test can tell a sync that cleared the stored
        // copy from one that only cleared the state.
        LibraryStore store = storeFor();
        runTask(store.saveBetaseriesWatching(st.betaseriesWatching));
        runTask(store.saveBetaseriesPlan(st.betaseriesPlan));
        runTask(store.saveTrackerStatuses(st.trackerStatuses));
    }

    static MediaItem localShow(const QString &id, const QString &title, std::int64_t tmdb) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::series);
        m.title = title;
        m.tmdbId = tmdb;
        return m;
    }

    QByteArray storedPreferences() {
        // Saves may still be pending; without the flush the file could show an older state than
        // the one just written.
        runTask(prefs->flush());
        QFile file(dir.filePath(QStringLiteral("support/preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FakeBetaseriesServer betaseries;
};

// Dark (1) is served as both current and not started and matches the local show, so both shelves
// hold local-dark: watching is local-dark and Lost, plan is local-dark and Fargo, two items each.
// Heroes is completed and gets a status but no place on either shelf. The statuses name Dark once
// despite its two lists, and the seeded Old Show is gone.
TEST_F(LibraryTrackerBetaSeriesTest, ASyncBuildsBothShelvesAndAPlanShowAlreadyWatchingIsThatItem) {
    LibraryProvider &library = makeBetaSeriesLibrary();
    seedPreviousSync(library);
    library.catalog =
        makeSharedList<MediaItem>({localShow(QStringLiteral("local-dark"), QStringLiteral("Dark"), 70523)});
    betaseries.setShows(QStringLiteral("current"),
                        Json::array({betaseriesShow(1, "Dark", 70523), betaseriesShow(2, "Lost", 4607)}));
    betaseries.setShows(QStringLiteral("not_started"),
                        Json::array({betaseriesShow(1, "Dark", 70523), betaseriesShow(3, "Fargo", 60622)}));
    betaseries.setShows(QStringLiteral("completed"), Json::array({betaseriesShow(4, "Heroes", 1855)}));

    runTask(library.trackers().betaSeries().syncLists());

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=betaseries in ")), 1);
    const LibraryState &st = library.state();
    EXPECT_TRUE(idsOf(st.betaseriesWatching).contains(QStringLiteral("local-dark")));
    EXPECT_EQ(st.betaseriesWatching.size(), 2u);
    // The plan show that is already being watched stands as that item,
    // tagged for the plan shelf.
    const auto planned = std::find_if(st.betaseriesPlan.begin(), st.betaseriesPlan.end(),
                                      [](const MediaItem &m) { return m.id == QLatin1String("local-dark"); });
    // An assertion that stops the test, because the next check dereferences the iterator.
    ASSERT_NE(planned, st.betaseriesPlan.end());
    EXPECT_EQ(planned->tags.last(), QStringLiteral("betaseries-plan"));
    EXPECT_EQ(st.betaseriesPlan.size(), 2u);
    LibraryStore store = storeFor();
    EXPECT_EQ(idsOf(runTask(store.loadBetaseriesWatching())), idsOf(st.betaseriesWatching));
    EXPECT_EQ(idsOf(runTask(store.loadBetaseriesPlan())), idsOf(st.betaseriesPlan));
    EXPECT_EQ(titlesOf(runTask(store.loadTrackerStatuses()), QStringLiteral("betaseries")),
              (QStringList{QStringLiteral("Dark"), QStringLiteral("Fargo"), QStringLiteral("Heroes"),
                           QStringLiteral("Lost")}));
    EXPECT_TRUE(runTask(store.loadBetaseriesLastSyncAt()));
}

// No list is scripted, and the fake answers with empty ones. An empty answer is a successful read,
// so the old shelves and BetaSeries statuses go and a sync time is stored, unlike after a failed
// read.
TEST_F(LibraryTrackerBetaSeriesTest, AnEmptyAccountEmptiesTheShelvesAndRemovesItsStatuses) {
    LibraryProvider &library = makeBetaSeriesLibrary();
    seedPreviousSync(library);

    runTask(library.trackers().betaSeries().syncLists(true));

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=betaseries in ")), 1);
    EXPECT_TRUE(library.state().betaseriesWatching.empty());
    EXPECT_TRUE(library.state().betaseriesPlan.empty());
    LibraryStore store = storeFor();
    EXPECT_TRUE(runTask(store.loadBetaseriesWatching()).empty());
    EXPECT_TRUE(runTask(store.loadBetaseriesPlan()).empty());
    const std::vector<TrackerStatusEntry> statuses = runTask(store.loadTrackerStatuses());
    EXPECT_TRUE(titlesOf(statuses, QStringLiteral("betaseries")).isEmpty());
    EXPECT_EQ(titlesOf(statuses, QStringLiteral("trakt")), QStringList{QStringLiteral("Trakt Drop")});
    EXPECT_TRUE(runTask(store.loadBetaseriesLastSyncAt()));
}

TEST_F(LibraryTrackerBetaSeriesTest, AFailedReadOfAnyListKeepsEverythingAsItWas) {
    for (const char *status : {"current", "not_started", "stopped", "completed"}) {
        SCOPED_TRACE(status);
        // Lost is served so that a sync applying lists as they arrive would betray itself: when a
        // later list fails, Lost must not have replaced Old Show.
        betaseries.setShows(QStringLiteral("current"), Json::array({betaseriesShow(2, "Lost", 4607)}));
        betaseries.failStatus(QString::fromLatin1(status), 500);
        LibraryProvider &library = makeBetaSeriesLibrary();
        seedPreviousSync(library);
        const QByteArray before = storedPreferences();

        runTask(library.trackers().betaSeries().syncLists(true));

        // The message names the list that failed, so the count stays at one per pass even with log
        // lines from earlier passes.
        EXPECT_EQ(linesContaining(QStringLiteral("sync failed: BetaSeries member shows (%1) failed (500)")
                                      .arg(QLatin1String(status))),
                  1);
        EXPECT_EQ(storedPreferences(), before);
        EXPECT_EQ(library.state().betaseriesWatching.size(), 1u);
        EXPECT_EQ(titlesOf(library.state().trackerStatuses, QStringLiteral("betaseries")),
                  QStringList{QStringLiteral("Old Show")});
        // A failed attempt must not count as a sync, so no time is recorded.
        EXPECT_FALSE(library.state().betaseriesLastSyncAt);
        libraries.clear();
        // Code 0 lifts the failure. Otherwise the next pass would have two failing lists and could
        // report the wrong one.
        betaseries.failStatus(QString::fromLatin1(status), 0);
    }
}

TEST_F(LibraryTrackerBetaSeriesTest, RelinkAndTapsFindTheLocalShow) {
    LibraryProvider &library = makeBetaSeriesLibrary();
    seedPreviousSync(library);
    // Copies, since relinkShelves() below replaces the shelf contents these would otherwise refer
    // to.
    const MediaItem shell = library.state().betaseriesWatching.front();
    const MediaItem planShell = library.state().betaseriesPlan.front();
    MediaItem local = localShow(QStringLiteral("local-old"), QStringLiteral("Old Show"), 9000);
    local.tags = {QStringLiteral("betaseries-watching")};
    LibraryTrackerBetaSeries &part = library.trackers().betaSeries();

    EXPECT_FALSE(part.resolveTap(shell));
    // A local item with the shelf's tag has a play address: no shell.
    EXPECT_EQ(part.resolveTap(local)->id, QStringLiteral("local-old"));

    library.catalog = makeSharedList<MediaItem>({local});
    // The same shell gave nothing while the catalog was empty; the tap is resolved against the
    // catalog as it is now.
    EXPECT_EQ(part.resolveTap(shell)->id, QStringLiteral("local-old"));
    EXPECT_EQ(library.trackers().simkl().resolveWatchingTap(planShell)->id, QStringLiteral("local-old"));

    runTask(part.relinkShelves());
    EXPECT_EQ(idsOf(library.state().betaseriesWatching), QStringList{QStringLiteral("local-old")});
    EXPECT_EQ(idsOf(runTask(storeFor().loadBetaseriesPlan())), QStringList{QStringLiteral("local-old")});
}

TEST_F(LibraryTrackerBetaSeriesTest, ThePostRevealWorkStartsTheSync) {
    LibraryProvider &library = makeBetaSeriesLibrary();
    betaseries.setShows(QStringLiteral("current"), Json::array({betaseriesShow(2, "Lost", 4607)}));
    emit library.postRevealWorkStarted(QStringLiteral("test"));
    // The signal only sets the sync going in the background, and the manual clock stands still by
    // itself. Advancing it at each poll lets the queue's waiting time pass.
    ASSERT_TRUE(runUntil([&] {
        clock.advanceMs(BackgroundActionQueue::kColdStartLowGapMs);
        return linesContaining(QStringLiteral("sync end source=betaseries in ")) == 1;
    }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=betaseries force=false")), 1);
    EXPECT_EQ(library.state().betaseriesWatching.size(), 1u);
}

} // namespace
