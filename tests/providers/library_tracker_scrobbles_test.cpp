/*
 * Checks what is reported to SIMKL as items are watched, what is held back, and how unsent events
 * are kept. An item enters through the watch history or directly through maybeScrobble, and ends
 * as a post to a fake server, as an entry in the pending queue, or as nothing. The queue lives in
 * the library state with a copy in the store; a flush sends its entries and keeps those that
 * failed. Credentials are stored before the library boots, and the cases choose the network state
 * through a probe.
 */
#include "library_fixture.h"

#include "providers/library/history/library_history.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library/trackers/library_tracker_scrobbles.h"
#include "providers/library/trackers/library_trackers.h"

#include "services/simkl/simkl_client.h"
#include "support/fake_simkl_server.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Answers with whatever a case has put into results, Wi-Fi to begin with, so that going offline
// does not depend on the network of the machine.
class ScrobbleConnectivity final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override { return results; }
    QList<ConnectivityResult> results{ConnectivityResult::wifi};
};

class LibraryTrackerScrobblesTest : public LibraryFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the store used below belongs to the base
        // fixture.
        LibraryFixture::SetUp();
        SimklCredentials credentials;
        credentials.clientId = QString::fromLatin1(FakeSimklServer::kClientId);
        credentials.accessToken = QString::fromLatin1(FakeSimklServer::kToken);
        runTask(storeFor().saveSimkl(credentials));
    }
    LibraryProvider &booted() {
        LibraryProviderOptions o = options();
        // The library gets a pointer to the fixture's probe, so a case can change the network
        // after the boot and the library sees it.
        o.connectivity = &connectivity;
        const QString base = simkl.baseUrl();
        o.clients.simkl = [this, base](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), clock, false,
                                                 SimklEndpoints{base, QStringLiteral("https://img.test"),
                                                                QStringLiteral("https://proxy.test")});
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        runTask(library.lifecycle().bootstrap());
        // Moves the manual clock over the pause ahead of the deferred start-up, which the next
        // line waits for.
        advance(LibraryLifecycle::kDeferredPauseMs);
        EXPECT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
        return library;
    }
    // The title, subtitle and series id are fixed, so all episodes built here belong to one show.
    // The subtitle says S01E03 whatever numbers are passed, and the posted numbers are compared
    // with the fields.
    static MediaItem episode(const QString &id, std::int64_t season, std::int64_t number) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::series);
        m.title = QStringLiteral("Pilot");
        m.subtitle = QStringLiteral("Show Name \u00b7 S01E03");
        m.seriesId = QStringLiteral("series-7");
        m.seasonNumber = season;
        m.episodeNumber = number;
        return m;
    }
    static MediaItem movie(const QString &id) {
        MediaItem m = item(id, QStringLiteral("s1"));
        m.tmdbId = 603;
        return m;
    }
    // The show or film posted in each history write, as "<title> <status>".
    QStringList posted() const {
        // Keeps the order of the posts, with films before shows inside one body, so that a case
        // can compare the sending order too.
        QStringList out;
        for (const Json &body : simkl.historyPosts())
            for (const char *kind : {"movies", "shows"})
                if (body.contains(kind))
                    for (const Json &entry : body[kind])
                        out << QString::fromStdString(entry["title"].get<std::string>()) + QLatin1Char(' ') +
                                   QString::fromStdString(entry["status"].get<std::string>());
        return out;
    }
    static std::vector<QString> pendingIds(const std::vector<PendingSimklScrobble> &queue) {
        std::vector<QString> ids;
        for (const PendingSimklScrobble &p : queue)
            ids.push_back(p.mediaId);
        return ids;
    }
    static SimklScrobbleEvent event(const QString &title, double progress,
                                    SimklWatchStatus status = SimklWatchStatus::watching) {
        SimklScrobbleEvent e;
        e.title = title;
        e.progress = progress;
        e.status = status;
        return e;
    }

    FakeSimklServer simkl;
    ScrobbleConnectivity connectivity;
};

