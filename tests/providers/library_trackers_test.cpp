/*
 * Checks that a library's trackers turn SIMKL's lists into shelves and statuses, and later swap
 * placeholders for titles found in a catalogue. The fixture points a library at fake servers and a
 * manual clock; a test sets the server's answers, runs a tracker call, then compares request
 * counts, log lines, the state in memory and what the store reads back. Sync tests turn on stamps:
 * the state holds those of the last sync, the server answers with equal or newer ones, and the
 * difference decides which lists are read. Linking tests first put placeholders on a shelf,
 * because without them there is nothing to link.
 */
#include "library_fixture.h"

#include "models/simkl_records.h"
#include "models/tracker_status.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/database/vod_catalog_db.h"
#include "services/simkl/simkl_client.h"
#include "services/simkl/simkl_match.h"
#include "services/trackers/tracker_list_shell.h"
#include "services/trakt/trakt_match.h"
#include "support/fake_catalog_server.h"
#include "support/fake_simkl_server.h"

#include <QFile>
#include <QTimer>
#include <cmath>
#include <limits>

using namespace kivo;
using namespace kivo::test;

namespace {

// The id and token are the ones the fake server declares. Tests put them straight into the library
// state, not the store, so a start-up that loads the store replaces them. A default
// SimklCredentials stands for signed out.
const SimklCredentials kSimklSignedIn{QString::fromLatin1(FakeSimklServer::kClientId),
                                 QString::fromLatin1(FakeSimklServer::kToken)};

// SIMKL's activities answer with every stamp at `stamp`, `playback` and the
// films' dropped stamp apart.
Json simklActivitiesAnswer(const char *stamp, const char *playback = nullptr, const char *moviesDropped = nullptr) {
    // Series and anime get a `hold` stamp on top of the four common ones; the films' object goes
    // out without that key, so the parser meets an answer where it is absent.
    auto lists = [stamp](bool hold) {
        Json s{{"watching", stamp}, {"plantowatch", stamp}, {"dropped", stamp}, {"completed", stamp}};
        if (hold)
            s["hold"] = stamp;
        return s;
    };
    Json movies = lists(false);
    if (moviesDropped)
        movies["dropped"] = moviesDropped;
    // A null `playback` falls back to `stamp`. With ("s1", "s2") every list stays at s1 and only
    // playback.all reads s2; with ("s1", nullptr, "s2") only the films' dropped stamp does.
    return Json{{"tv", lists(true)},
                {"anime", lists(true)},
                {"movies", movies},
                {"playback", {{"all", playback ? playback : stamp}}}};
}

// The default of 3 watched out of 10 is a series in progress; passing 10 makes it fully watched,
// as the completed list needs.
Json simklShowEntry(const char *title, std::int64_t simkl, int watched = 3) {
    return Json{{"show", {{"title", title}, {"year", 2020}, {"ids", {{"simkl", simkl}}}}},
                {"watched_episodes_count", watched},
                {"total_episodes_count", 10}};
}

Json simklMovieEntry(const char *title, std::int64_t simkl) {
    return Json{{"movie", {{"title", title}, {"year", 2019}, {"ids", {{"simkl", simkl}}}}}};
}

// The id arrives as a number and is kept as text, the form the status entry holds. `dropped` is
// the default because the seeded statuses stand for earlier drops.
TrackerStatusEntry trackerStatusOf(const QString &source, const QString &title, std::int64_t simkl,
                          TrackerStatusKind kind = TrackerStatusKind::dropped) {
    TrackerStatusEntry e;
    e.source = source;
    e.title = title;
    e.simklId = QString::number(simkl);
    e.status = kind;
    return e;
}

// Sorting makes the result independent of the order in which a merge or the store leaves the
// entries, so expected lists have to be written in alphabetical order. Duplicates are kept: a
// status added twice would show as two equal titles.
QStringList statusTitlesOf(const std::vector<TrackerStatusEntry> &entries, const QString &source) {
    QStringList out;
    for (const TrackerStatusEntry &e : entries)
        if (e.source == source)
            out << e.title;
    out.sort();
    return out;
}

class LibraryTrackersTest : public LibraryFixture {
protected:
    // Swaps the SIMKL client factory for one that talks to the fake server, then signs in. The
    // credentials go in after construction because they live in the library's state, not in its
    // options.
    LibraryProvider &makeTrackerLibrary() {
        LibraryProviderOptions o = options();
        const QString base = simkl.baseUrl();
        ManualClock *manual = &clock;
        // The base URL is captured as a copy and the clock as a pointer, so the factory holds no
        // reference to this function's locals when it is called after they are gone. The clock
        // belongs to the fixture, which lets `advance` move the client's time too.
        o.clients.simkl = [base, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *manual, false,
                                                 SimklEndpoints{base, QStringLiteral("https://img.test"),
                                                                QStringLiteral("https://proxy.test")});
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        library.state().simklCredentials = kSimklSignedIn;
        return library;
    }

