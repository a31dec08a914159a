// The watchlist and the playlists: which titles count as one on My list,
// what a toggle adds and removes, and playlists that are saved before they
// are shown and put back when the save fails.
#include "library_fixture.h"

#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"

#include <QFile>
#include <QUuid>

using namespace kivo;
using namespace kivo::test;

namespace {

// The library is made only when a test calls lib(), so a test that needs its own options, such as
// the one with the blocked preferences, can leave it out.
class LibraryUserListsTest : public LibraryFixture {
protected:
    // Pending writes are flushed while the libraries and their stores still exist; the base
    // teardown therefore comes last. Disposed libraries are skipped.
    void TearDown() override {
        for (const auto &library : libraries)
            if (!library->isDisposed())
                runTask(library->persist().flushPendingWrites());
        LibraryFixture::TearDown();
    }
    // The first call makes the library with sources a and b, and later calls return the same one.
    // The counter is hooked up before the sources are set, so the tests that expect zero notes
    // also rely on setList() raising none.
    LibraryProvider &lib() {
        if (!m_lib) {
            m_lib = &makeLibrary();
            m_lib->onSyncableChange = [this](bool) { ++syncableNotes; };
            m_lib->sources().setList(
                makeSharedList<IptvSource>({source(QStringLiteral("a")), source(QStringLiteral("b"))}));
        }
        return *m_lib;
    }
    LibraryUserLists &lists() { return lib().history().lists(); }
    // A null list gives no ids, so a watchlist that was never filled compares equal to an empty
    // one.
    static QStringList ids(const SharedList<MediaItem> &list) {
        QStringList out;
        if (list)
            for (const MediaItem &m : *list)
                out.append(m.id);
        return out;
    }
    static QStringList ids(const std::vector<MediaItem> &list) {
        return ids(makeSharedList<MediaItem>(list));
    }
    // Copies share title and year and differ in id, source and perhaps TMDB id, so whatever groups
    // them has to work across sources.
    static MediaItem film(const QString &id, const QString &sourceId,
                          std::optional<qint64> tmdb = std::nullopt) {
        MediaItem m = item(id, sourceId);
        m.title = QStringLiteral("Arrival");
        m.year = 2016;
        m.tmdbId = tmdb;
        return m;
    }
    static MediaItem show() {
        MediaItem m = item(QStringLiteral("show"), QStringLiteral("a"), MediaKind::series);
        m.title = QStringLiteral("Dark");
        return m;
    }
    // The series id equals the id of show() and the source is the same, which ties the episode to
    // that series.
    static MediaItem episodeOfShow(const QString &id, qint64 number) {
        MediaItem m = item(id, QStringLiteral("a"));
        m.title = QStringLiteral("Episode %1").arg(number);
        m.seriesId = QStringLiteral("show");
        m.seasonNumber = 1;
        m.episodeNumber = number;
        return m;
    }
    // With no series id and a title that names no show, nothing here leads to a series.
    static MediaItem orphanEpisode() {
        MediaItem m = item(QStringLiteral("orphan"), QStringLiteral("a"));
        m.title = QStringLiteral("Episode 3");
        m.seasonNumber = 1;
        m.episodeNumber = 3;
        return m;
    }
    // Stored keys carry a prefix before the dot, so the key is matched by its ending.
    bool watchlistStored() {
        for (const QString &key : prefs->keys())
            if (key.endsWith(QLatin1String(".") + LibraryStore::kWatchlistKey))
                return true;
        return false;
    }

