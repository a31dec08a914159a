/*
 * Checks how the home screen's last painted shelves are kept as a snapshot, written to a file and
 * shown again at the next start. A paint is capped and compared with the one before, and a write
 * follows only when the kept content changed. On start the snapshot fills the rows until the real
 * history and sources are read, and then visibility and history take over. A content stamp and
 * several caches decide when shelves are built again. The tests count log lines to see writes, and
 * compare pointers to see whether a snapshot or cache was replaced.
 */
#include "library_fixture.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "services/parental/parental_lock_provider.h"

#include <QFile>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// Fixture for the snapshot tests, with a ready-made paint and two ways to observe the file.
class LibrarySnapshot : public LibraryFixture {
protected:
    QString snapshotFile() {
        return runTask(storeFor().profileFilePath(LibraryStore::kHomeShelfSnapshotFile));
    }
    // Counts writes by their log line, because rewriting a file with the same content would not
    // show in the file itself.
    int saves() const { return linesContaining(QStringLiteral("home snapshot saved")); }
    // Each call builds new lists with the same content, so two paints are equal by value without
    // sharing data.
    static LibraryHomeSnapshot::HomeShelfPaint paint(int movies = 3) {
        LibraryHomeSnapshot::HomeShelfPaint p;
        p.movies = items(QStringLiteral("m"), movies, QStringLiteral("s1"));
        p.continueWatching = items(QStringLiteral("c"), 2, QStringLiteral("s1"));
        return p;
    }
};

// A repeated paint must cost nothing: the held snapshot stays the same object and no second write
// is queued.
TEST_F(LibrarySnapshot, IdenticalPaintsBuildOneSnapshotAndOneWrite) {
    LibraryProvider &library = makeLibrary();
    int hydrated = 0;
    // Replaces the hook that takes the items to hydrate, so the test can count what is handed
    // over.
    library.home().enqueueHomeFamilyHydrate = [&](const QList<MediaItem> &items) {
        hydrated += int(items.size());
    };
    library.home().noteHomeShelfPaint(paint());
    const auto first = library.home().heldHomeShelfSnapshot();
    library.home().noteHomeShelfPaint(paint());
    // Compares pointers, not contents: an equal but rebuilt snapshot would fail here.
    EXPECT_EQ(library.home().heldHomeShelfSnapshot(), first);
    EXPECT_EQ(hydrated, 6); // handed over on every paint
    // The write comes some time after the paint, hence the wait. Settling afterwards gives a
    // second write the chance to appear before the count is checked again.
    ASSERT_TRUE(runUntil([&] { return saves() == 1; }));
    settle();
    EXPECT_EQ(saves(), 1);
    EXPECT_TRUE(QFile::exists(snapshotFile()));
}

// Two comparisons are at work: one on the whole paint, which decides whether a new snapshot is
// built, and one on the kept content, which decides whether the file is written.
TEST_F(LibrarySnapshot, ShelvesAreCappedAndOnlyAContentChangeRewritesTheFile) {
    LibraryProvider &library = makeLibrary();
    LibraryHomeSnapshot::HomeShelfPaint p = paint(30);
    p.recentLive = items(QStringLiteral("live"), 20, QStringLiteral("s1"), MediaKind::live);
    library.home().noteHomeShelfPaint(p);
    const auto held = library.home().heldHomeShelfSnapshot();
    ASSERT_TRUE(held);
    // 30 films are cut to 18 and 20 channels to 12, each shelf with its own cap.
    EXPECT_EQ(held->movies->size(), 18);
    EXPECT_EQ(held->recentLive->size(), 12);
    ASSERT_TRUE(runUntil([&] { return saves() == 1; }));

    // Items 19 to 24 reordered: a new paint, the same kept content.
    std::swap(p.movies[19], p.movies[22]);
    library.home().noteHomeShelfPaint(p);
    // Indexes 19 and 22 lie beyond the kept range of 0 to 17. The paint differs and gives a new
    // snapshot object, but what it holds is the same.
    EXPECT_NE(library.home().heldHomeShelfSnapshot(), held);
    // Flushing forces out a write that is still pending, so a count of 1 means that none was due.
    runTask(library.persist().flushPendingWrites());
    settle();
    EXPECT_EQ(saves(), 1);

    // A visible change is written.
    std::swap(p.movies[0], p.movies[1]);
    library.home().noteHomeShelfPaint(p);
    ASSERT_TRUE(runUntil([&] { return saves() == 2; }));
}