    // Seeds the library and its store with a previous sync at stamp "s1".
    void seedPreviousSync(LibraryProvider &library) {
        // State and store get the same data: the sync compares stamps with the state, and the
        // stored copy shows whether a sync wrote anything. simklLastSyncAt is left unset, which
        // the failed-read test relies on. Because this call sets the server's activities to s1, a
        // test that wants other stamps must set them afterwards.
        simkl.setActivities(simklActivitiesAnswer("s1"));
        LibraryState &st = library.state();
        st.simklActivities = SimklActivities::fromApi(simklActivitiesAnswer("s1"));
        st.simklSyncDateFrom = QStringLiteral("s1");
        st.simklWatching = {shellOf(QStringLiteral("Old Show"), 900)};
        st.simklPlanToWatch = {};
        // The second entry comes from Trakt, so a merge that replaced every status instead of
        // SIMKL's alone would lose it and fail the test.
        st.trackerStatuses = {trackerStatusOf(QStringLiteral("simkl"), QStringLiteral("Old Drop"), 901),
                              trackerStatusOf(QStringLiteral("trakt"), QStringLiteral("Trakt Drop"), 902)};
        LibraryStore store = storeFor();
        runTask(store.saveSimklActivities(*st.simklActivities));
        runTask(store.saveSimklSyncDateFrom(st.simklSyncDateFrom));
        runTask(store.saveSimklWatching(st.simklWatching));
        runTask(store.saveSimklPlanToWatch(st.simklPlanToWatch));
        runTask(store.saveTrackerStatuses(st.trackerStatuses));
    }

    // Goes through the same simklLibraryShell that the plan-to-watch helper uses, so the item is
    // one that isSimklWatchingShell accepts, not a hand-built imitation.
    static MediaItem shellOf(const QString &title, std::int64_t simklId) {
        SimklLibraryItem entry;
        entry.title = title;
        entry.ids.simkl = QString::number(simklId);
        return simklLibraryShell(entry);
    }

    // The lists SIMKL serves in every test.
    void serveLists() {
        // Each list holds one title with its own id, from 1 to 6, so the titles found after a sync
        // tell which lists were read: Dark for watching, Heat for plan to watch, Cats for dropped,
        // Lost for completed, Fargo for on hold and Alien for the playbacks.
        simkl.setAllItems(QStringLiteral("shows"), QStringLiteral("watching"), {simklShowEntry("Dark", 1)});
        simkl.setAllItems(QStringLiteral("movies"), QStringLiteral("plantowatch"), {simklMovieEntry("Heat", 2)});
        simkl.setAllItems(QStringLiteral("movies"), QStringLiteral("dropped"), {simklMovieEntry("Cats", 3)});
        simkl.setAllItems(QStringLiteral("shows"), QStringLiteral("completed"), {simklShowEntry("Lost", 4, 10)});
        simkl.setAllItems(QStringLiteral("shows"), QStringLiteral("hold"), {simklShowEntry("Fargo", 5)});
        simkl.setPlaybacks(
            Json::array({Json{{"progress", 42}, {"movie", {{"title", "Alien"}, {"ids", {{"simkl", 6}}}}}}}));
    }

