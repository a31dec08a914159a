/*
 * Checks when the library's changed sections reach the store, and how the library takes in
 * sections that were changed in the store by others. Tests put data straight into the provider,
 * mark a section dirty with a normal or a soft schedule, and move the test clock to the edge of
 * the deadline. Results are read back through a separate store object, and a callback counter
 * shows how often a flush reported a syncable change. Writes finish asynchronously, so after the
 * clock has moved the tests poll for the outcome. The later tests go the other way, from store to
 * memory, and look at the signals that follow.
 */
#include "library_fixture.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"

#include <QDir>
#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryWriteBehind : public LibraryFixture {
protected:
    // Created on first use, so a test can prepare the store beforehand. The counting callback is
    // attached here once, ahead of any change made through this accessor.
    LibraryProvider &library() {
        if (!m_library) {
            m_library = &makeLibrary();
            m_library->onSyncableChange = [this](bool urgent) {
                ++syncableNotes;
                lastUrgent = urgent;
            };
        }
        return *m_library;
    }
    // Replaces the history with n entries, "h0" up to "h(n-1)", without scheduling a write; each
    // test picks the kind of schedule itself.
    void setHistory(int n) {
        library().historyList = makeSharedList<MediaItem>([n] {
            std::vector<MediaItem> v;
            for (int i = 0; i < n; ++i)
                v.push_back(item(QStringLiteral("h%1").arg(i)));
            return v;
        }());
        // The list is assigned directly, so the revision has to be raised by hand.
        ++library().historyRevision;
    }
    std::size_t storedHistory() { return runTask(storeFor().loadHistory()).size(); }

    int syncableNotes = 0;
    // Starts as true so that a later false must have come from the callback.
    bool lastUrgent = true;
    LibraryProvider *m_library = nullptr;
};

// The changes fall at 0, 400 and so on up to 3600 ms, and the loop leaves the clock at 4000.
// Adding 999 gives 4999, with nothing written, and one more millisecond reaches the deadline
// counted from the first change. A deadline that moved with each change would be at 8600.
TEST_F(LibraryWriteBehind, TenChangesWithinFourSecondsFlushOnceFiveSecondsAfterTheFirst) {
    for (int i = 1; i <= 10; ++i) {
        setHistory(i);
        library().persist().schedulePersist(PersistTarget::history);
        advance(400);
    }
    // 4 s after the first change
    EXPECT_EQ(syncableNotes, 0);
    advance(999);
    EXPECT_EQ(syncableNotes, 0);
    EXPECT_EQ(storedHistory(), 0u);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return syncableNotes == 1; }));
    EXPECT_FALSE(lastUrgent);
    // The single write carries the list as it stood at the flush, not as it was when the timer
    // started.
    EXPECT_EQ(storedHistory(), 10u);
    advance(60000);
    EXPECT_EQ(syncableNotes, 1);
    EXPECT_FALSE(library().persist().persistTimerActive());
}

TEST_F(LibraryWriteBehind, SoftChangesWaitFortyFiveSecondsUnlessANormalChangeComesFirst) {
    setHistory(1);
    library().persist().scheduleSoftPersist(PersistTarget::history);
    // One millisecond short of the 45 second soft deadline.
    advance(44999);
    EXPECT_EQ(syncableNotes, 0);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return syncableNotes == 1; }));

    // Soft, then normal 10 s later: one flush 5 s after the normal change
    // writes both, and the soft timer is cancelled by it.
    setHistory(2);
    library().persist().scheduleSoftPersist(PersistTarget::history);
    advance(10000);
    // A different section on purpose: the flush it triggers must take the softly scheduled history
    // along.
    library().persist().schedulePersist(PersistTarget::detailsCache);
    advance(5000);
    ASSERT_TRUE(runUntil([&] { return syncableNotes == 2; }));
    EXPECT_FALSE(library().persist().softPersistTimerActive());
    EXPECT_EQ(storedHistory(), 2u);
    // The soft deadline would have come 30 seconds after this flush, so a minute is enough to show
    // that it no longer fires.
    advance(60000);
    EXPECT_EQ(syncableNotes, 2);
}

TEST_F(LibraryWriteBehind, CatalogueIsNotWrittenWhilePlaybackRunsAndIsOwedAfterwards) {
    library().catalog = makeSharedList<MediaItem>(
        {item(QStringLiteral("film"), QStringLiteral("s1"), MediaKind::vod, MediaOrigin::iptvM3u)});
    // Has to be set before the flush is due, since it is the flush that holds the catalogue back.
    library().playbackActive = true;
    library().persist().schedulePersist(PersistTarget::catalog);
    library().persist().schedulePersist(PersistTarget::detailsCache);
    advance(5000);
    ASSERT_TRUE(runUntil([&] { return library().persist().catalogSaveDeferred(); }));
    // The held-back catalogue is tracked by its own flag and no longer counts as dirty.
    EXPECT_TRUE(library().persist().dirtyPersistTargets().empty());
    auto loadCatalog = [this] { return runTask(storeFor().loadCatalog({}, true)); };
    EXPECT_TRUE(loadCatalog().empty());
    // Details only: no syncable change.
    EXPECT_EQ(syncableNotes, 0);

    library().playbackActive = false;
    // With playback over, an explicit flush writes the owed catalogue although no section is
    // dirty.
    runTask(library().persist().flushPendingWrites());
    EXPECT_FALSE(library().persist().catalogSaveDeferred());
    ASSERT_EQ(loadCatalog().size(), 1u);
}