    // Borrowed from the fixture, and null until lib() is first called.
    LibraryProvider *m_lib = nullptr;
    int syncableNotes = 0;
};

// The steps share one watchlist, so each expected list builds on the one before: show, then
// arrival-a and heat put in front of it, then the film and the series taken out again, which
// leaves heat. Reordering steps changes every later expectation.
TEST_F(LibraryUserListsTest, ToggleAndMembershipFollowTheTitle) {
    const MediaItem arrivalA = film(QStringLiteral("arrival-a"), QStringLiteral("a"), 329865);
    const MediaItem arrivalB = film(QStringLiteral("arrival-b"), QStringLiteral("b"));
    MediaItem other = item(QStringLiteral("heat"), QStringLiteral("a"));
    other.title = QStringLiteral("Heat");
    const MediaItem e1 = episodeOfShow(QStringLiteral("e1"), 1);
    const MediaItem e2 = episodeOfShow(QStringLiteral("e2"), 2);
    const struct Step {
        MediaItem toggled;
        QStringList after;
        // Asked after the step: item and answer.
        std::vector<std::pair<MediaItem, bool>> members;
    } steps[] = {
        // An episode adds its series, which covers every episode.
        {e1, {"show"}, {{e2, true}, {show(), true}, {arrivalA, false}}},
        // Copies of one film share membership.
        {arrivalA, {"arrival-a", "show"}, {{arrivalB, true}, {other, false}}},
        {other, {"heat", "arrival-a", "show"}, {}},
        // Removing through the other copy takes both copies' entry.
        {arrivalB, {"heat", "show"}, {{arrivalA, false}, {other, true}}},
        // Toggling an episode again removes its series.
        {e2, {"heat"}, {{e1, false}, {show(), false}}},
    };
    lib().catalog = makeSharedList<MediaItem>({arrivalA, arrivalB, other, show(), e1, e2});
    // Two missing keys would compare equal, so the key must exist before the copies are compared.
    // Only arrivalA has a TMDB id, yet both must get the same key.
    ASSERT_TRUE(lib().vod().index().canonicalVodGroupKey(arrivalA));
    ASSERT_EQ(lib().vod().index().canonicalVodGroupKey(arrivalA),
              lib().vod().index().canonicalVodGroupKey(arrivalB));
    int step = 0;
    for (const Step &s : steps) {
        ++step;
        // The sync counter runs through the whole test, so its value is noted for each step; the
        // spy is new in each round and starts at zero.
        const int notes = syncableNotes;
        Spy changed(&lib(), &LibraryProvider::changed);
        runTask(lists().toggleWatchlist(s.toggled));
        EXPECT_EQ(ids(lib().watchlist), s.after) << step;
        // Reading through a separate store shows that the toggle saved the list and did not just
        // change it in memory.
        EXPECT_EQ(ids(runTask(storeFor().loadWatchlist())), s.after) << step;
        EXPECT_EQ(changed.count(), 1) << step;
        EXPECT_EQ(syncableNotes, notes + 1) << step;
        for (const auto &[member, expected] : s.members)
            EXPECT_EQ(lists().isInWatchlist(member), expected) << step << " " << member.id.toStdString();
    }
}

// The list is seeded with single episodes by assignment, because toggling an episode would put its
// series there instead.
TEST_F(LibraryUserListsTest, ASeriesCountsByItsEpisodesAndTakesThemWhenRemoved) {
    MediaItem byStream = show();
    byStream.id = QStringLiteral("xt-series-9");
    // The id xt-series-9 matches no episode. Only the stream id does, and only once its spaces are
    // trimmed to "show".
    byStream.streamId = QStringLiteral(" show ");
    const MediaItem arrival = film(QStringLiteral("arrival-a"), QStringLiteral("a"), 329865);
    lib().catalog = makeSharedList<MediaItem>({show(), arrival});
    lib().watchlist = makeSharedList<MediaItem>(
        {episodeOfShow(QStringLiteral("e1"), 1), arrival, episodeOfShow(QStringLiteral("e2"), 2)});
    EXPECT_TRUE(lists().isInWatchlist(show()));
    EXPECT_TRUE(lists().isInWatchlist(byStream)); // by its stream id
    // With e1 and e2 on the list the series counts as present, so the toggle removes: both
    // episodes go and the film between them stays.
    runTask(lists().toggleWatchlist(byStream));
    EXPECT_EQ(ids(lib().watchlist), QStringList{QStringLiteral("arrival-a")});
    // Added now, it leads the list.
    runTask(lists().toggleWatchlist(show()));
    EXPECT_EQ(ids(lib().watchlist), (QStringList{"show", "arrival-a"}));
}

TEST_F(LibraryUserListsTest, AnOrphanEpisodeWithABareTitleDoesNothing) {
    lib().catalog = makeSharedList<MediaItem>({orphanEpisode()});
    // If a series could be found, the toggle would have something to add and the checks below
    // would test another path.
    ASSERT_FALSE(lib().vod().shells().seriesShellForEpisode(orphanEpisode()));
    Spy changed(&lib(), &LibraryProvider::changed);
    runTask(lists().toggleWatchlist(orphanEpisode()));
    EXPECT_TRUE(ids(lib().watchlist).isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(syncableNotes, 0);
    // The key is looked for because an empty saved list would load just like one that was never
    // saved.
    EXPECT_FALSE(watchlistStored());
    EXPECT_FALSE(lists().isInWatchlist(orphanEpisode()));
}

TEST_F(LibraryUserListsTest, PlaylistsAreNamedSavedAndShownNewestFirst) {
    Spy changed(&lib(), &LibraryProvider::changed);
    // A name of spaces is empty after trimming and falls back to the default name.
    const LibraryPlaylist unnamed = runTask(lists().createPlaylist(QStringLiteral("   ")));
    EXPECT_EQ(unnamed.name, QStringLiteral("Playlist"));
    EXPECT_EQ(QUuid::fromString(unnamed.id).version(), QUuid::Random);
    // The test clock moves only by the explicit advances, so times can be compared exactly.
    EXPECT_EQ(unnamed.createdAt, DateTime::nowLocal(clock));
    EXPECT_EQ(unnamed.updatedAt, unnamed.createdAt);
    EXPECT_EQ(changed.count(), 1);
    clock.advanceMs(1000);
    const LibraryPlaylist weekend = runTask(lists().createPlaylist(QStringLiteral(" Weekend ")));
    EXPECT_EQ(weekend.name, QStringLiteral("Weekend"));
    EXPECT_NE(weekend.id, unnamed.id);
    ASSERT_EQ(lists().playlists().size(), 2u);
    EXPECT_EQ(lists().playlists().front().id, weekend.id);

    // An id already there stays once, with a fresh time.
    runTask(lists().addToPlaylist(weekend.id, QStringLiteral("m1")));
    clock.advanceMs(1000);
    runTask(lists().addToPlaylist(weekend.id, QStringLiteral("m2")));
    clock.advanceMs(1000);
    runTask(lists().addToPlaylist(weekend.id, QStringLiteral("m1")));
    // The reference points into the list and is read before the next change to it. Counted from
    // the first playlist, this one was created at 1000 ms and last updated at 3000 ms, when m1 was
    // added again without moving behind m2.
    const LibraryPlaylist &held = lists().playlists().front();
    EXPECT_EQ(held.mediaItemIds, (QStringList{"m1", "m2"}));
    EXPECT_EQ(held.createdAt, weekend.createdAt);
    EXPECT_EQ(held.updatedAt, DateTime::nowLocal(clock));
    EXPECT_TRUE(lists().playlists().back().mediaItemIds.isEmpty());

    // An unknown playlist changes nothing but still saves and notifies.
    const int before = changed.count();
    runTask(lists().addToPlaylist(QStringLiteral("nope"), QStringLiteral("m3")));
    EXPECT_EQ(changed.count(), before + 1);
    runTask(lists().removePlaylist(unnamed.id));
    ASSERT_EQ(lists().playlists().size(), 1u);

    const std::vector<LibraryPlaylist> stored = runTask(storeFor().loadPlaylists());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, weekend.id);
    EXPECT_EQ(stored.front().mediaItemIds, (QStringList{"m1", "m2"}));
    // Playlists are not synced.
    EXPECT_EQ(syncableNotes, 0);
}

TEST_F(LibraryUserListsTest, AFailedSaveOfThePlaylistsPutsThemBack) {
    // A plain file takes the place of the directory in the preferences path, so nothing can be
    // written below it. Loading still works and starts empty.
    dir.write(QStringLiteral("blocker"), "x");
    PreferenceStore blocked(dir.filePath(QStringLiteral("blocker/preferences.json")));
    runTask(blocked.load());
    LibraryProviderOptions o = options();
    o.prefs = &blocked;
    LibraryProvider &library = makeLibraryWith(std::move(o));
    LibraryUserLists &failing = library.history().lists();
    LibraryPlaylist kept;
    kept.id = QStringLiteral("p1");
    kept.name = QStringLiteral("Kept");
    kept.mediaItemIds = {QStringLiteral("m1")};
    // Set directly in the state, since creating it through the lists would already fail to save.
    library.state().playlists = {kept};

    // Each failure has to restore the list before the next call. In the end New is gone, m2 was
    // not added and p1 is still there, and no listener heard of the passing changes.
    Spy changed(&library, &LibraryProvider::changed);
    EXPECT_THROW(runTask(failing.createPlaylist(QStringLiteral("New"))), UserFacingError);
    EXPECT_THROW(runTask(failing.addToPlaylist(QStringLiteral("p1"), QStringLiteral("m2"))), UserFacingError);
    EXPECT_THROW(runTask(failing.removePlaylist(QStringLiteral("p1"))), UserFacingError);
    ASSERT_EQ(failing.playlists().size(), 1u);
    EXPECT_EQ(failing.playlists().front().id, QStringLiteral("p1"));
    EXPECT_EQ(failing.playlists().front().mediaItemIds, QStringList{QStringLiteral("m1")});
    EXPECT_EQ(changed.count(), 0);

    // Writable again: the next change saves the list as it is.
    QFile::remove(dir.filePath(QStringLiteral("blocker")));
    runTask(failing.addToPlaylist(QStringLiteral("p1"), QStringLiteral("m2")));
    EXPECT_EQ(failing.playlists().front().mediaItemIds, (QStringList{"m1", "m2"}));
    EXPECT_EQ(changed.count(), 1);
    runTask(library.persist().flushPendingWrites());
    // The library points to the local store `blocked`, which dies when the test body ends, before
    // TearDown() runs. The library therefore has to be flushed and dropped here; it is the last in
    // the list because this test makes no other.
    libraries.pop_back();
    settle();
}

} // namespace