// An empty paint is a real state and not a reason to keep the old one: otherwise the next start
// would show shelves that are no longer there.
TEST_F(LibrarySnapshot, AnEmptyPaintClearsTheSnapshotAndDeletesTheFile) {
    LibraryProvider &library = makeLibrary();
    library.home().noteHomeShelfPaint(paint());
    ASSERT_TRUE(runUntil([&] { return saves() == 1; }));
    ASSERT_TRUE(QFile::exists(snapshotFile()));
    const int revision = library.home().homeShelfSnapshotRevision();
    library.home().noteHomeShelfPaint(LibraryHomeSnapshot::HomeShelfPaint{});
    EXPECT_FALSE(library.home().heldHomeShelfSnapshot());
    EXPECT_EQ(library.home().homeShelfSnapshotRevision(), revision + 1);
    // The file is deleted in the background, so its absence has to be waited for.
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(snapshotFile()); }));
}

// Until the sources are known the snapshot is shown in full, because an empty source list at
// start-up would otherwise hide everything.
TEST_F(LibrarySnapshot, VisibilityFollowsTheSourcesOnceTheyAreKnown) {
    LibraryProvider &library = makeLibrary();
    LibraryHomeSnapshot::HomeShelfPaint p;
    // Names a source that no longer exists but is a download, so it can be played without that
    // source and stays visible.
    MediaItem downloaded =
        item(QStringLiteral("dl-1"), QStringLiteral("gone"), MediaKind::local, MediaOrigin::download);
    p.movies = {item(QStringLiteral("m-gone"), QStringLiteral("gone")), downloaded,
                item(QStringLiteral("m-on"), QStringLiteral("on"))};
    p.recentLive = {item(QStringLiteral("l-off"), QStringLiteral("off"), MediaKind::live)};
    // The flag goes with the live shelf. Its one channel belongs to a disabled source, so the flag
    // must fall once that channel is gone.
    p.watchLive = true;
    library.home().noteHomeShelfPaint(p);
    // All three films are still there, including the one of the source that is never listed.
    ASSERT_EQ(library.home().homeShelfSnapshot()->movies->size(), 3);

    library.sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("on")), source(QStringLiteral("off"), false)}));
    // Visibility is applied from this point on. The list is set first, so that the sources are not
    // taken as known while the list is still the old one.
    library.sources().setSourcesKnown(true);
    library.home().pruneHomeShelfSnapshotToVisibleSources();
    const auto visible = library.home().homeShelfSnapshot();
    ASSERT_TRUE(visible);
    QStringList ids;
    for (const MediaItem &m : *visible->movies)
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{"dl-1", "m-on"}));
    EXPECT_TRUE(visible->recentLive->isEmpty());
    EXPECT_FALSE(visible->watchLive);
}

// Painting marks no other data as changed, so a flush that looked only for dirty lists would skip
// the snapshot.
TEST_F(LibrarySnapshot, AFlushWithNothingDirtyStillWritesAChangedSnapshot) {
    LibraryProvider &library = makeLibrary();
    library.home().noteHomeShelfPaint(paint());
    runTask(library.persist().flushPendingWrites());
    // Checked without waiting: the write must be finished when the flush task ends. The second
    // check, after settling, shows that the delayed write does not repeat it.
    EXPECT_EQ(saves(), 1);
    settle();
    EXPECT_EQ(saves(), 1);
}

} // namespace