TEST_F(LibraryWriteBehind, CancellingTheOnlyDirtyLocalMediaStopsTheTimers) {
    library().persist().schedulePersist(PersistTarget::localMedia);
    library().persist().scheduleSoftPersist(PersistTarget::localMedia);
    library().persist().cancelPendingLocalMediaPersist();
    EXPECT_FALSE(library().persist().persistTimerActive());
    EXPECT_FALSE(library().persist().softPersistTimerActive());

    // With a second section dirty, cancelling the local media must leave the timer running for the
    // other one.
    library().persist().schedulePersist(PersistTarget::localMedia);
    library().persist().schedulePersist(PersistTarget::segmentCache);
    library().persist().cancelPendingLocalMediaPersist();
    EXPECT_TRUE(library().persist().persistTimerActive());
}

TEST_F(LibraryWriteBehind, LocalMediaChangedDuringItsWriteIsWrittenOnceMore) {
    LibraryProvider &lib = library();
    lib.localMedia = makeSharedList<MediaItem>({item(QStringLiteral("a"))});
    // The task starts with the one-entry list; the list is then replaced before the task has been
    // run to its end.
    auto task = lib.persist().persistLocalMediaNow(lib.localMedia);
    lib.localMedia = makeSharedList<MediaItem>({item(QStringLiteral("a")), item(QStringLiteral("b"))});
    // Together with the new list this marks the content as changed, and the same task is expected
    // to store both entries before it finishes.
    ++lib.localMediaRevision;
    runTask(std::move(task));
    EXPECT_EQ(runTask(storeFor().loadLocalMedia()).size(), 2u);
}

TEST_F(LibraryWriteBehind, DisposeFlushesWhatIsDirty) {
    setHistory(3);
    library().persist().schedulePersist(PersistTarget::history);
    library().dispose();
    // dispose() is not awaited, so the write is polled for.
    ASSERT_TRUE(runUntil([&] { return storedHistory() == 3u; }));
    EXPECT_FALSE(library().persist().persistTimerActive());
}

TEST_F(LibraryWriteBehind, GoingToTheBackgroundFlushes) {
    setHistory(2);
    library().persist().schedulePersist(PersistTarget::history);
    library().lifecycle().setAppForeground(false);
    ASSERT_TRUE(runUntil([&] { return storedHistory() == 2u; }));
    EXPECT_FALSE(library().persist().persistTimerActive());
}

// The preference file's folder is replaced by a plain file, so every
// preference write fails until it is removed again.
TEST_F(LibraryWriteBehind, AFailedSectionStaysDirtyAndIsRetriedWithBackOff) {
    const QString folder = dir.filePath(QStringLiteral("support"));
    setHistory(4);
    // The folder must be gone before a plain file can take its name.
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    library().persist().schedulePersist(PersistTarget::history);
    advance(5000);
    ASSERT_TRUE(runUntil([&] { return library().persist().persistRetryActive(); }));
    // A failed write keeps its section dirty, otherwise the retry would have nothing to write.
    EXPECT_EQ(library().persist().dirtyPersistTargets(),
              std::vector<PersistTarget>{PersistTarget::history});

    // The first retry fails too and backs off further.
    advance(5000);
    ASSERT_TRUE(runUntil([&] { return library().persist().persistRetryActive(); }));
    // The folder is back before the second retry is due. The first came 5 seconds after the
    // failure and the second waits 10, so at 9999 ms the section is still dirty and one
    // millisecond later the write goes through.
    QFile::remove(folder);
    QDir().mkpath(folder);
    advance(9999);
    EXPECT_EQ(library().persist().dirtyPersistTargets().size(), 1u);
    advance(1);
    ASSERT_TRUE(
        runUntil([&] { return library().persist().dirtyPersistTargets().empty() && !library().persist().persistRetryActive(); }));
    EXPECT_EQ(storedHistory(), 4u);
}

