/*
 * Runs the Serializd sync, the relinking of its shelves and its scrobbling against a fake server
 * and a clock that moves only by hand. Each test first calls makeSerializdLibrary, which points
 * the client at the fake server and puts credentials into the state, then drives the coroutines of
 * the tracker part to their end. The checks compare the library state in memory, the records read
 * back through a store, the requests the server logged and the lines written to the log. The
 * scrobble tests follow an episode from the report to the server, or into the pending queue and
 * out again through a flush.
 */
#include "library_fixture.h"
#include "tracker_part_test_support.h"

#include "models/tracker_status.h"
#include "providers/library/history/library_history.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/background/background_action_queue.h"
#include "services/serializd/serializd_client.h"
#include "services/serializd/serializd_match.h"
#include "support/fake_serializd_server.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;
using namespace kivo::test::tracker_parts;

namespace {

// The date is the same for each row, so no result can depend on which show was added first.
Json serializdShow(std::int64_t id, const char *name) {
    return Json{{"showId", id}, {"showName", name}, {"dateAdded", "2024-02-03T04:05:06Z"}};
}

class LibraryTrackerSerializdTest : public LibraryFixture {
protected:
    // Passing an empty optional gives credentials without a user name, the case in which a sync
    // has to learn the name from the server.
    LibraryProvider &makeSerializdLibrary(std::optional<QString> username = QStringLiteral("me")) {
        LibraryProviderOptions o = options();
        const QString api = serializd.apiBase();
        // The factory holds its own copy of the address, since it may run after this function has
        // returned. Only the API address leads to the fake server; the other two lie in the
        // reserved test domain, which does not resolve.
        o.clients.serializd = [api](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SerializdClient>(
                std::move(http), false,
                SerializdEndpoints{api, QStringLiteral("https://web.serializd.test"),
                                   QStringLiteral("https://img.test")});
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        SerializdCredentials credentials;
        credentials.accessToken = QString::fromLatin1(FakeSerializdServer::kToken);
        credentials.username = std::move(username);
        // Set in memory only. A test that needs the credentials in the store too has to save them,
        // as seedPreviousSync does.
        library.state().serializdCredentials = credentials;
        return library;
    }

    // A previous sync: a shelf of each kind, a Serializd and a Trakt status.
    void seedPreviousSync(LibraryProvider &library) {
        // The same records go into the state and the store, so a test can notice a sync that
        // updates one and forgets the other. The Trakt status is there to show that a Serializd
        // sync leaves other sources alone.
        LibraryState &st = library.state();
        SerializdShowHit old;
        // One show feeds both shelves. RelinkAndTapsFindTheLocalShow later offers a local show
        // with this number as its tmdbId and the same title.
        old.showId = 900;
        old.title = QStringLiteral("Old Show");
        st.serializdWatching = {serializdWatchingShell(old)};
        st.serializdWatchlist = {serializdWatchlistShell(old)};
        st.trackerStatuses = {statusOf(QStringLiteral("serializd"), QStringLiteral("Old Show")),
                              statusOf(QStringLiteral("trakt"), QStringLiteral("Trakt Drop"))};
        LibraryStore store = storeFor();
        runTask(store.saveSerializdWatching(st.serializdWatching));
        runTask(store.saveSerializdWatchlist(st.serializdWatchlist));
        runTask(store.saveTrackerStatuses(st.trackerStatuses));
        runTask(store.saveSerializd(st.serializdCredentials));
    }

    static MediaItem localShow(const QString &id, const QString &title, std::int64_t tmdb) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::series);
        m.title = title;
        m.tmdbId = tmdb;
        return m;
    }

    // The id is made of the three numbers, for example ep-1396-1-3, so calls with equal numbers
    // stand for the same episode even when the progress differs.
    static MediaItem episode(std::int64_t tmdb, std::int64_t season, std::int64_t number, double progress) {
        MediaItem m = item(QStringLiteral("ep-%1-%2-%3").arg(tmdb).arg(season).arg(number),
                           QStringLiteral("s1"), MediaKind::series);
        m.title = QStringLiteral("Pilot");
        m.tmdbId = tmdb;
        m.seasonNumber = season;
        m.episodeNumber = number;
        m.progress = progress;
        return m;
    }

