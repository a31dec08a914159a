/*
 * Runs the Trakt watchlist sync, its token refresh and the relinking of its shelf against a fake
 * server and a manual clock. A sync first reads the last activities, compares their stamps with
 * the stored ones and then reads just the lists whose stamp moved, unless it is forced. The tests
 * serve canned lists, run the sync and check how often each path was asked for, what the state and
 * the store hold and what was logged. Most start from seedPreviousSync, whose stamps "s1" are the
 * base that later stamps are measured against. The failure tests expect shelf, statuses and stamps
 * to change together or not at all.
 */
#include "library_fixture.h"

#include "models/metadata_settings.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/settings/profile_metadata_settings.h"
#include "providers/library/trackers/library_tracker_trakt.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/trakt/trakt_client.h"
#include "services/trakt/trakt_match.h"
#include "support/fake_trakt_server.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// Used both to set the answers and to count the requests, so the two always name the same path.
const QString kActivities = QStringLiteral("/sync/last_activities");
const QString kMovies = QStringLiteral("/sync/watchlist/movies");
const QString kShows = QStringLiteral("/sync/watchlist/shows");
const QString kDropped = QStringLiteral("/users/hidden/dropped");
const QString kPlayback = QStringLiteral("/sync/playback");

// The expiry time is left unset. Tests of the refresh pass another token and set a time in the
// past themselves.
TraktCredentials signedIn(const char *token = FakeTraktServer::kToken) {
    TraktCredentials c;
    c.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
    c.clientSecret = QStringLiteral("trakt-secret");
    c.accessToken = QString::fromLatin1(token);
    c.refreshToken = QStringLiteral("refresh-1");
    return c;
}

// Trakt's last activities with the watchlist, paused and hidden stamps.
Json activities(const char *watchlisted, const char *paused, const char *hidden) {
    // One watchlist stamp serves films, shows and episodes alike, so the watchlist moves as a
    // whole. The overall stamp stays the same in all tests, so a sync has to find a change in the
    // single stamps.
    return Json{{"all", "2026-01-01T00:00:00.000Z"},
                {"movies", {{"watchlisted_at", watchlisted}, {"paused_at", paused}, {"hidden_at", hidden}}},
                {"shows", {{"watchlisted_at", watchlisted}, {"hidden_at", hidden}}},
                {"episodes", {{"watchlisted_at", watchlisted}, {"paused_at", paused}}}};
}

// The TMDB number is what a local item can share with the title, as Heat does with 949.
Json titleOf(const char *title, int year, int trakt, int tmdb) {
    return Json{{"title", title}, {"year", year}, {"ids", {{"trakt", trakt}, {"tmdb", tmdb}}}};
}

TrackerStatusEntry statusOf(const char *source, const char *title, TrackerStatusKind kind, int tmdb) {
    TrackerStatusEntry e;
    e.source = QString::fromLatin1(source);
    e.title = QString::fromLatin1(title);
    e.status = kind;
    e.tmdbId = tmdb;
    return e;
}

// "source:title:status" of every entry, sorted.
QStringList statusesOf(const std::vector<TrackerStatusEntry> &entries) {
    // Sorting makes the comparison independent of the order in which a sync merges the entries.
    QStringList out;
    for (const TrackerStatusEntry &e : entries)
        out << QStringLiteral("%1:%2:%3").arg(e.source, e.title, kTrackerStatusKindNames.name(e.status));
    out.sort();
    return out;
}

QStringList titlesOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out << item.title;
    out.sort();
    return out;
}