    QByteArray storedPreferences() {
        // The flush comes first so that a save still pending reaches the file and shows up when
        // two snapshots are compared. A file that cannot be opened gives an empty array, not a
        // failure.
        runTask(prefs->flush());
        QFile file(dir.filePath(QStringLiteral("support/preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int requests(const QString &path) const { return simkl.server.requestCount(path); }
    static QString listPath(const char *plural, const char *status) {
        return QStringLiteral("/sync/all-items/%1/%2").arg(QLatin1String(plural), QLatin1String(status));
    }

    FakeSimklServer simkl;
};

// Equal stamps are the cheap path: one request for the activities and nothing more. The stamps,
// the date to sync from and the time of the sync must be written all the same.
TEST_F(LibraryTrackersTest, EqualStampsReadNoListButStillSaveTheStamps) {
    LibraryProvider &library = makeTrackerLibrary();
    // Only the state is seeded here, not the store, so the stamps loaded further down can have
    // been written by this sync alone.
    library.state().simklActivities = SimklActivities::fromApi(simklActivitiesAnswer("s1"));
    simkl.setActivities(simklActivitiesAnswer("s1"));
    serveLists();

    runTask(library.trackers().simkl().syncActivity());

    EXPECT_EQ(requests(QStringLiteral("/sync/activities")), 1);
    EXPECT_EQ(simkl.server.requestCount(), 1); // no list, no playbacks
    LibraryStore store = storeFor();
    const std::optional<SimklActivities> saved = runTask(store.loadSimklActivities());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->tvWatching, QStringLiteral("s1"));
    EXPECT_EQ(runTask(store.loadSimklSyncDateFrom()), QStringLiteral("s1"));
    EXPECT_TRUE(runTask(store.loadSimklLastSyncAt()));
    // The words "simkl in" matter: a failed sync logs "simkl failed in", which this text does not
    // match, so the count covers successful syncs only.
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 1);
}

// Which lists a sync reads when only some stamps moved, and what happens to
// the statuses SIMKL gave earlier.
struct StampCase {
    // GoogleTest uses this as the suffix of the test's name, so it may hold only letters and
    // digits, and must be unique among the cases.
    const char *name;
    const char *playback;
    const char *moviesDropped;
    bool force;
    bool readsLists; // watching, dropped, completed and on hold
    bool readsPlan;
    bool readsPlaybacks;
    QStringList simklStatuses; // after the sync
};

class SimklStampChanges : public LibraryTrackersTest, public ::testing::WithParamInterface<StampCase> {};

// The seeded stamps are all s1 and the server moves the ones the case names, so each request below
// follows from a single difference or from `force`.
TEST_P(SimklStampChanges, ReadOnlyWhatMovedAndMergeIt) {
    const StampCase &c = GetParam();
    LibraryProvider &library = makeTrackerLibrary();
    seedPreviousSync(library);
    simkl.setActivities(simklActivitiesAnswer("s1", c.playback, c.moviesDropped));
    serveLists();

    runTask(library.trackers().simkl().syncActivity(c.force));

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 1);
    // One path stands for each kind of list. The four that share `readsLists` are read together
    // even when just one of their stamps moved: every SIMKL status is then replaced, and a list
    // left out would lose its titles.
    EXPECT_EQ(requests(listPath("shows", "watching")), c.readsLists ? 1 : 0);
    EXPECT_EQ(requests(listPath("movies", "dropped")), c.readsLists ? 1 : 0);
    EXPECT_EQ(requests(listPath("shows", "completed")), c.readsLists ? 1 : 0);
    EXPECT_EQ(requests(listPath("anime", "hold")), c.readsLists ? 1 : 0);
    EXPECT_EQ(requests(listPath("movies", "plantowatch")), c.readsPlan ? 1 : 0);
    EXPECT_EQ(requests(QStringLiteral("/sync/playback")), c.readsPlaybacks ? 1 : 0);

    const std::vector<TrackerStatusEntry> &held = library.state().trackerStatuses;
    EXPECT_EQ(statusTitlesOf(held, QStringLiteral("simkl")), c.simklStatuses);
    // Statuses from another tracker must come through each case untouched, whether SIMKL's own are
    // merged or replaced.
    EXPECT_EQ(statusTitlesOf(held, QStringLiteral("trakt")), QStringList{QStringLiteral("Trakt Drop")});
    // The store is read again because state and store are updated separately; a merge kept only in
    // memory would be lost at the next start.
    LibraryStore store = storeFor();
    EXPECT_EQ(statusTitlesOf(runTask(store.loadTrackerStatuses()), QStringLiteral("simkl")), c.simklStatuses);
}

// The fields are positional, in the order StampCase declares them. Old Drop, seeded earlier, tells
// an upsert from a replacement: it survives when only the playbacks moved and is gone in the other
// two cases. Alien is missing from the second case because the playbacks are not read there, and
// Heat from all three because plan to watch gives no status.
INSTANTIATE_TEST_SUITE_P(
    Stamps, SimklStampChanges,
    ::testing::Values(
        // Only the playbacks moved: they are upserted, nothing removed.
        StampCase{"PlaybackOnly",
                  "s2",
                  nullptr,
                  false,
                  false,
                  false,
                  true,
                  {QStringLiteral("Alien"), QStringLiteral("Old Drop")}},
        // Only the films' dropped stamp moved: every SIMKL status is replaced.
        StampCase{"DroppedOnly",
                  nullptr,
                  "s2",
                  false,
                  true,
                  false,
                  false,
                  {QStringLiteral("Cats"), QStringLiteral("Dark"), QStringLiteral("Fargo"),
                   QStringLiteral("Lost")}},
        // A forced sync reads everything and replaces every SIMKL status.
        StampCase{"Forced",
                  nullptr,
                  nullptr,
                  true,
                  true,
                  true,
                  true,
                  {QStringLiteral("Alien"), QStringLiteral("Cats"), QStringLiteral("Dark"),
                   QStringLiteral("Fargo"), QStringLiteral("Lost")}}),
    [](const ::testing::TestParamInfo<StampCase> &info) { return std::string(info.param.name); });

// A sync whose read fails keeps nothing it read, and the next one reads again.
class SimklFailedRead : public LibraryTrackersTest, public ::testing::WithParamInterface<const char *> {};

// With every stamp at s2 the sync wants all the lists, and one of them answers 500. Nothing may be
// kept from the reads that did succeed: if the new stamps were saved with a list missing, the next
// sync would see equal stamps and not read that list again.
TEST_P(SimklFailedRead, LeavesShelvesStatusesAndStampsAsTheyWere) {
    LibraryProvider &library = makeTrackerLibrary();
    seedPreviousSync(library);
    simkl.setActivities(simklActivitiesAnswer("s2"));
    serveLists();
    const QString failing = QString::fromLatin1(GetParam());
    simkl.setRawAnswer(failing, "{}", 500);
    // The snapshot is taken after seeding, so comparing bytes later covers every stored
    // preference, not just the SIMKL ones.
    const QByteArray before = storedPreferences();
    const std::vector<MediaItem> shelfBefore = library.state().simklWatching;

    runTask(library.trackers().simkl().syncActivity());

    // Exactly one request means that a failing read is not repeated within the same sync.
    EXPECT_EQ(requests(failing), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl failed in ")), 1);
    EXPECT_EQ(storedPreferences(), before);
    EXPECT_FALSE(LibraryTrackers::shelfChanged(library.state().simklWatching, shelfBefore));
    EXPECT_EQ(statusTitlesOf(library.state().trackerStatuses, QStringLiteral("simkl")),
              QStringList{QStringLiteral("Old Drop")});
    EXPECT_EQ(library.state().simklActivities->tvWatching, QStringLiteral("s1"));
    EXPECT_FALSE(library.state().simklLastSyncAt);

    // Once SIMKL answers again, the next sync reads what the failed one missed.
    simkl.clearAnswer(failing);
    // The failed sync counts as a start for the rate limit, so an unforced call needs the clock
    // moved on before it may run.
    advance(TrackerSyncFrame::kRateLimitMs);
    runTask(library.trackers().simkl().syncActivity());
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 1);
    EXPECT_EQ(requests(failing), 2);
    EXPECT_EQ(library.state().simklActivities->tvWatching, QStringLiteral("s2"));
    // The five are Alien, Cats, Dark, Fargo and Lost. Old Drop has been replaced now that every
    // list could be read.
    EXPECT_EQ(statusTitlesOf(library.state().trackerStatuses, QStringLiteral("simkl")).size(), 5);
}

// Every kind of read fails once, the playbacks included. The paths contain slashes and could not
// serve as test names, so GoogleTest numbers the cases from 0 to 5.
INSTANTIATE_TEST_SUITE_P(Reads, SimklFailedRead,
                         ::testing::Values("/sync/all-items/shows/watching",
                                           "/sync/all-items/movies/plantowatch",
                                           "/sync/all-items/movies/dropped",
                                           "/sync/all-items/shows/completed", "/sync/all-items/anime/hold",
                                           "/sync/playback"));

// The counterpart to a failed read: an empty list that arrives properly is an answer, and it
// removes the titles held before. No lists are served here, so the fake server's own empty answers
// are used.
TEST_F(LibraryTrackersTest, AWellFormedEmptyAnswerEmptiesTheShelf) {
    LibraryProvider &library = makeTrackerLibrary();
    seedPreviousSync(library);
    simkl.setActivities(simklActivitiesAnswer("s2"));
    // Makes sure there is something to remove; with an empty shelf at the start the checks below
    // would pass without proving anything.
    ASSERT_EQ(library.state().simklWatching.size(), 1u);

    runTask(library.trackers().simkl().syncActivity());

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 1);
    EXPECT_TRUE(library.state().simklWatching.empty());
    EXPECT_TRUE(runTask(storeFor().loadSimklWatching()).empty());
    EXPECT_EQ(linesContaining(QStringLiteral("shelf source=simkl watching=0 changed=true")), 1);
}

// Goes through the reasons to skip one at a time, moving the clock between them so that the reason
// under test is the one that applies. `syncActivity` is the entry that applies the rate limit,
// while `runBody` is the work behind it.
TEST_F(LibraryTrackersTest, SkipsWhileInFlightInTheBackgroundAndWithinTheRateLimit) {
    LibraryProvider &library = makeTrackerLibrary();
    simkl.setActivities(simklActivitiesAnswer("s1"));
    LibraryTrackerSimkl &sync = library.trackers().simkl();

    // A body that starts while one runs writes the in-flight line; the running one goes on.
    bool firstDone = false;
    // The sync and the flag are passed as parameters because the lambda object is gone once this
    // statement ends; captures would dangle when the coroutine resumes. A QCoro task starts at
    // once, so the body has already run to its first wait when the next line asks whether it is in
    // flight.
    auto first = [](LibraryTrackerSimkl &s, bool &done) -> QCoro::Task<> {
        co_await s.runBody(false);
        done = true;
    }(sync, firstDone);
    ASSERT_TRUE(library.trackers().frame().inFlight(QStringLiteral("simkl")));
    EXPECT_EQ(runTask(sync.runBody(false)), TrackerSyncFrame::Outcome::skipped);
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip source=simkl reason=in-flight")), 1);
    ASSERT_TRUE(runUntil([&] { return firstDone; }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 1);

    // 14 minutes after that start an unforced entry is rate-limited; at 15 it runs.
    advance(14 * 60 * 1000);
    // The limit is measured from the start of the first body even though that was called directly
    // and not through `syncActivity`. The request count stays at 1, so a limited entry does not
    // even ask for the activities. One more minute makes 15, and the second request goes out.
    runTask(sync.syncActivity());
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip source=simkl reason=rate-limit")), 1);
    EXPECT_EQ(requests(QStringLiteral("/sync/activities")), 1);
    advance(60 * 1000);
    runTask(sync.syncActivity());
    EXPECT_EQ(requests(QStringLiteral("/sync/activities")), 2);

    // Outside the foreground an unforced entry or body skips; a forced one runs.
    library.lifecycle().shell().appForeground = false;
    // Moving past the limit leaves the background as the only reason to skip. Entry and body each
    // write the line, hence the count of 2.
    advance(TrackerSyncFrame::kRateLimitMs);
    runTask(sync.syncActivity());
    EXPECT_EQ(runTask(sync.runBody(false)), TrackerSyncFrame::Outcome::skipped);
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip source=simkl reason=background")), 2);
    runTask(sync.syncActivity(true));
    EXPECT_EQ(requests(QStringLiteral("/sync/activities")), 3);
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=simkl force=true")), 1);
}

// `force` lifts the foreground check but not the need to be signed in. Both calls end before any
// request and before any log line that names the source.
TEST_F(LibraryTrackersTest, SignedOutNothingRunsAndNothingIsWritten) {
    LibraryProvider &library = makeTrackerLibrary();
    library.state().simklCredentials = SimklCredentials{};
    runTask(library.trackers().simkl().syncActivity(true));
    EXPECT_EQ(runTask(library.trackers().simkl().runBody(true)), TrackerSyncFrame::Outcome::skipped);
    EXPECT_EQ(simkl.server.requestCount(), 0);
    EXPECT_EQ(linesContaining(QStringLiteral("source=simkl")), 0);
}

// Shelves are compared entry by entry: another id, another progress or another length counts as a
// change.
TEST_F(LibraryTrackersTest, ShelfChangeComparesIdsAndProgressByPosition) {
    auto shelf = [](std::initializer_list<std::pair<const char *, double>> items) {
        std::vector<MediaItem> out;
        for (const auto &[id, progress] : items) {
            MediaItem m = item(QString::fromLatin1(id));
            m.progress = progress;
            out.push_back(m);
        }
        return out;
    };
    const std::vector<MediaItem> a = shelf({{"a", 0.1}, {"b", 0.2}});
    // NaN compares unequal to everything, so it has to count as a change. A test of the form
    // "difference greater than a tolerance" would be false for NaN and report an unchanged shelf.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<MediaItem> other;
        bool changed;
    };
    const std::vector<Case> cases{{shelf({{"a", 0.1}, {"b", 0.2}}), false},
                                  {shelf({{"a", 0.1}, {"b", 0.3}}), true},
                                  {shelf({{"a", 0.1}, {"c", 0.2}}), true},
                                  {shelf({{"a", 0.1}}), true},
                                  {shelf({{"a", 0.1}, {"b", nan}}), true}};
    EXPECT_FALSE(LibraryTrackers::shelfChanged(a, a));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(LibraryTrackers::shelfChanged(a, cases[i].other), cases[i].changed) << "case " << i;
}

// Compares addresses, not contents: an equal address means the index was reused, a different one
// that it was built again.
TEST_F(LibraryTrackersTest, TheSharedIndexIsReusedUntilItsPoolsChange) {
    LibraryProvider &library = makeTrackerLibrary();
    library.catalog = makeSharedList<MediaItem>({item(QStringLiteral("film"))});
    const auto first = runTask(library.trackers().ensureMatchIndex());
    EXPECT_EQ(library.trackers().syncPhase(), TrackerSyncPhase::indexing);
    EXPECT_EQ(runTask(library.trackers().ensureMatchIndex()).get(), first.get());
    // Handing the index out keeps it.
    EXPECT_EQ(runTask(library.trackers().ensureMatchIndex()).get(), first.get());
    // The history is one of the pools the index is built from, so replacing its list is enough to
    // make the index stale although the catalogue has not changed.
    library.historyList = makeSharedList<MediaItem>({item(QStringLiteral("watched"))});
    EXPECT_NE(runTask(library.trackers().ensureMatchIndex()).get(), first.get());
}

// Each new request restarts the delay and replaces the reason, so a burst costs a single relink.
TEST_F(LibraryTrackersTest, CatalogGrowthBurstGivesOneRelinkTwoSecondsAfterTheLast) {
    LibraryProvider &library = makeTrackerLibrary();
    const QString line = QStringLiteral("tracker-relink after catalog growth reason=");
    // Without placeholders nothing is scheduled.
    library.trackers().scheduleRelinkOnCatalogGrowth(QStringLiteral("vod-upsert:s"));
    advance(LibraryTrackers::kRelinkAfterGrowthMs);
    EXPECT_EQ(linesContaining(line), 0);

    library.state().simklWatching = {shellOf(QStringLiteral("Dark"), 1)};
    for (int i = 0; i < 10; ++i) {
        library.trackers().scheduleRelinkOnCatalogGrowth(QStringLiteral("vod-upsert:s%1").arg(i));
        advance(100);
    }
    // The loop already moved the clock 100 ms past the last request, so this brings the total to
    // one millisecond short of the delay: with 2000 ms, 100 + 1899 = 1999. The next step reaches
    // it exactly.
    advance(LibraryTrackers::kRelinkAfterGrowthMs - 101);
    EXPECT_EQ(linesContaining(line), 0);
    advance(1);
    EXPECT_EQ(linesContaining(line), 1);
    // Together with the single line above, this shows that the reason kept is the last of the ten,
    // s9, not the first.
    EXPECT_EQ(linesContaining(line + QStringLiteral("vod-upsert:s9")), 1);
}

// A request made through the VOD side ends in the same delayed relink, with its reason passed on
// unchanged, and needs a placeholder on the shelf in the same way.
TEST_F(LibraryTrackersTest, SourceSyncEndAndVodGrowthAskForTheRelink) {
    LibraryProvider &library = makeTrackerLibrary();
    library.state().simklWatching = {shellOf(QStringLiteral("Dark"), 1)};
    library.vod().requestTrackerRelink(QStringLiteral("vod-replace:s1"));
    advance(LibraryTrackers::kRelinkAfterGrowthMs);
    EXPECT_EQ(linesContaining(QStringLiteral("tracker-relink after catalog growth reason=vod-replace:s1")),
              1);
}

// Covers three outcomes in turn. An empty shelf returns before anything is queued, playback puts
// the work off and leaves the placeholder as it was, and with playback over the same call links
// the title and saves the shelf.
TEST_F(LibraryTrackersTest, WatchingRelinkSkipsEmptyDefersDuringPlaybackAndLinksNewTitles) {
    LibraryProvider &library = makeTrackerLibrary();
    runTask(library.trackers().simkl().relinkWatching());
    EXPECT_EQ(linesContaining(QStringLiteral("simkl-relink skip empty priority=low")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("simkl-relink queued")), 0);

    library.state().simklWatching = {shellOf(QStringLiteral("Dark"), 1)};
    library.playbackActive = true;
    runTask(library.trackers().simkl().relinkWatching());
    EXPECT_EQ(linesContaining(
                  QStringLiteral("simkl-relink deferred priority=low allowIdle=false shouldDefer=false")),
              1);
    EXPECT_TRUE(isSimklWatchingShell(library.state().simklWatching.front()));

    // The series is now in the catalogue under the same SIMKL id.
    library.playbackActive = false;
    MediaItem series = item(QStringLiteral("dark-series"), QStringLiteral("src"), MediaKind::series);
    series.title = QStringLiteral("Dark");
    // The placeholder was built with SIMKL id 1, so this id ties the two together.
    series.simklId = QStringLiteral("1");
    library.catalog = makeSharedList<MediaItem>({series});
    runTask(library.trackers().simkl().relinkWatching());
    EXPECT_EQ(linesContaining(QStringLiteral("simkl-relink done updated")), 1);
    ASSERT_EQ(library.state().simklWatching.size(), 1u);
    EXPECT_EQ(library.state().simklWatching.front().id, QStringLiteral("dark-series"));
    // The linked item has to reach the store as well; otherwise the next start would bring the
    // placeholder back.
    ASSERT_EQ(runTask(storeFor().loadSimklWatching()).size(), 1u);
    EXPECT_EQ(runTask(storeFor().loadSimklWatching()).front().id, QStringLiteral("dark-series"));
}

// Here the title sits only in the VOD database, not in the catalogue list, so the sync can link it
// only by asking the database's index.
TEST_F(LibraryTrackersTest, ASyncFindsWatchingPlaceholdersInTheVodDatabaseIndex) {
    LibraryProvider &library = makeTrackerLibrary();
    runTask(library.lifecycle().bootstrap());
    // The start-up leaves part of its work until after a pause. The clock is moved past it and
    // that work awaited, so that it cannot overlap with the sync under test.
    advance(LibraryLifecycle::kDeferredPauseMs);
    ASSERT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
    MediaItem series = item(QStringLiteral("vod-dark"), QStringLiteral("s1"), MediaKind::series);
    series.title = QStringLiteral("Dark");
    // The database is filled before it is switched on, so the series is already there when the
    // library begins to use it.
    runTask(library.vodDb().migrateFromMediaItems({series}));
    runTask(library.vod().enableVodDb(QStringLiteral("test")));
    library.state().simklCredentials = kSimklSignedIn; // the start-up loaded the signed-out store
    simkl.setActivities(simklActivitiesAnswer("s1"));
    serveLists();

    runTask(library.trackers().simkl().syncActivity(true));

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 1);
    ASSERT_EQ(library.state().simklWatching.size(), 1u);
    const MediaItem &linked = library.state().simklWatching.front();
    EXPECT_EQ(linked.id, QStringLiteral("vod-dark"));
    // The series was given no SIMKL id above, so this one comes from the placeholder: linking
    // keeps the catalogue item's own id and carries over the tracker's.
    EXPECT_EQ(linked.simklId, QStringLiteral("1"));
    EXPECT_FALSE(isTrackerListShell(linked));
    ASSERT_EQ(runTask(storeFor().loadSimklWatching()).size(), 1u);
    EXPECT_EQ(runTask(storeFor().loadSimklWatching()).front().id, QStringLiteral("vod-dark"));
}