    // The season id stays unset, so a flush has to ask the server for it before it can log the
    // entry.
    static PendingSerializdScrobble pending(std::int64_t show, std::int64_t episode,
                                            const char *title = "Ep") {
        PendingSerializdScrobble p;
        p.showId = show;
        p.seasonNumber = 1;
        p.episodeNumber = episode;
        p.title = QString::fromLatin1(title);
        return p;
    }

    // The flush comes first because preference writes may still be waiting in memory, and the file
    // would then show an older state. A file that cannot be opened gives an empty array.
    QByteArray storedPreferences() {
        runTask(prefs->flush());
        QFile file(dir.filePath(QStringLiteral("support/preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::size_t logs() const { return serializd.logged().size(); }

    // Runs a task that waits behind other jobs of the background queue, whose
    // start-up pauses run on the manual clock.
    void runQueued(QCoro::Task<> task) {
        bool done = false;
        // The lambda captures nothing and takes the task and the flag as parameters, because a
        // coroutine keeps its parameters in its own frame but not the captures of its lambda. The
        // flag refers to the local above, which outlives the task as long as this function waits
        // for it.
        auto finish = [](QCoro::Task<> t, bool &flag) -> QCoro::Task<> {
            co_await t;
            flag = true;
        };
        QCoro::Task<> running = finish(std::move(task), done);
        // Each poll that finds the task unfinished moves the clock by one start-up gap, so the
        // queue can step through the jobs ahead. Once the task is done the clock stands still.
        ASSERT_TRUE(runUntil([&] {
            if (!done)
                clock.advanceMs(BackgroundActionQueue::kColdStartLowGapMs);
            return done;
        }));
        // The flag is set inside the wrapper, so the wrapper itself is still awaited to its end
        // here.
        runTask(std::move(running));
    }

    FakeSerializdServer serializd;
};

// The seeded show 900 is in none of the lists served here, so it has to leave both shelves and the
// statuses.
TEST_F(LibraryTrackerSerializdTest, ASyncRebuildsBothShelvesReplacesItsStatusesAndStoresANewUserName) {
    // Stored without a user name: the token check answers it.
    LibraryProvider &library = makeSerializdLibrary(std::nullopt);
    seedPreviousSync(library);
    // Show 1396 agrees with this item in number and title, so the shelf must hold local-bb instead
    // of a shell. Dark has no local match and stays a shell with the id serializd:watching:2.
    library.catalog = makeSharedList<MediaItem>(
        {localShow(QStringLiteral("local-bb"), QStringLiteral("Breaking Bad"), 1396)});
    serializd.setUsername(QStringLiteral("new-name"));
    serializd.setList(QStringLiteral("currently_watching_page"),
                      Json::array({serializdShow(1396, "Breaking Bad"), serializdShow(2, "Dark")}));
    serializd.setList(QStringLiteral("watchlistpage_v2"), Json::array({serializdShow(3, "Lost")}));
    serializd.setList(QStringLiteral("watchedpage_v2"), Json::array({serializdShow(4, "Fargo")}));

    runTask(library.trackers().serializd().syncActivity());

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=serializd ")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sync failed")), 0);
    const LibraryState &st = library.state();
    EXPECT_EQ(st.serializdCredentials.username, QStringLiteral("new-name"));
    LibraryStore store = storeFor();
    // Read from the store as well, since a name kept only in memory would be lost at the next
    // start.
    EXPECT_EQ(runTask(store.loadSerializd()).username, QStringLiteral("new-name"));
    // The show in the catalogue stands as the local item.
    EXPECT_EQ(idsOf(runTask(store.loadSerializdWatching())).size(), 2);
    EXPECT_TRUE(idsOf(st.serializdWatching).contains(QStringLiteral("local-bb")));
    EXPECT_TRUE(idsOf(st.serializdWatching).contains(QStringLiteral("serializd:watching:2")));
    EXPECT_EQ(idsOf(runTask(store.loadSerializdWatchlist())),
              QStringList{QStringLiteral("serializd:watchlist:3")});
    // Three lists give four statuses: two shows being watched, one already watched and one on the
    // watchlist. Old Show is gone, so the earlier Serializd statuses were replaced and not merged.
    EXPECT_EQ(titlesOf(st.trackerStatuses, QStringLiteral("serializd")),
              (QStringList{QStringLiteral("Breaking Bad"), QStringLiteral("Dark"), QStringLiteral("Fargo"),
                           QStringLiteral("Lost")}));
    EXPECT_EQ(titlesOf(runTask(store.loadTrackerStatuses()), QStringLiteral("trakt")),
              QStringList{QStringLiteral("Trakt Drop")});
    EXPECT_TRUE(runTask(store.loadSerializdLastSyncAt()));

    // An account whose lists are all empty empties both shelves and takes
    // every Serializd status away.
    serializd.setList(QStringLiteral("currently_watching_page"), Json::array());
    serializd.setList(QStringLiteral("watchlistpage_v2"), Json::array());
    serializd.setList(QStringLiteral("watchedpage_v2"), Json::array());
    runQueued(library.trackers().serializd().syncActivity(true));
    // Log lines add up over the whole test, so 2 means that the second sync ended too.
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=serializd ")), 2);
    EXPECT_TRUE(runTask(store.loadSerializdWatching()).empty());
    EXPECT_TRUE(runTask(store.loadSerializdWatchlist()).empty());
    EXPECT_TRUE(titlesOf(runTask(store.loadTrackerStatuses()), QStringLiteral("serializd")).isEmpty());
    EXPECT_EQ(titlesOf(library.state().trackerStatuses, QStringLiteral("trakt")),
              QStringList{QStringLiteral("Trakt Drop")});
}

TEST_F(LibraryTrackerSerializdTest, ABlockedPageFailsTheSyncWithItsMessageAndWritesNothing) {
    LibraryProvider &library = makeSerializdLibrary();
    seedPreviousSync(library);
    serializd.setList(QStringLiteral("currently_watching_page"), Json::array({serializdShow(2, "Dark")}));
    serializd.setBlocked(true);
    // Taken after the seeding, which writes to the store itself, so that a difference later can
    // come only from the sync.
    const QByteArray before = storedPreferences();
    const std::vector<MediaItem> watching = library.state().serializdWatching;

    runTask(library.trackers().serializd().syncActivity());

    EXPECT_EQ(
        linesContaining(QStringLiteral(
            "sync failed: Serializd user_information blocked (wrong host or bot check). Try again later.")),
        1);
    // A failed sync writes its end line too, so this line alone does not tell success; the message
    // checked above does.
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=serializd ")), 1);
    EXPECT_EQ(storedPreferences(), before);
    EXPECT_EQ(idsOf(library.state().serializdWatching), idsOf(watching));
    EXPECT_EQ(titlesOf(library.state().trackerStatuses, QStringLiteral("serializd")),
              QStringList{QStringLiteral("Old Show")});
    // The failure leaves no time of a last sync behind, and the mark for a running sync is taken
    // down again.
    EXPECT_FALSE(library.state().serializdLastSyncAt);
    EXPECT_FALSE(library.trackers().frame().inFlight(QStringLiteral("serializd")));
}

TEST_F(LibraryTrackerSerializdTest, RelinkAndTapsFindTheLocalShow) {
    LibraryProvider &library = makeSerializdLibrary();
    seedPreviousSync(library);
    // A copy, because relinking replaces the shelf entry it was taken from.
    const MediaItem shell = library.state().serializdWatching.front();
    const MediaItem local = localShow(QStringLiteral("local-old"), QStringLiteral("Old Show"), 900);
    LibraryTrackerSerializd &part = library.trackers().serializd();

    // Nothing local yet: the tap finds nothing, an ordinary item comes back.
    EXPECT_FALSE(part.resolveTap(shell));
    EXPECT_EQ(part.resolveTap(local)->id, QStringLiteral("local-old"));

    library.catalog = makeSharedList<MediaItem>({local});
    EXPECT_EQ(part.resolveTap(shell)->id, QStringLiteral("local-old"));
    // The taps of all tracker shells go through one door.
    EXPECT_EQ(library.trackers().simkl().resolveWatchingTap(shell)->id, QStringLiteral("local-old"));

    // One call relinks both shelves, in memory and in the store. The shells for show 900 become
    // local-old on each.
    runTask(part.relinkShelves());
    EXPECT_EQ(idsOf(library.state().serializdWatching), QStringList{QStringLiteral("local-old")});
    LibraryStore store = storeFor();
    EXPECT_EQ(idsOf(runTask(store.loadSerializdWatching())), QStringList{QStringLiteral("local-old")});
    EXPECT_EQ(idsOf(runTask(store.loadSerializdWatchlist())), QStringList{QStringLiteral("local-old")});
}

TEST_F(LibraryTrackerSerializdTest, EpisodesScrobbleFromNinetyPercentOnceIn45Seconds) {
    LibraryProvider &library = makeSerializdLibrary();
    serializd.setSeasonId(1396, 1, 5001);
    LibraryTrackerSerializd &part = library.trackers().serializd();

    // Through the history, as the player records it.
    runTask(library.history().recordProgress(episode(1396, 1, 3, 0), 0.89));
    // The item's own progress is 0 in both calls; the second argument decides. 0.89 stays below
    // the limit, 0.9 just reaches it.
    runTask(library.history().recordProgress(episode(1396, 1, 3, 0), 0.9));
    ASSERT_TRUE(runUntil([&] { return logs() == 1; }));
    EXPECT_EQ(serializd.logged().front(),
              Json({{"showId", 1396}, {"seasonId", 5001}, {"episodeNumbers", Json::array({3})}}));
    // The server has the log before the client has handled the answer. Waiting for the success
    // line makes sure the first send is complete before the clock moves.
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("outcome=success")) == 1; }));

    // The same episode again within 45 s is not sent; with force it is.
    clock.advanceMs(44 * 1000);
    runTask(part.maybeScrobble(episode(1396, 1, 3, 0.95), false));
    EXPECT_EQ(logs(), 1u);
    // Force passes over the 45 s window each time, so two forced calls raise the count from 1 to
    // 3.
    runTask(part.maybeScrobble(episode(1396, 1, 3, 0.95), true));
    runTask(part.maybeScrobble(episode(1396, 1, 3, 0.95), true));
    EXPECT_EQ(logs(), 3u);
    // The last send was at 44 s, and 46 s later its window has passed as well, so an unforced
    // report goes out as the fourth.
    clock.advanceMs(46 * 1000);
    runTask(part.maybeScrobble(episode(1396, 1, 3, 0.95), false));
    EXPECT_EQ(logs(), 4u);

    // A film has no season or episode.
    MediaItem film = item(QStringLiteral("film"), QStringLiteral("s1"));
    film.tmdbId = 603;
    // Full progress passes the ninety percent limit, which leaves the missing season and episode
    // as the reason for the refusal.
    film.progress = 1.0;
    runTask(part.maybeScrobble(film, false));
    EXPECT_EQ(linesContaining(QStringLiteral("reason=no-ids")), 1);

    // With the switch off only a forced report writes a line.
    MetadataSettings off = library.metadataSettings().value();
    off.serializdScrobbleEnabled = false;
    library.metadataSettings().setValue(off);
    // Episode 4 has not been sent before, so the 45 s window cannot be what holds it back.
    runTask(part.maybeScrobble(episode(1396, 1, 4, 1.0), false));
    runTask(part.maybeScrobble(episode(1396, 1, 4, 1.0), true));
    EXPECT_EQ(linesContaining(QStringLiteral("reason=disabled")), 1);
    EXPECT_EQ(logs(), 4u);
    // With the switch off an episode is not put aside for later either.
    EXPECT_TRUE(library.state().pendingSerializdScrobbles.empty());
}