namespace {

// The list pointer must not be null, as it is dereferenced at once.
QStringList idsOf(const SharedList<MediaItem> &list) {
    QStringList out;
    for (const MediaItem &m : *list)
        out << m.id;
    return out;
}

// The home shelves are built again when this stamp moves, so each input that changes what they
// show has to move it.
TEST_F(LibrarySnapshot, EachThingTheHomeShelvesShowMovesTheContentStamp) {
    LibraryProvider &library = makeLibrary();
    LibraryState &st = library.state();
    auto history = [](double firstProgress, double secondProgress) {
        std::vector<MediaItem> v = {item(QStringLiteral("h1")), item(QStringLiteral("h2")),
                                    item(QStringLiteral("h3"))};
        v[0].progress = firstProgress;
        v[1].progress = secondProgress;
        return makeSharedList<MediaItem>(std::move(v));
    };
    // With no SIMKL rows the partial stamp is exactly 0.
    EXPECT_EQ(library.home().simklWatchingShelfStamp(), 0u);
    // Declared ahead of the table because two of its entries refer to it.
    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});

    // The entries run in order and build on each other. The watch time and length changes copy the
    // history left by the entry before, the SIMKL progress edits the row added just above it, and
    // the lock's filter needs the lock to be attached. Changing the order can break an entry or
    // leave it without effect.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"history from empty", [&] { library.historyList = history(0.1, 0.1); }},
        {"first history progress", [&] { library.historyList = history(0.5, 0.1); }},
        {"second history progress", [&] { library.historyList = history(0.5, 0.7); }},
        {"first history watch time",
         [&] {
             // The shared list is copied, changed and put back as a new list, so the watch time is
             // the one difference from the step before.
             std::vector<MediaItem> v = *library.historyList;
             v[0].lastWatchedAt = DateTime::nowUtc(clock);
             library.historyList = makeSharedList<MediaItem>(std::move(v));
         }},
        {"history length",
         [&] {
             std::vector<MediaItem> v = *library.historyList;
             v.push_back(item(QStringLiteral("h4")));
             library.historyList = makeSharedList<MediaItem>(std::move(v));
         }},
        {"watchlist added",
         [&] { library.watchlist = makeSharedList<MediaItem>({item(QStringLiteral("w1"))}); }},
        {"watchlist swapped",
         [&] { library.watchlist = makeSharedList<MediaItem>({item(QStringLiteral("w2"))}); }},
        {"VOD previews", [&] { ++st.vodPreviewRevision; }},
        {"catalogue length",
         [&] { library.catalog = makeSharedList<MediaItem>({item(QStringLiteral("c"))}); }},
        {"local media length",
         [&] { library.localMedia = makeSharedList<MediaItem>({item(QStringLiteral("l"))}); }},
        {"sources",
         [&] { library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))})); }},
        {"source visibility", [&] { ++library.sourceVisibilityRevision; }},
        {"favourite channels", [&] { library.favoriteChannelIds = {QStringLiteral("f")}; }},
        {"recent channels", [&] { library.recentChannelIds = {QStringLiteral("r")}; }},
        {"cover orientation",
         [&] {
             library.displaySettings().setValue(library.displaySettings().value().copyWith(
                 {.moviesCoverOrientation = MoviesCoverOrientation::horizontal}));
         }},
        {"SIMKL watching", [&] { st.simklWatching = {item(QStringLiteral("k"))}; }},
        {"SIMKL progress", [&] { st.simklWatching.edit([](std::vector<MediaItem> &rows) { rows[0].progress = 0.4; }); }},
        {"discovery shelves", [&] { ++st.tmdbDiscoveryRevision; }},
        {"snapshot cleared",
         [&] {
             // Setting and clearing leaves no snapshot, as before. The stamp still moves, so it
             // does not depend on the snapshot's presence alone.
             library.home().noteHomeShelfPaint(paint());
             library.home().clearHomeShelfSnapshot();
         }},
        {"pinned channels",
         [&] {
             st.recentChannelItems = makeSharedList<MediaItem>({item(QStringLiteral("r"))});
             library.live().pins().rememberLivePinsFinger(true);
         }},
        {"a parental lock", [&] { library.parentalLock = &lock; }},
        {"the lock's filter", [&] { runTask(lock.load()); }},
    };
    for (const auto &[what, change] : changes) {
        // Taken anew before each change, so every entry is measured against the step before it and
        // not against the start.
        const std::uint64_t before = library.home().homeShelfContentStamp();
        change();
        EXPECT_NE(library.home().homeShelfContentStamp(), before) << what;
    }

    // Only the head of the history and list lengths are looked at.
    const std::uint64_t before = library.home().homeShelfContentStamp();
    std::vector<MediaItem> h = *library.historyList;
    // The third entry lies past the head. The table above moved the stamp with the progress of the
    // first and second.
    h[2].progress = 0.9;
    library.historyList = makeSharedList<MediaItem>(std::move(h));
    // Another item but still a length of one, so the stamp stays. The watchlist differs: swapping
    // its single item moved the stamp above.
    library.catalog = makeSharedList<MediaItem>({item(QStringLiteral("other"))});
    EXPECT_EQ(library.home().homeShelfContentStamp(), before);
    // Detached before the local lock goes out of scope, so the library is not left with a dangling
    // pointer.
    library.parentalLock = nullptr;
}