TEST_F(LibraryWriteBehind, ReloadReplacesTheListedSections) {
    LibraryStore store = storeFor();
    runTask(store.saveWatchlist({item(QStringLiteral("w1")), item(QStringLiteral("w2"))}));
    runTask(store.saveFavoriteChannelIds({QStringLiteral("c1")}));
    runTask(store.saveHistory({item(QStringLiteral("h1"))}));
    runTask(library().lifecycle().reloadSyncableSections(
        {QStringLiteral("watchlist"), QStringLiteral("favoriteChannels")}));
    EXPECT_EQ(library().watchlist->size(), 2u);
    EXPECT_EQ(library().favoriteChannelIds, QStringList{QStringLiteral("c1")});
    // History was stored too but not listed, so the memory copy stays empty.
    EXPECT_TRUE(library().historyList->empty());
    // An empty set stands for all sections, not for none.
    runTask(library().lifecycle().reloadSyncableSections({}));
    EXPECT_EQ(library().historyList->size(), 1u);
}

TEST_F(LibraryWriteBehind, ReloadAfterSyncWithUnchangedContentDoesNotNotify) {
    LibraryProvider &lib = library();
    runTask(storeFor().saveWatchlist({item(QStringLiteral("w1"))}));
    // Same content as stored but a separate list, so the comparison has to look at the entries.
    lib.watchlist = makeSharedList<MediaItem>({item(QStringLiteral("w1"))});
    Spy spy(&lib, &LibraryProvider::changed);
    Spy reloaded(&lib, &LibraryProvider::syncedSectionsReloaded);
    runTask(lib.lifecycle().reloadAfterSync({QStringLiteral("watchlist")}));
    // Gives a queued notification the chance to arrive before the count is taken as zero.
    settle();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(linesContaining(QStringLiteral("reloadAfterSync skip notify (content unchanged)")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sections=watchlist")), 1);
    // The reload signal is sent even when nothing changed; its arguments tell listeners what did.
    ASSERT_EQ(reloaded.count(), 1);
    EXPECT_FALSE(reloaded.at(0).at(3).toBool()); // channels untouched
    EXPECT_EQ(lib.network().networkRebuilds(), 0);
}

TEST_F(LibraryWriteBehind, ReloadAfterSyncOfEverythingDropsTheRemovedSourcesCatalogue) {
    LibraryProvider &lib = library();
    lib.sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("s1")), source(QStringLiteral("s2"))}));
    lib.catalog = makeSharedList<MediaItem>(
        {item(QStringLiteral("a"), QStringLiteral("s1"), MediaKind::vod, MediaOrigin::iptvM3u),
         item(QStringLiteral("b"), QStringLiteral("s2"), MediaKind::vod, MediaOrigin::iptvM3u),
         item(QStringLiteral("c"), std::nullopt, MediaKind::vod, MediaOrigin::iptvM3u)});
    // Only "s1" is left in the store, so "b" of source "s2" must go, while "c" has no source and
    // stays. That makes two entries.
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    Spy spy(&lib, &LibraryProvider::changed);
    Spy reloaded(&lib, &LibraryProvider::syncedSectionsReloaded);
    runTask(lib.lifecycle().reloadAfterSync({}));
    EXPECT_FALSE(lib.uiQuiet());
    EXPECT_EQ(lib.catalog->size(), 2u);
    // Checked before the wait below, whose loads journal lines of their own.
    EXPECT_EQ(linesContaining(QStringLiteral("contentChanged=true sections=all")), 1);
    // The shortened catalogue is written back after the reload has returned, hence the wait.
    EXPECT_TRUE(runUntil([&] { return runTask(storeFor().loadCatalog({}, true)).size() == 2u; }));
    EXPECT_EQ(lib.network().networkRebuilds(), 1);
    EXPECT_TRUE(lib.sources().sourcesKnown());
    // Exactly one change notification for the whole reload, however many sections it touched.
    ASSERT_TRUE(runUntil([&] { return spy.count() == 1; }));
    ASSERT_EQ(reloaded.count(), 1);
    EXPECT_TRUE(reloaded.at(0).at(2).toBool()); // source ids changed
}

} // namespace

namespace {

// Starts from three entries, one deletion mark and a pending write, so that clearing has to deal
// with all three.
TEST_F(LibraryWriteBehind, ClearingTheHistoryEmptiesItAndItsDeletionMarksAtOnce) {
    setHistory(3);
    library().state().historyTombstones.insert(QStringLiteral("gone"), DateTime::fromMsSinceEpoch(1'700'000'000'000));
    runTask(storeFor().saveHistoryDeleted(library().state().historyTombstones));
    library().persist().schedulePersist(PersistTarget::history);
    int notified = 0;
    QObject::connect(&library(), &LibraryProvider::changed, [&] { ++notified; });
    runTask(library().history().clearHistory());
    EXPECT_TRUE(library().historyList->empty());
    EXPECT_TRUE(library().state().historyTombstones.isEmpty());
    EXPECT_EQ(storedHistory(), 0u);
    EXPECT_TRUE(runTask(storeFor().loadHistoryDeleted()).isEmpty());
    // Clearing counts as one syncable change, reported without any move of the clock.
    EXPECT_EQ(syncableNotes, 1);
    EXPECT_GE(notified, 1);
    // The write that was waiting does not bring the entries back.
    advance(60000);
    EXPECT_EQ(storedHistory(), 0u);
}

} // namespace