TEST_F(LibraryTrackerSerializdTest, WhatCannotBeSentIsQueuedAndAFlushKeepsWhatFails) {
    LibraryProvider &library = makeSerializdLibrary();
    LibraryTrackerSerializd &part = library.trackers().serializd();
    // Show 20 has a season id but its logs fail, while show 10 has no season id yet. That gives
    // one entry for each way into the queue.
    serializd.setSeasonId(20, 1, 2001);
    serializd.failLogsOf(20);

    // No season id: queued without one; a failed log: queued with it.
    runTask(part.maybeScrobble(episode(10, 1, 1, 1.0), false));
    runTask(part.maybeScrobble(episode(20, 1, 2, 1.0), false));
    EXPECT_EQ(linesContaining(QStringLiteral("outcome=queued")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("reason=no-season-id")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("outcome=fail")), 1);
    std::vector<PendingSerializdScrobble> queue = library.state().pendingSerializdScrobbles;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_FALSE(queue[0].seasonId);
    EXPECT_EQ(queue[1].seasonId, 2001);
    EXPECT_EQ(runTask(storeFor().loadPendingSerializdScrobbles()).size(), 2u);

    // The first show now has its season; the second still fails.
    serializd.setSeasonId(10, 1, 1001);
    runTask(part.flushPendingScrobbles());
    // Only the log for show 10 was accepted. The failed attempts for show 20 do not count, and its
    // entry stays in the queue and in the store.
    EXPECT_EQ(logs(), 1u);
    ASSERT_EQ(library.state().pendingSerializdScrobbles.size(), 1u);
    EXPECT_EQ(library.state().pendingSerializdScrobbles.front().showId, 20);
    EXPECT_EQ(runTask(storeFor().loadPendingSerializdScrobbles()).size(), 1u);
    EXPECT_EQ(linesContaining(QStringLiteral("sent=1")), 1);
}