TEST_F(LibraryTrackersTest, ThePostRevealWorkStartsTheSync) {
    LibraryProvider &library = makeTrackerLibrary();
    simkl.setActivities(simklActivitiesAnswer("s1"));
    // The signal gives the caller nothing to await, so the test waits for the line that ends the
    // sync. The sync it starts is unforced and therefore subject to the usual reasons to skip.
    emit library.postRevealWorkStarted(QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("sync end source=simkl in ")) == 1; }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=simkl force=false")), 1);
    EXPECT_EQ(requests(QStringLiteral("/sync/activities")), 1);
}

// Listeners are told through a posted task, not at once. When a second phase is set before that
// task runs, one notification is enough, and it must find the newer phase.
TEST_F(LibraryTrackersTest, APhaseReplacedBeforeItsNotificationNotifiesOnce) {
    LibraryProvider &library = makeTrackerLibrary();
    Spy changed(&library, &LibraryProvider::changed);
    library.trackers().setSyncPhase(TrackerSyncPhase::fetching);
    library.trackers().setSyncPhase(TrackerSyncPhase::matching);
    // Posted after both phase tasks, so it runs after them.
    bool marker = false;
    QTimer::singleShot(0, &library, [&marker] { marker = true; });
    // Waiting for the marker and not for the first signal matters: a wait that ended at the first
    // signal would miss a second one.
    ASSERT_TRUE(runUntil([&] { return marker; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(library.trackers().syncPhase(), TrackerSyncPhase::matching);
}

// Three combinations are checked: signed out but not wanted gives false, signed out and wanted
// gives true, signed in and wanted gives false.
TEST_F(LibraryTrackersTest, DeviceLinkIsNeededOnlyForAWantedTrackerThatIsSignedOut) {
    LibraryProvider &library = makeTrackerLibrary();
    library.state().simklCredentials = SimklCredentials{};
    EXPECT_FALSE(library.trackers().needsTrackerDeviceLink());
    // The settings come out as a value that is changed and set again as a whole, so the fields not
    // touched here keep what they had.
    MetadataSettings wants = library.metadataSettings().value();
    wants.wantSimklLink = true;
    library.metadataSettings().setValue(wants);
    EXPECT_TRUE(library.trackers().needsTrackerDeviceLink());
    library.state().simklCredentials = kSimklSignedIn;
    EXPECT_FALSE(library.trackers().needsTrackerDeviceLink());
}

// Placeholders linked through a custom catalogue's search.
class SimklRemoteLinkTest : public LibraryTrackersTest {
protected:
    // Without a TMDB id the key is left out altogether, so a hit can lack an id, which is
    // different from one that contradicts the placeholder's.
    static Json film(const char *id, const char *title, std::optional<int> tmdb = std::nullopt) {
        Json f{{"id", id},
               {"title", title},
               {"kind", "vod"},
               {"url", std::string("https://v.test/") + id + ".mp4"}};
        if (tmdb)
            f["tmdb_id"] = *tmdb;
        return f;
    }
    LibraryProvider &linkLibrary() {
        // The root lists no items of its own, so a title can come from the search alone. The
        // search answers with two films: Heat with TMDB id 100, and Other with no id.
        catalogue.setRoot(
            Json{{"version", 1}, {"capabilities", Json::array({"search"})}, {"items", Json::array()}});
        catalogue.setSearch(
            Json{{"items", Json::array({film("c-heat", "Heat", 100), film("c-other", "Other")})}});
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        library.state().simklCredentials = kSimklSignedIn;
        library.sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource cat = source(QStringLiteral("cat"));
        cat.type = IptvSourceType::custom;
        cat.playlistUrl = catalogue.rootUrl();
        // The capability is set on the source by hand because the test does not load the
        // catalogue's root first, where it would otherwise be announced.
        cat.catalogCapabilities = {QStringLiteral("search")};
        library.sources().setList(makeSharedList<IptvSource>({cat}));
        return library;
    }
    // Both ids derive from the one argument: 100 gives TMDB id 100 and SIMKL id "s100". Without it
    // the placeholder has neither, and only its title can match.
    static MediaItem planShell(const QString &title, std::optional<std::int64_t> tmdb) {
        SimklLibraryItem entry;
        entry.title = title;
        entry.isShow = false;
        entry.ids.tmdb = tmdb;
        entry.ids.simkl =
            tmdb ? std::optional<QString>(QStringLiteral("s") + QString::number(*tmdb)) : std::nullopt;
        return simklLibraryShell(entry, QStringLiteral("simkl-plantowatch"));
    }
    static QStringList shelfIdsOf(const std::vector<MediaItem> &shelf) {
        QStringList out;
        for (const MediaItem &m : shelf)
            out << m.id;
        return out;
    }

    FakeCatalogServer catalogue;
};

// Four placeholders meet the same hits. The first agrees with c-heat on id 100 and takes it. The
// second has the title but id 999, so it is refused. The third has no id and would fit by title,
// but c-heat is already taken. The fourth finds nothing. The three left over stay in their places.
TEST_F(SimklRemoteLinkTest, TakesOnlyHitsThatFitAndNeverOneTitleTwice) {
    LibraryProvider &library = linkLibrary();
    const MediaItem fits = planShell(QStringLiteral("Heat"), 100);
    const MediaItem contradicts = planShell(QStringLiteral("Heat"), 999);
    const MediaItem again = planShell(QStringLiteral("Heat"), std::nullopt);
    const MediaItem unknown = planShell(QStringLiteral("Unknown"), std::nullopt);
    ASSERT_TRUE(isSimklPlanShell(fits));
    library.state().simklPlanToWatch = {fits, contradicts, again, unknown};

    runTask(library.trackers().simkl().scheduleRemoteShellLink(library.state().simklPlanToWatch, true));

    const std::vector<MediaItem> &plan = library.state().simklPlanToWatch;
    EXPECT_EQ(shelfIdsOf(plan), (QStringList{QStringLiteral("c-heat"), contradicts.id, again.id, unknown.id}));
    // The replacement keeps the tag and the SIMKL id of the placeholder, neither of which the
    // catalogue's answer contains, so the item still belongs to this shelf.
    EXPECT_EQ(plan.front().tags.last(), QStringLiteral("simkl-plantowatch"));
    EXPECT_EQ(plan.front().simklId, QStringLiteral("s100"));
    EXPECT_EQ(shelfIdsOf(runTask(storeFor().loadSimklPlanToWatch())), shelfIdsOf(plan));
}

// The job must not write back the shelf it started from, or titles added in the meantime would be
// lost. It finds the placeholder again on the current shelf and replaces it there.
TEST_F(SimklRemoteLinkTest, ReplacementsLandOnTheShelfAsItIsWhenTheJobEnds) {
    LibraryProvider &library = linkLibrary();
    const MediaItem shell = planShell(QStringLiteral("Heat"), 100);
    library.state().simklPlanToWatch = {shell};
    // The task starts running here and is awaited only after the shelf has changed, which puts the
    // change in the middle of the search.
    QCoro::Task<> linking = library.trackers().simkl().scheduleRemoteShellLink({shell}, true);
    // A sync puts a new title before the placeholder while the search runs.
    MediaItem added = item(QStringLiteral("added"));
    library.state().simklPlanToWatch = {added, shell};
    runTask(std::move(linking));
    EXPECT_EQ(shelfIdsOf(library.state().simklPlanToWatch),
              (QStringList{QStringLiteral("added"), QStringLiteral("c-heat")}));
}

// With the source list empty there is nowhere to search, so no request goes out and the
// placeholder stays on the shelf for a later attempt.
TEST_F(SimklRemoteLinkTest, WithoutACatalogueNothingIsQueued) {
    LibraryProvider &library = linkLibrary();
    library.sources().setList(makeSharedList<IptvSource>());
    const MediaItem shell = planShell(QStringLiteral("Heat"), 100);
    library.state().simklPlanToWatch = {shell};
    runTask(library.trackers().simkl().scheduleRemoteShellLink({shell}, true));
    EXPECT_TRUE(catalogue.requestsTo(QStringLiteral("search")).isEmpty());
    EXPECT_EQ(shelfIdsOf(library.state().simklPlanToWatch), QStringList{shell.id});
}

// A tap looks through the local titles first, and the asynchronous form can go on to the
// catalogue's search. The placeholder here comes from Trakt, which shows that the lookup is not
// tied to SIMKL's own.
TEST_F(SimklRemoteLinkTest, TapsFindLocalTitlesByIdAndRefuseRemoteHitsThatDoNotFit) {
    LibraryProvider &library = linkLibrary();
    TraktIdHit hit;
    hit.title = QStringLiteral("Heat");
    hit.tmdbId = 100;
    const MediaItem traktShell = traktWatchlistShell(hit);
    ASSERT_TRUE(isTrackerListShell(traktShell));
    MediaItem local = item(QStringLiteral("local-heat"));
    // The title differs from the placeholder's on purpose, so the match has to come from the
    // shared TMDB id.
    local.title = QStringLiteral("Heat (1995)");
    local.tmdbId = 100;
    library.catalog = makeSharedList<MediaItem>({local});
    EXPECT_EQ(library.trackers().simkl().resolveWatchingTap(traktShell)->id, QStringLiteral("local-heat"));
    // An item that is no placeholder comes back itself.
    EXPECT_EQ(library.trackers().simkl().resolveWatchingTap(local)->id, QStringLiteral("local-heat"));

    // A placeholder nothing matches locally; the remote hits neither share an id nor its title.
    const MediaItem lonely = planShell(QStringLiteral("Nowhere"), 555);
    EXPECT_FALSE(runTask(library.trackers().simkl().resolveWatchingTapAsync(lonely)));
    // The search did run, exactly once, so the empty result comes from refusing the hits and not
    // from skipping the remote step.
    EXPECT_EQ(catalogue.requestsTo(QStringLiteral("search")).size(), 1);
}

} // namespace