TEST_F(LibraryTrackerScrobblesTest, AFilmScrobblesOnceAtCompletionAndAShowOnceWhileWatched) {
    LibraryProvider &library = booted();
    LibraryTrackerScrobbles &scrobbles = library.trackers().scrobbles();

    // Through the history, as the player records it.
    runTask(library.history().recordProgress(movie(QStringLiteral("m1")), 0.5));
    // At 0.5 the film is not finished and nothing is posted; at 0.9 it counts as completed. The
    // post is waited for, since it may still be under way when the progress has been recorded.
    runTask(library.history().recordProgress(movie(QStringLiteral("m1")), 0.9));
    ASSERT_TRUE(runUntil([&] { return simkl.historyPosts().size() == 1; }));
    EXPECT_EQ(posted(), QStringList{QStringLiteral("m1 completed")});
    // The completion is already sent, so this call adds nothing. The forced call after it posts
    // the same film once more.
    runTask(scrobbles.maybeScrobble(movie(QStringLiteral("m1")).copyWith({.progress = 0.95}), false));
    runTask(scrobbles.maybeScrobble(movie(QStringLiteral("m1")).copyWith({.progress = 0.95}), true));
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("m1 completed"), QStringLiteral("m1 completed")}));

    // An episode at 0.1 tells that the show is watched, without its numbers,
    // under the show's title; another episode of the show adds nothing.
    runTask(scrobbles.maybeScrobble(episode(QStringLiteral("e1"), 1, 3).copyWith({.progress = 0.1}), false));
    runTask(scrobbles.maybeScrobble(episode(QStringLiteral("e2"), 1, 4).copyWith({.progress = 0.2}), false));
    // Two posts came from the film and one from the first episode. The second episode belongs to
    // the same show, so it leaves the count at three.
    ASSERT_EQ(simkl.historyPosts().size(), 3u);
    const Json show = simkl.historyPosts().back()["shows"][0];
    EXPECT_EQ(show["title"], "Show Name");
    EXPECT_EQ(show["status"], "watching");
    EXPECT_FALSE(show.contains("seasons"));
    EXPECT_EQ(linesContaining(QStringLiteral("title=Show Name progress=10% phase=watching")), 1);

    // Its completion carries season and episode.
    runTask(scrobbles.maybeScrobble(episode(QStringLiteral("e1"), 1, 3).copyWith({.progress = 0.92}), false));
    // The completion goes out although the show was already reported as watching, so the earlier
    // report does not block it.
    ASSERT_EQ(simkl.historyPosts().size(), 4u);
    const Json done = simkl.historyPosts().back()["shows"][0];
    EXPECT_EQ(done["title"], "Show Name");
    EXPECT_EQ(done["seasons"][0]["number"], 1);
    EXPECT_EQ(done["seasons"][0]["episodes"][0]["number"], 3);

    // Live items never scrobble; with the switch off a forced one writes the skip line.
    MediaItem live = item(QStringLiteral("ch1"), QStringLiteral("s1"), MediaKind::live);
    live.progress = 1;
    runTask(scrobbles.maybeScrobble(live, true));
    // Changes a copy and sets it as a whole, so the other metadata settings keep their values.
    MetadataSettings off = library.metadataSettings().value();
    off.simklScrobbleEnabled = false;
    library.metadataSettings().setValue(off);
    runTask(scrobbles.maybeScrobble(movie(QStringLiteral("m2")).copyWith({.progress = 1.0}), true));
    EXPECT_EQ(linesContaining(QStringLiteral("outcome=skip")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("reason=disabled")), 1);
    // Still four: force overrides neither the rule for live items nor the switch.
    EXPECT_EQ(simkl.historyPosts().size(), 4u);
}