TEST_F(LibraryTrackerSerializdTest, TheQueueKeepsTwoHundredAndReplacesInPlace) {
    LibraryProvider &library = makeSerializdLibrary();
    LibraryTrackerSerializd &part = library.trackers().serializd();
    for (int i = 1; i <= 201; ++i)
        runTask(part.queueScrobble(pending(i, 1)));
    std::vector<PendingSerializdScrobble> queue = library.state().pendingSerializdScrobbles;
    ASSERT_EQ(queue.size(), 200u);
    // The 201st entry pushes out the oldest, so shows 2 to 201 remain in the order they were
    // queued.
    EXPECT_EQ(queue.front().showId, 2);
    EXPECT_EQ(queue.back().showId, 201);

    runTask(part.queueScrobble(pending(50, 1, "Again")));
    queue = runTask(storeFor().loadPendingSerializdScrobbles());
    ASSERT_EQ(queue.size(), 200u);
    // The queue starts at show 2, so show 50 sits at index 50 - 2 = 48. The new entry for the same
    // episode takes that place instead of going to the end, and the size stays 200.
    EXPECT_EQ(queue[48].showId, 50);
    EXPECT_EQ(queue[48].title, QStringLiteral("Again"));
    EXPECT_EQ(queue.back().showId, 201);
}