// The live shelf of the last session stands in for the recent channels until real pins are there.
// It fills an empty list and does not overwrite a filled one.
TEST_F(LibrarySnapshot, TheRestoredRecentLiveShelfSeedsTheRecentPinsOnlyWhileNoneArePinned) {
    HomeShelfSnapshot snapshot;
    snapshot.recentLive =
        HomeShelfSnapshot::makeShelf(items(QStringLiteral("live"), 3, QStringLiteral("s1"), MediaKind::live));
    // The snapshot is given at construction, so the pins are seeded before any bootstrap runs.
    LibraryProvider &library = makeLibrary(kProfileId, snapshot);
    const LibraryState &st = library.state();
    EXPECT_EQ(idsOf(st.recentChannelItems), (QStringList{"live0", "live1", "live2"}));
    EXPECT_TRUE(st.favoriteChannelItems->empty());
    EXPECT_TRUE(library.live().state().livePinsFinger);
    // Seeding sets the finger but does not count as a change of the pins, so the revision stays at
    // 0.
    EXPECT_EQ(library.live().pins().revision(), 0);

    // Pins already held stay as they are.
    HomeShelfSnapshot other;
    other.recentLive =
        HomeShelfSnapshot::makeShelf({item(QStringLiteral("elsewhere"), std::nullopt, MediaKind::live)});
    // The pins already hold live0 to live2 from the first snapshot, so the channel in this one is
    // ignored.
    library.home().applyHomeShelfSnapshot(other);
    EXPECT_EQ(idsOf(st.recentChannelItems), (QStringList{"live0", "live1", "live2"}));

    // A snapshot without recent channels seeds nothing.
    LibraryProvider &plain = makeLibrary(QStringLiteral("p2"), HomeShelfSnapshot{});
    // This snapshot has films but no channels, so the pins stay empty and the finger stays unset.
    plain.home().applyHomeShelfSnapshot([] {
        HomeShelfSnapshot s;
        s.movies = HomeShelfSnapshot::makeShelf(items(QStringLiteral("m"), 2));
        return s;
    }());
    EXPECT_TRUE(plain.state().recentChannelItems->empty());
    EXPECT_FALSE(plain.live().state().livePinsFinger);
}

// A reload drops caches because content changed, not because a file was named. With changed
// sources the live caches go as well as the shelf caches.
TEST_F(LibrarySnapshot, AReloadWithChangedContentDropsTheShelfCachesAndOneOfSourcesTheLiveCaches) {
    LibraryProvider &library = makeLibrary();
    LibraryState &st = library.state();
    LibraryLiveState &live = library.live().state();
    // Gives every cache a value, even if only an empty list, so that a dropped one is recognised
    // by being null. The hash of 7 is just a value other than the reset value of -1.
    auto fill = [&] {
        st.continueWatchingCache = makeSharedList<MediaItem>({item(QStringLiteral("cw"))});
        st.continueWatchingHash = 7;
        st.recommendationsCache = makeSharedList<MediaItem>();
        live.liveChannelsCache = makeSharedList<MediaItem>();
        live.liveGroupNamesCache = QStringList{QStringLiteral("News")};
        st.onNowCache = std::vector<LiveOnNowEntry>{};
    };
    fill();
    // The watchlist is named, but what the store holds is what the library already has, so the
    // caches stay.
    runTask(library.lifecycle().reloadAfterSync({QStringLiteral("watchlist")}));
    EXPECT_TRUE(st.continueWatchingCache); // nothing changed
    EXPECT_TRUE(live.liveChannelsCache);

    // Written to the store behind the library's back, as a sync would do. The library learns of it
    // through the reload.
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    runTask(library.lifecycle().reloadAfterSync({QStringLiteral("sources")}));
    EXPECT_FALSE(st.continueWatchingCache);
    // The hash is reset together with its cache, so the next build cannot mistake the old inputs
    // for current ones.
    EXPECT_EQ(st.continueWatchingHash, -1);
    EXPECT_FALSE(st.recommendationsCache);
    EXPECT_FALSE(live.liveChannelsCache);
    EXPECT_FALSE(live.liveGroupNamesCache);
    EXPECT_FALSE(st.onNowCache);
}

} // namespace