TEST_F(LibraryTrackerScrobblesTest, OfflineScrobblesAreQueuedOnceSurviveARestartAndGoOnAConnectivityEvent) {
    connectivity.results = {ConnectivityResult::none};
    {
        LibraryProvider &library = booted();
        LibraryTrackerScrobbles &scrobbles = library.trackers().scrobbles();
        runTask(
            scrobbles.maybeScrobble(episode(QStringLiteral("e1"), 1, 3).copyWith({.progress = 0.3}), false));
        // The same episode again, further on. It does not log a second time, so three calls give
        // two queued lines, one for e1 and one for m1.
        runTask(
            scrobbles.maybeScrobble(episode(QStringLiteral("e1"), 1, 3).copyWith({.progress = 0.4}), false));
        runTask(scrobbles.maybeScrobble(movie(QStringLiteral("m1")).copyWith({.progress = 0.97}), false));
        EXPECT_EQ(linesContaining(QStringLiteral("reason=offline phase=watching")), 1);
        EXPECT_EQ(linesContaining(QStringLiteral("outcome=queued")), 2);
        EXPECT_EQ(pendingIds(library.state().pendingSimklScrobbles),
                  (std::vector<QString>{QStringLiteral("e1"), QStringLiteral("m1")}));
        // Dropping the library and letting open work settle stands for quitting the app. The
        // references above dangle from here on, so they are kept inside this block.
        libraries.clear();
        settle();
    }
    EXPECT_EQ(pendingIds(runTask(storeFor().loadPendingSimklScrobbles())).size(), 2u);

    // A new start loads the queue; the network is still away.
    LibraryProvider &library = booted();
    EXPECT_EQ(pendingIds(library.state().pendingSimklScrobbles).size(), 2u);
    EXPECT_TRUE(simkl.historyPosts().empty());

    // The probe changes before the event is raised, so that the handler finds the network back if
    // it asks.
    connectivity.results = {ConnectivityResult::ethernet};
    library.network().handleConnectivityChange({ConnectivityResult::ethernet});
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("scrobble flush source=simkl")) > 0; }));
    EXPECT_TRUE(library.state().pendingSimklScrobbles.empty());
    // Entries go out in the order they were queued, the show before the film. The stored copy has
    // to be empty as well, or the next start would send them again.
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("Show Name watching"), QStringLiteral("m1 completed")}));
    EXPECT_EQ(linesContaining(QStringLiteral("scrobble flush source=simkl sent=2 remaining=0")), 1);
    EXPECT_TRUE(runTask(storeFor().loadPendingSimklScrobbles()).empty());
}

TEST_F(LibraryTrackerScrobblesTest, AFlushWithOneFailingSendKeepsItQueued) {
    LibraryProvider &library = booted();
    LibraryTrackerScrobbles &scrobbles = library.trackers().scrobbles();
    // The lower-case title serves as the media id, so "Two" is queued under "two".
    for (const QString &title : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
        runTask(scrobbles.enqueuePendingSimklScrobble(title.toLower(),
                                                      event(title, 1, SimklWatchStatus::completed)));
    // The failing entry is the middle one, so the post of "Three" shows that a flush goes on after
    // a failed send.
    simkl.failHistoryTitled(QStringLiteral("Two"), 500);

    runTask(scrobbles.flushPendingSimklScrobbles());

    EXPECT_EQ(posted(), (QStringList{QStringLiteral("One completed"), QStringLiteral("Three completed")}));
    EXPECT_EQ(pendingIds(library.state().pendingSimklScrobbles), std::vector<QString>{QStringLiteral("two")});
    EXPECT_EQ(pendingIds(runTask(storeFor().loadPendingSimklScrobbles())),
              std::vector<QString>{QStringLiteral("two")});
    EXPECT_EQ(linesContaining(QStringLiteral("scrobble flush source=simkl sent=2 remaining=1")), 1);
    // The running mark has to be cleared after a failure as well.
    EXPECT_FALSE(scrobbles.flushRunning());
}

TEST_F(LibraryTrackerScrobblesTest, TheQueueKeepsTwoHundredAndReplacesOnlyWithProgressOrACompletion) {
    connectivity.results = {ConnectivityResult::none};
    LibraryProvider &library = booted();
    LibraryTrackerScrobbles &scrobbles = library.trackers().scrobbles();

    runTask(scrobbles.enqueuePendingSimklScrobble(QStringLiteral("a"), event(QStringLiteral("A"), 0.5)));
    // A progress of 0.3 is behind the 0.5 already queued, so the entry stays as it was in the
    // state and in the store.
    runTask(scrobbles.enqueuePendingSimklScrobble(QStringLiteral("a"), event(QStringLiteral("A"), 0.3)));
    EXPECT_DOUBLE_EQ(library.state().pendingSimklScrobbles.front().event.progress, 0.5);
    EXPECT_DOUBLE_EQ(runTask(storeFor().loadPendingSimklScrobbles()).front().event.progress, 0.5);
    // A completion replaces the entry although its progress of 0.2 is lower: the status outweighs
    // the number.
    runTask(scrobbles.enqueuePendingSimklScrobble(
        QStringLiteral("a"), event(QStringLiteral("A"), 0.2, SimklWatchStatus::completed)));
    EXPECT_EQ(library.state().pendingSimklScrobbles.front().event.status, SimklWatchStatus::completed);
    // An empty media id gives the queue nothing to tell entries apart by, so the event is dropped.
    runTask(scrobbles.enqueuePendingSimklScrobble(QString(), event(QStringLiteral("none"), 1)));
    EXPECT_EQ(library.state().pendingSimklScrobbles.size(), 1u);

    // Adds m1 to m199, which together with "a" fills the queue to exactly 200.
    for (int i = 1; i < 200; ++i)
        runTask(scrobbles.enqueuePendingSimklScrobble(QStringLiteral("m") + QString::number(i),
                                                      event(QStringLiteral("M"), 0.5)));
    ASSERT_EQ(library.state().pendingSimklScrobbles.size(), 200u);
    // One entry too many: the oldest, "a", falls out, which leaves m1 at the front and the new one
    // at the back.
    runTask(scrobbles.enqueuePendingSimklScrobble(QStringLiteral("new"), event(QStringLiteral("New"), 0.5)));
    const std::vector<QString> ids = pendingIds(library.state().pendingSimklScrobbles);
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids.front(), u"m1");
    EXPECT_EQ(ids.back(), u"new");
    EXPECT_EQ(pendingIds(runTask(storeFor().loadPendingSimklScrobbles())), ids);
}