TEST_F(LibraryTrackerSerializdTest, AScrobbleQueuedDuringAFlushStaysPending) {
    LibraryProvider &library = makeSerializdLibrary();
    LibraryTrackerSerializd &part = library.trackers().serializd();
    serializd.setSeasonId(10, 1, 1001);
    runTask(part.queueScrobble(pending(10, 1)));
    serializd.holdLogs(true);

    // The task starts at once and stops at the held request, so the queue can be changed while the
    // flush is halfway through.
    QCoro::Task<> flushing = part.flushPendingScrobbles();
    ASSERT_TRUE(runUntil([&] { return serializd.server.heldCount() == 1; }));
    EXPECT_TRUE(part.flushRunning());
    // A second flush meanwhile does nothing.
    runTask(part.flushPendingScrobbles());
    // This entry is not part of the running flush. If the flush ended by writing back the queue it
    // began with, show 30 would be lost.
    runTask(part.queueScrobble(pending(30, 2)));
    serializd.server.releaseHeld();
    runTask(std::move(flushing));

    EXPECT_FALSE(part.flushRunning());
    EXPECT_EQ(logs(), 1u);
    const std::vector<PendingSerializdScrobble> queue = runTask(storeFor().loadPendingSerializdScrobbles());
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().showId, 30);
}

TEST_F(LibraryTrackerSerializdTest, TheLibraryRoadsStartTheSyncAndTheFlush) {
    LibraryProvider &library = makeSerializdLibrary();
    serializd.setList(QStringLiteral("currently_watching_page"), Json::array({serializdShow(2, "Dark")}));
    emit library.postRevealWorkStarted(QStringLiteral("test"));
    // The sync goes through the background queue, so the clock is moved on each poll to let the
    // start-up pauses pass.
    ASSERT_TRUE(runUntil([&] {
        clock.advanceMs(BackgroundActionQueue::kColdStartLowGapMs);
        return linesContaining(QStringLiteral("sync end source=serializd in ")) == 1;
    }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=serializd force=false")), 1);
    EXPECT_EQ(tracker_parts::idsOf(library.state().serializdWatching),
              QStringList{QStringLiteral("serializd:watching:2")});

    serializd.setSeasonId(10, 1, 1001);
    runTask(library.trackers().serializd().queueScrobble(pending(10, 1)));
    // Nothing here calls the flush directly; the return of the connection alone has to empty the
    // queue. The entry has no season id, so the flush fetches 1001 first.
    emit library.connectivityRestored();
    ASSERT_TRUE(runUntil([&] { return library.state().pendingSerializdScrobbles.empty(); }));
    EXPECT_EQ(logs(), 1u);
}

} // namespace