namespace {

// Fixture for the step from the restored snapshot to the real history, with items whose watch
// times are relative to the manual clock.
class LibraryHomeShelves : public LibraryFixture {
protected:
    static MediaItem watched(const QString &id, double progress, int hoursAgo, const ManualClock &clock,
                             MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, std::nullopt, kind, MediaOrigin::url);
        m.progress = progress;
        // The clock counts microseconds and an hour is 3,600,000,000 of them, which is more than
        // 32 bits hold, so the factor is a long long. Five hours ago is 18,000,000,000 less than
        // now.
        m.lastWatchedAt = DateTime::fromUsSinceEpoch(clock.nowUs() - hoursAgo * 3'600'000'000LL);
        return m;
    }
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
};

// Follows one row through three stages: the snapshot before the history is read, the history after
// the bootstrap, and a new history list later on.
TEST_F(LibraryHomeShelves, TheContinueRowShowsTheSnapshotUntilTheHistoryIsReadThenTheHistory) {
    HomeShelfSnapshot snapshot;
    QList<MediaItem> row;
    for (const char *id : {"c0", "c1", "c2"})
        row.append(watched(QString::fromLatin1(id), 0.5, 5, clock));
    snapshot.continueWatching = HomeShelfSnapshot::makeShelf(row);
    // Deliberately not the order that the history gives, so the switch from one to the other can
    // be seen.
    snapshot.typeOrder = {HomeContentType::series, HomeContentType::live, HomeContentType::movies};

    // Since the snapshot was painted: c0 was finished, c2 removed, a new film
    // was started and a channel watched.
    runTask(storeFor().saveHistory({watched("new", 0.3, 1, clock), watched("c1", 0.6, 2, clock),
                                    watched("c0", 0.99, 3, clock),
                                    watched("ch", 0.5, 4, clock, MediaKind::live)}));
    // The finished c0 is in the catalogue too, which makes it a candidate for the recommendations
    // and lets the test show that it is left out.
    runTask(storeFor().saveCatalog(
        {item("pick", std::nullopt, MediaKind::vod, MediaOrigin::url), watched("c0", 0.99, 3, clock)}));

    LibraryProvider &library = makeLibrary(kProfileId, snapshot);
    // Nothing has been read from the store yet, so the row is the snapshot's, including the
    // finished and the removed title.
    EXPECT_EQ(ids(library.home().continueWatchingRow()), (QStringList{"c0", "c1", "c2"}));
    EXPECT_EQ(library.home().homeTypeOrder(), snapshot.typeOrder);

    runTask(library.lifecycle().bootstrap());
    ASSERT_FALSE(library.isLoading);
    // Latest first: new (1 hour ago), c1 (2) and ch (4). c0 is left out at 0.99, and c2 is not in
    // the history.
    EXPECT_EQ(ids(library.home().continueWatchingList()), (QStringList{"new", "c1", "ch"}));
    // The finished c0 is gone from the row but still counts for the type order below. Each step
    // down the history weighs 0.9 times the one before: films at places 0, 1 and 2 make 2.71, the
    // channel at place 3 makes 0.729, and series have nothing and come last.
    EXPECT_EQ(ids(library.home().continueWatchingRow()), (QStringList{"new", "c1", "ch"}));
    // Films 1 + 0.9 + 0.81, live 0.729.
    EXPECT_EQ(
        library.home().homeTypeOrder(),
        (QList<HomeContentType>{HomeContentType::movies, HomeContentType::live, HomeContentType::series}));
    // The finished title is not recommended again (the catalogue loads in
    // the deferred phases, 48 ms after the history).
    advance(48);
    // The condition checks for null first, because the catalogue may not have been set yet while
    // the loop runs.
    ASSERT_TRUE(runUntil([&] { return library.catalog && !library.catalog->empty(); }));
    EXPECT_EQ(ids(library.home().recommendationsShelf()), QStringList{"pick"});

    // A new history list builds the row again.
    library.historyList = makeSharedList<MediaItem>({watched("c2", 0.4, 0, clock)});
    // The row is cached, so replacing the list has to come with a new revision.
    ++library.historyRevision;
    EXPECT_EQ(ids(library.home().continueWatchingRow()), QStringList{"c2"});
}

} // namespace