TEST_F(LibraryTrackerScrobblesTest, TheShowRulesReadTheSubtitleAndTheFirstKnownKey) {
    MediaItem m = item(QStringLiteral("x"));
    m.title = QStringLiteral("Pilot");
    EXPECT_FALSE(LibraryTrackerScrobbles::isShow(m));
    EXPECT_EQ(LibraryTrackerScrobbles::showTitle(m), u"Pilot");
    EXPECT_EQ(LibraryTrackerScrobbles::showScrobbleKey(m), u"title:pilot");
    // The part ahead of the first middle dot, without its outer spaces, is the name of the show.
    m.subtitle = QStringLiteral("  Show Name \u00b7 S01E03 \u00b7 42 min");
    EXPECT_EQ(LibraryTrackerScrobbles::showTitle(m), u"Show Name");
    // Nothing stands ahead of the dot here, so the item's own title is used again.
    m.subtitle = QStringLiteral(" \u00b7 S01E03");
    EXPECT_EQ(LibraryTrackerScrobbles::showTitle(m), u"Pilot");
    // No series id or episode number is set yet, so the details id alone makes this a show.
    m.detailsId = QStringLiteral("tmdb-tv-1399");
    EXPECT_TRUE(LibraryTrackerScrobbles::isShow(m));

    // The spaces around the id are trimmed. From here on ids are added and none is taken away, so
    // each check shows that the newest one outranks those before it, from the series id up to the
    // SIMKL id.
    m.seriesId = QStringLiteral(" s-1 ");
    EXPECT_EQ(LibraryTrackerScrobbles::showScrobbleKey(m), u"series:s-1");
    m.anilistId = 21;
    EXPECT_EQ(LibraryTrackerScrobbles::showScrobbleKey(m), u"al:21");
    m.tvdbId = 121361;
    EXPECT_EQ(LibraryTrackerScrobbles::showScrobbleKey(m), u"tvdb:121361");
    m.tmdbId = 1399;
    EXPECT_EQ(LibraryTrackerScrobbles::showScrobbleKey(m), u"tmdb:1399");
    m.simklId = QStringLiteral("17465");
    EXPECT_EQ(LibraryTrackerScrobbles::showScrobbleKey(m), u"simkl:17465");
}

} // namespace