class TraktSyncTest : public LibraryFixture {
protected:
    LibraryProvider &makeTraktLibrary(TraktCredentials credentials = signedIn()) {
        LibraryProviderOptions o = options();
        const QString base = trakt.baseUrl();
        // The client gets the clock of the fixture, so a token's expiry is judged by the same time
        // the tests use to set it. The fixture outlives the library it builds, which keeps the
        // pointer valid.
        ManualClock *manual = &clock;
        o.clients.trakt = [base, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<TraktClient>(std::move(http), *manual, TraktEndpoints{base});
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        // The credentials go into the state only; a refresh is what later writes them to the
        // store.
        library.state().traktCredentials = std::move(credentials);
        return library;
    }

    // The lists Trakt serves: two watchlist titles, one dropped show, one paused film.
    void serveLists() {
        // The four lists hold different titles, so a title in a result tells which list was read:
        // Heat and Dark come from the watchlist, Lost from the dropped shows and Alien from the
        // paused playback.
        trakt.answer(kMovies, Json::array({Json{{"listed_at", "2026-01-02T00:00:00.000Z"},
                                                {"type", "movie"},
                                                {"movie", titleOf("Heat", 1995, 1, 949)}}}));
        trakt.answer(kShows, Json::array({Json{{"listed_at", "2026-01-03T00:00:00.000Z"},
                                               {"type", "show"},
                                               {"show", titleOf("Dark", 2017, 2, 70523)}}}));
        trakt.answer(kDropped, Json::array({Json{{"hidden_at", "2026-01-04T00:00:00.000Z"},
                                                 {"type", "show"},
                                                 {"show", titleOf("Lost", 2004, 3, 4607)}}}));
        trakt.answer(kPlayback, Json::array({Json{{"progress", 42.5},
                                                  {"paused_at", "2026-01-05T00:00:00.000Z"},
                                                  {"type", "movie"},
                                                  {"movie", titleOf("Alien", 1979, 4, 348)}}}));
    }

    // A previous sync at stamps "s1": one placeholder on the shelf, a dropped
    // and a paused Trakt status and a SIMKL one, all stored.
    void seedPreviousSync(LibraryProvider &library) {
        LibraryState &st = library.state();
        // The stamps are handled as text, so short marks such as "s1" and "s2" are enough to stand
        // for unchanged and changed.
        st.traktLastActivities = TraktLastActivities::fromApi(activities("s1", "s1", "s1"));
        TraktIdHit old;
        old.title = QStringLiteral("Old Film");
        // ARelinkReplacesPlaceholdersThatNowMatch adds a local film with this number and title.
        old.tmdbId = 11;
        st.traktWatchlist = {traktWatchlistShell(old)};
        // One entry for each kind of Trakt status, since dropped and paused titles follow
        // different merge rules, and one of another source that a Trakt sync must keep.
        st.trackerStatuses = {statusOf("trakt", "Old Drop", TrackerStatusKind::dropped, 21),
                              statusOf("trakt", "Old Play", TrackerStatusKind::watching, 22),
                              statusOf("simkl", "Simkl Drop", TrackerStatusKind::dropped, 23)};
        // The time of the last sync is not seeded, so a test can tell from it whether a sync has
        // succeeded.
        LibraryStore store = storeFor();
        runTask(store.saveTraktLastActivities(*st.traktLastActivities));
        runTask(store.saveTraktWatchlist(st.traktWatchlist));
        runTask(store.saveTrackerStatuses(st.trackerStatuses));
    }

    // Pending writes are flushed first, so the bytes show what is really kept. Comparing the whole
    // file catches a change to any stored preference, not just those a test thinks of.
    QByteArray storedPreferences() {
        runTask(prefs->flush());
        QFile file(dir.filePath(QStringLiteral("support/preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Without this wish for a Trakt link, needsTrackerDeviceLink would not have to answer true for
    // a lost sign-in.
    void wantTraktLink(LibraryProvider &library) {
        library.metadataSettings().setValue(
            library.metadataSettings().value().copyWith({.wantTraktLink = true}));
    }

    FakeTraktServer trakt;
};

TEST_F(TraktSyncTest, AFirstSyncReadsEverythingAndKeepsIt) {
    LibraryProvider &library = makeTraktLibrary();
    trakt.answer(kActivities, activities("w1", "p1", "h1"));
    serveLists();
    LibraryState &st = library.state();
    // Put into the state but not into the store. Finding it in the store later shows that the sync
    // saved the merged list and not only its own entries.
    st.trackerStatuses = {statusOf("simkl", "Simkl Drop", TrackerStatusKind::dropped, 23)};
    MediaItem heat = item(QStringLiteral("local-heat"), QStringLiteral("xt"));
    heat.title = QStringLiteral("Heat");
    heat.year = 1995;
    // Number, title and year agree with the Heat the server lists, so the shelf must take this
    // item instead of a placeholder.
    heat.tmdbId = 949;
    library.catalog = makeSharedList<MediaItem>({heat});

    runTask(library.trackers().trakt().syncWatchlist());

    // No stamps are stored yet, so all lists count as changed and each path is read once.
    for (const QString &path : {kActivities, kMovies, kShows, kDropped, kPlayback})
        EXPECT_EQ(trakt.count(path), 1) << path.toStdString();
    ASSERT_EQ(st.traktWatchlist.size(), 2u);
    EXPECT_EQ(titlesOf(st.traktWatchlist), (QStringList{QStringLiteral("Dark"), QStringLiteral("Heat")}));
    // Found by title, as the order on the shelf is not part of what is tested.
    const auto local = std::find_if(st.traktWatchlist.begin(), st.traktWatchlist.end(),
                                    [](const MediaItem &m) { return m.title == QLatin1String("Heat"); });
    EXPECT_EQ(local->id, QStringLiteral("local-heat"));
    // A paused film counts as being watched, and a hidden show as dropped.
    EXPECT_EQ(statusesOf(st.trackerStatuses),
              (QStringList{QStringLiteral("simkl:Simkl Drop:dropped"), QStringLiteral("trakt:Alien:watching"),
                           QStringLiteral("trakt:Lost:dropped")}));

    LibraryStore store = storeFor();
    EXPECT_EQ(titlesOf(runTask(store.loadTraktWatchlist())), titlesOf(st.traktWatchlist));
    EXPECT_EQ(statusesOf(runTask(store.loadTrackerStatuses())), statusesOf(st.trackerStatuses));
    const std::optional<TraktLastActivities> stamps = runTask(store.loadTraktLastActivities());
    ASSERT_TRUE(stamps);
    EXPECT_EQ(stamps->hiddenAt, QStringLiteral("h1"));
    EXPECT_TRUE(runTask(store.loadTraktLastSyncAt()));
    EXPECT_EQ(linesContaining(QStringLiteral("shelf source=trakt watchlist=2")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=trakt in ")), 1);
    // Nothing of the sync may be left showing once it has ended, neither its phase nor the mark
    // that it is running.
    EXPECT_FALSE(library.trackers().syncPhase());
    EXPECT_FALSE(library.trackers().frame().inFlight(QStringLiteral("trakt")));
}

// What a sync after one at stamps "s1" reads and what becomes of the
// statuses Trakt gave before.
struct TraktStampCase {
    // Becomes the last part of the test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *name;
    const char *watchlisted;
    const char *paused;
    const char *hidden;
    bool force;
    bool readsWatchlist;
    bool readsDropped;
    bool readsPlaybacks;
    // Holds the Trakt entries alone; the test adds the SIMKL one, which is the same in all cases.
    QStringList traktStatuses; // after the sync
};

class TraktStampChanges : public TraktSyncTest, public ::testing::WithParamInterface<TraktStampCase> {};

TEST_P(TraktStampChanges, ReadOnlyWhatMovedAndMergeIt) {
    const TraktStampCase &c = GetParam();
    LibraryProvider &library = makeTraktLibrary();
    seedPreviousSync(library);
    // The activities are set for each case, while the lists are always served. A list that is read
    // without need therefore shows up in the counts and not as an error.
    trakt.answer(kActivities, activities(c.watchlisted, c.paused, c.hidden));
    serveLists();

    runTask(library.trackers().trakt().syncWatchlist(c.force));

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=trakt in ")), 1);
    EXPECT_EQ(trakt.count(kActivities), 1);
    EXPECT_EQ(trakt.count(kMovies), c.readsWatchlist ? 1 : 0);
    EXPECT_EQ(trakt.count(kShows), c.readsWatchlist ? 1 : 0);
    EXPECT_EQ(trakt.count(kDropped), c.readsDropped ? 1 : 0);
    EXPECT_EQ(trakt.count(kPlayback), c.readsPlaybacks ? 1 : 0);
    const LibraryState &st = library.state();
    // Films and shows are read together or not at all. When they are not, the shelf of the
    // previous sync stays as it is.
    const QStringList shelf = c.readsWatchlist ? QStringList{QStringLiteral("Dark"), QStringLiteral("Heat")}
                                               : QStringList{QStringLiteral("Old Film")};
    EXPECT_EQ(titlesOf(st.traktWatchlist), shelf);
    QStringList expected = c.traktStatuses;
    expected << QStringLiteral("simkl:Simkl Drop:dropped");
    expected.sort();
    EXPECT_EQ(statusesOf(st.trackerStatuses), expected);
    LibraryStore store = storeFor();
    EXPECT_EQ(statusesOf(runTask(store.loadTrackerStatuses())), expected);
    const std::optional<TraktLastActivities> stamps = runTask(store.loadTraktLastActivities());
    ASSERT_TRUE(stamps);
    // The new stamps are stored even if nothing was read, and so is the time of the sync below.
    EXPECT_EQ(stamps->moviesWatchlistedAt, QString::fromLatin1(c.watchlisted));
    EXPECT_EQ(stamps->hiddenAt, QString::fromLatin1(c.hidden));
    EXPECT_TRUE(runTask(store.loadTraktLastSyncAt()));
}

// What seedPreviousSync leaves of Trakt; it stays unchanged when neither the dropped nor the
// playback list is read.
const QStringList kOldTrakt{QStringLiteral("trakt:Old Drop:dropped"),
                            QStringLiteral("trakt:Old Play:watching")};

// The merge depends on which lists were read. New playback alone adds Alien and keeps Old Play and
// Old Drop. A new dropped list alone replaces Old Drop with Lost and keeps Old Play. When both are
// read, as in the forced case, Old Drop and Old Play both disappear and only Alien and Lost
// remain.
INSTANTIATE_TEST_SUITE_P(
    Trakt, TraktStampChanges,
    ::testing::Values(
        TraktStampCase{"equal", "s1", "s1", "s1", false, false, false, false, kOldTrakt},
        TraktStampCase{"watchlistOnly", "s2", "s1", "s1", false, true, false, false, kOldTrakt},
        // The paused entries stay; the old dropped one is replaced.
        TraktStampCase{"droppedOnly",
                       "s1",
                       "s1",
                       "s2",
                       false,
                       false,
                       true,
                       false,
                       {QStringLiteral("trakt:Lost:dropped"), QStringLiteral("trakt:Old Play:watching")}},
        // Merged in without removing any.
        TraktStampCase{"playbackOnly",
                       "s1",
                       "s2",
                       "s1",
                       false,
                       false,
                       false,
                       true,
                       {QStringLiteral("trakt:Alien:watching"), QStringLiteral("trakt:Old Drop:dropped"),
                        QStringLiteral("trakt:Old Play:watching")}},
        TraktStampCase{"forced",
                       "s1",
                       "s1",
                       "s1",
                       true,
                       true,
                       true,
                       true,
                       {QStringLiteral("trakt:Alien:watching"), QStringLiteral("trakt:Lost:dropped")}}),
    [](const ::testing::TestParamInfo<TraktStampCase> &info) { return std::string(info.param.name); });

TEST_F(TraktSyncTest, EmptyInboundListsChangeNoStatus) {
    LibraryProvider &library = makeTraktLibrary();
    seedPreviousSync(library);
    // The watchlist stamp has not moved, so only the two empty lists are read.
    trakt.answer(kActivities, activities("s1", "s2", "s2"));
    trakt.answer(kDropped, Json::array());
    trakt.answer(kPlayback, Json::array());
    const std::vector<TrackerStatusEntry> before = library.state().trackerStatuses;

    runTask(library.trackers().trakt().syncWatchlist());

    EXPECT_EQ(trakt.count(kDropped), 1);
    EXPECT_EQ(trakt.count(kPlayback), 1);
    // An empty answer does not count as an order to remove: Old Drop and Old Play stay although
    // neither list names them.
    EXPECT_EQ(statusesOf(library.state().trackerStatuses), statusesOf(before));
    LibraryStore store = storeFor();
    EXPECT_EQ(statusesOf(runTask(store.loadTrackerStatuses())), statusesOf(before));
    // The stamp moves on although no status changed, so the empty list is not read again at the
    // next sync.
    EXPECT_EQ(runTask(store.loadTraktLastActivities())->hiddenAt, QStringLiteral("s2"));
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=trakt in ")), 1);
}

// One read answers with an error status: the sync fails and keeps nothing.
// A refused token cannot be refreshed here, so the account asks for a new
// sign-in.
struct TraktFailureCase {
    const char *name;
    QString path;
    // A 401 means that the token was refused and leads to a refresh; other errors leave the token
    // alone.
    int status;
};

class TraktReadFailures : public TraktSyncTest, public ::testing::WithParamInterface<TraktFailureCase> {};

TEST_P(TraktReadFailures, LeaveShelfStatusesAndStampsAsTheyWere) {
    const TraktFailureCase &c = GetParam();
    LibraryProvider &library = makeTraktLibrary();
    seedPreviousSync(library);
    // All stamps have moved, so each list is due to be read and the failing one is reached in each
    // case.
    trakt.answer(kActivities, activities("s2", "s2", "s2"));
    serveLists();
    // Has to follow serveLists, since it replaces the good answer set there for the same path. For
    // the activities it replaces the line above.
    trakt.answer(c.path, Json{{"error", "broken"}}, c.status);
    // The refresh is refused as well, so a 401 on a list cannot be mended by a retry.
    trakt.answerRefresh(QStringLiteral("refresh-1"), QString::fromLatin1(FakeTraktServer::kToken), 400);
    const QByteArray before = storedPreferences();
    const std::vector<MediaItem> shelf = library.state().traktWatchlist;
    const std::vector<TrackerStatusEntry> statuses = library.state().trackerStatuses;

    runTask(library.trackers().trakt().syncWatchlist());

    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=trakt failed in ")), 1);
    EXPECT_EQ(storedPreferences(), before);
    const LibraryState &st = library.state();
    EXPECT_EQ(titlesOf(st.traktWatchlist), titlesOf(shelf));
    EXPECT_EQ(statusesOf(st.trackerStatuses), statusesOf(statuses));
    // The old stamp must stay. Had "s2" been kept, the next sync would take the lists for known
    // and never read what failed here.
    EXPECT_EQ(st.traktLastActivities->hiddenAt, QStringLiteral("s1"));
    EXPECT_FALSE(st.traktLastSyncAt);
    EXPECT_FALSE(library.trackers().syncPhase());
    // Only a refused token calls for a refresh, and one try is enough. After that the account no
    // longer counts as signed in, whereas a server error leaves the sign-in standing.
    EXPECT_EQ(trakt.count(QStringLiteral("/oauth/token")), c.status == 401 ? 1 : 0);
    EXPECT_EQ(library.trackers().trakt().signedIn(), c.status != 401);
}

// Each of the five paths fails in at least one case. The others can all be read, so a sync that
// kept the part it had already read would be noticed.
INSTANTIATE_TEST_SUITE_P(Trakt, TraktReadFailures,
                         ::testing::Values(TraktFailureCase{"activities500", kActivities, 500},
                                           TraktFailureCase{"movies500", kMovies, 500},
                                           TraktFailureCase{"shows401", kShows, 401},
                                           TraktFailureCase{"dropped500", kDropped, 500},
                                           TraktFailureCase{"playback500", kPlayback, 500},
                                           TraktFailureCase{"playback401", kPlayback, 401}),
                         [](const ::testing::TestParamInfo<TraktFailureCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(TraktSyncTest, AnExpiredTokenIsRefreshedOnceAndKept) {
    TraktCredentials expired = signedIn("old-token");
    // One second in the past by the manual clock, so the client sees the expiry before it sends
    // anything.
    expired.expiresAt = DateTime::nowUtc(clock).addMs(-1000);
    LibraryProvider &library = makeTraktLibrary(expired);
    wantTraktLink(library);
    trakt.answer(kActivities, activities("w1", "p1", "h1"));
    serveLists();
    trakt.answerRefresh(QStringLiteral("refresh-1"));

    runTask(library.trackers().trakt().syncWatchlist());

    // Five reads follow, yet only one refresh: the later ones have to use the new token. The
    // refresh token can be used for just that one call, as the server answers with another.
    EXPECT_EQ(trakt.count(QStringLiteral("/oauth/token")), 1);
    // One request for each path also means that none was first sent with the old token and then
    // repeated.
    for (const QString &path : {kActivities, kMovies, kShows, kDropped, kPlayback})
        EXPECT_EQ(trakt.count(path), 1) << path.toStdString();
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=trakt in ")), 1);
    EXPECT_EQ(library.state().traktCredentials.accessToken, QString::fromLatin1(FakeTraktServer::kToken));
    EXPECT_EQ(library.state().traktCredentials.refreshToken, QStringLiteral("refresh-next"));
    // The save may finish after the sync has ended, so the store is asked again until the new
    // token is there.
    EXPECT_TRUE(runUntil([&] {
        return runTask(storeFor().loadTrakt()).accessToken == QString::fromLatin1(FakeTraktServer::kToken);
    }));
    EXPECT_TRUE(library.trackers().trakt().signedIn());
    EXPECT_FALSE(library.trackers().needsTrackerDeviceLink());
}

TEST_F(TraktSyncTest, ARefreshByAnotherReadOfTheLibraryIsKeptToo) {
    TraktCredentials expired = signedIn("old-token");
    expired.expiresAt = DateTime::nowUtc(clock).addMs(-1000);
    LibraryProvider &library = makeTraktLibrary(expired);
    trakt.answer(kMovies, Json::array());
    trakt.answerRefresh(QStringLiteral("refresh-1"));

    // Calls the client directly and hands it the credentials, with no sync involved. The new
    // tokens must still reach the state and the store, or the next read would use a refresh token
    // that has been replaced.
    runTask(library.network().trakt()->getWatchlistMovies(expired));

    EXPECT_EQ(trakt.count(QStringLiteral("/oauth/token")), 1);
    EXPECT_EQ(library.state().traktCredentials.accessToken, QString::fromLatin1(FakeTraktServer::kToken));
    EXPECT_TRUE(runUntil(
        [&] { return runTask(storeFor().loadTrakt()).refreshToken == QStringLiteral("refresh-next"); }));
}

TEST_F(TraktSyncTest, AFailedRefreshAsksForANewSignInInsteadOfSyncing) {
    TraktCredentials expired = signedIn("old-token");
    expired.expiresAt = DateTime::nowUtc(clock).addMs(-1000);
    LibraryProvider &library = makeTraktLibrary(expired);
    // Needed for the checks of needsTrackerDeviceLink below, which are about a link the user wants
    // and has lost.
    wantTraktLink(library);
    seedPreviousSync(library);
    trakt.answer(kActivities, activities("w1", "p1", "h1"));
    serveLists();
    trakt.answerRefresh(QStringLiteral("refresh-1"), QString::fromLatin1(FakeTraktServer::kToken), 401);
    // An expired token alone does not ask for a new sign-in, since a refresh may still succeed.
    EXPECT_FALSE(library.trackers().needsTrackerDeviceLink());
    // Read after the link setting and the seeding, because both can write preferences.
    const QByteArray before = storedPreferences();

    runTask(library.trackers().trakt().syncWatchlist());

    EXPECT_EQ(trakt.count(QStringLiteral("/oauth/token")), 1);
    // The refresh fails before the first read, so not even the activities are asked for.
    EXPECT_EQ(trakt.count(kActivities), 0);
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=trakt failed in ")), 1);
    EXPECT_EQ(storedPreferences(), before);
    EXPECT_FALSE(library.trackers().trakt().signedIn());
    EXPECT_TRUE(library.trackers().needsTrackerDeviceLink());

    // No sync runs on the dead token, even forced.
    trakt.server.clearRequests();
    runTask(library.trackers().trakt().syncWatchlist(true));
    EXPECT_EQ(trakt.total(), 0);
    // The one start line is from the first sync. The forced call stops before it writes one of its
    // own.
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=trakt")), 1);

    // A new sign-in counts again.
    library.state().traktCredentials = signedIn();
    EXPECT_TRUE(library.trackers().trakt().signedIn());
    EXPECT_FALSE(library.trackers().needsTrackerDeviceLink());
}

TEST_F(TraktSyncTest, ThePostRevealWorkSyncs) {
    LibraryProvider &library = makeTraktLibrary();
    trakt.answer(kActivities, activities("w1", "p1", "h1"));
    serveLists();
    emit library.postRevealWorkStarted(QStringLiteral("test"));
    // The clock is not moved here, so the Trakt sync must not wait for a timed pause of the
    // background queue.
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("sync end source=trakt in ")) == 1; }));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=trakt force=false")), 1);
    EXPECT_EQ(library.state().traktWatchlist.size(), 2u);
}

TEST_F(TraktSyncTest, ARelinkReplacesPlaceholdersThatNowMatch) {
    LibraryProvider &library = makeTraktLibrary();
    seedPreviousSync(library);
    // Nothing matches yet: the stored shelf stays.
    const QByteArray before = storedPreferences();
    // The catalogue has no match, so the relink has nothing to change and must not touch the
    // stored shelf.
    runTask(library.trackers().trakt().relinkWatchlist());
    EXPECT_EQ(storedPreferences(), before);

    MediaItem film = item(QStringLiteral("local-old"), QStringLiteral("xt"));
    film.title = QStringLiteral("Old Film");
    // The same number and title as the seeded placeholder, which makes the next relink find a
    // match.
    film.tmdbId = 11;
    library.catalog = makeSharedList<MediaItem>({film});
    // A low-priority relink while a video plays does nothing and is not queued again.
    library.playbackActive = true;
    runTask(library.trackers().trakt().relinkWatchlist(BackgroundPriority::low));
    // The prefix marks a placeholder, so the shelf was left alone although a match exists by now.
    EXPECT_EQ(library.state().traktWatchlist[0].id.left(6), QStringLiteral("trakt:"));
    EXPECT_EQ(library.backgroundQueue().pendingCount(), 0);
    EXPECT_EQ(storedPreferences(), before);

    library.playbackActive = false;
    // The skipped relink was not put off for later, so only a new call makes the change.
    runTask(library.trackers().trakt().relinkWatchlist());

    ASSERT_EQ(library.state().traktWatchlist.size(), 1u);
    EXPECT_EQ(library.state().traktWatchlist[0].id, QStringLiteral("local-old"));
    EXPECT_EQ(runTask(storeFor().loadTraktWatchlist())[0].id, QStringLiteral("local-old"));
    // Relinking works on the stored shelf and the catalogue alone and sends nothing to Trakt.
    EXPECT_EQ(trakt.total(), 0);
}

} // namespace
