/*
 * Exercises the list of sources as a whole: ordering, enabling, renaming, removing, visibility
 * under the parental lock, and the answers derived from the list. Most tests set a list in memory,
 * run one change as a task, and compare the list, the shared library state and what the store
 * reads back. Removal gets the most attention, because it reaches into the catalogue, history,
 * caches, guide and stored choices and then runs the writes owed for them. Two kinds of failure
 * are provoked: a secure store that refuses writes, after which the old list must return, and a
 * blocked preference folder, after which the removal stands and its writes are tried again.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_removal.h"

#include "core/errors.h"
#include "models/iptv_category.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/vod/library_vod.h"
#include "services/database/database_error.h"
#include "services/parental/parental_lock_provider.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// A part that listens to removals: what it saw when asked, and two writes
// it owes, the second of which fails.
class RecordingRemovalListener final : public SourceRemovalListener {
public:
    // Only a reference is kept, so the sources must outlive their use by this listener.
    explicit RecordingRemovalListener(const LibrarySources &sources) : m_sources(sources) {}
    // Notes the source with its item ids as one line, such as "b=b1,b2,bv". The ids are sorted so
    // the line does not depend on the order they arrive in.
    SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) override {
        QStringList ids(removal.itemIds.begin(), removal.itemIds.end());
        ids.sort();
        seen << removal.sourceId + u'=' + ids.join(u',');
        // Asks the sources themselves during the call, which shows whether the list was already
        // changed when listeners are told.
        stillListed = m_sources.sourceById(removal.sourceId) != nullptr;
        // Nothing is written here. The returned function adds two writes to the list, and each
        // starts only when its own lambda is called.
        return [this](std::vector<SourceRemovalWrite> &writes) {
            writes.push_back({"probeStored", std::nullopt, [this] { return noteStored(); }});
            // The target given here is what must show up as dirty after the failure; the write
            // before it has none.
            writes.push_back({"probeFailing", PersistTarget::catalog, [] { return failToStore(); }});
        };
    }

    QStringList seen;
    // Starts as true, so false proves that the listener was called and found the source gone.
    bool stillListed = true;
    int stored = 0;

private:
    QCoro::Task<> noteStored() {
        ++stored;
        co_return;
    }
    // The `co_return` after the throw is never reached, but it makes this function a coroutine.
    // The error is therefore kept in the task and comes out when the write is awaited, not when it
    // is created.
    static QCoro::Task<> failToStore() {
        throw DatabaseError(QStringLiteral("disk full"));
        co_return;
    }

    const LibrarySources &m_sources;
};

// Gives a test one library with named sources, and helpers that reduce lists to strings so a
// mismatch is easy to read.
class LibrarySourcesManage : public LibraryFixture {
protected:
    // The library is made on the first call and the ids count only then; later calls return the
    // same one. The list is set in memory, so a test that needs it stored beforehand saves it
    // itself.
    LibraryProvider &library(const QStringList &ids = {}) {
        if (!m_library) {
            m_library = &makeLibrary();
            std::vector<IptvSource> list;
            for (const QString &id : ids)
                list.push_back(source(id));
            m_library->sources().setList(makeSharedList(std::move(list)));
        }
        return *m_library;
    }
    static QStringList idsOf(const SharedList<IptvSource> &list) {
        QStringList out;
        for (const IptvSource &s : *list)
            out << s.id;
        return out;
    }
    // The same for a plain vector, the form in which the visible sources are returned.
    static QStringList idsOf(const std::vector<IptvSource> &list) {
        QStringList out;
        for (const IptvSource &s : list)
            out << s.id;
        return out;
    }
    // Id, name, enabled flag, colour and address of each source, in order.
    static QStringList described(const SharedList<IptvSource> &list) {
        // Copies the values out, so a description taken before a change can be compared after the
        // list has been replaced.
        QStringList out;
        for (const IptvSource &s : *list)
            out << s.id + u'/' + s.name + u'/' + (s.enabled ? u'1' : u'0') + u'/' +
                       s.color.value_or(QString()) + u'/' + s.playlistUrl.value_or(QString());
        return out;
    }
    // Reads the list back through a store, in stored order, to tell a saved change from one made
    // only in memory.
    QStringList storedIds() {
        QStringList out;
        for (const IptvSource &s : runTask(storeFor().loadSources()))
            out << s.id;
        return out;
    }

    // Points into `libraries` without owning anything. A test that clears `libraries` must reset
    // this too, or `library()` would hand out a destroyed object.
    LibraryProvider *m_library = nullptr;
};

} // namespace

TEST_F(LibrarySourcesManage, ReorderPutsTheSourceAtTheFinalPosition) {
    struct Case {
        QStringList before;
        int from;
        int to;
        QStringList after;
    };
    // `to` is the index the source has afterwards. Moving 0 to 2 in a, b, c takes a out, leaving
    // b, c, and puts it back at index 2: b, c, a. With three sources the last valid index is 2, so
    // 3 is refused and not read as "the end".
    const Case cases[] = {
        {{"a", "b"}, 0, 1, {"b", "a"}}, // the first of two to the end
        {{"a", "b"}, 1, 0, {"b", "a"}},
        {{"a", "b", "c"}, 0, 2, {"b", "c", "a"}},
        {{"a", "b", "c"}, 2, 0, {"c", "a", "b"}},
        {{"a", "b", "c"}, 1, 2, {"a", "c", "b"}},
        {{"a", "b", "c"}, 1, 1, {"a", "b", "c"}}, // equal indices: nothing
        {{"a", "b", "c"}, 0, 3, {"a", "b", "c"}}, // outside the list: nothing
        {{"a", "b", "c"}, -1, 0, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        // A new library for each case; both lines are needed, because `library()` builds one only
        // while the pointer is null.
        libraries.clear();
        m_library = nullptr;
        LibraryProvider &lib = library(c.before);
        runTask(lib.sources().reorderSources(c.from, c.to));
        EXPECT_EQ(idsOf(lib.sources().list()), c.after) << c.from << "->" << c.to;
        // The store is looked at only where a change was due, since the starting list was never
        // saved here.
        if (c.after != c.before) {
            EXPECT_EQ(storedIds(), c.after);
        }
    }
}

TEST_F(LibrarySourcesManage, MovesOnePlaceWithinTheEdges) {
    LibraryProvider &lib = library({"a", "b", "c"});
    // Counts only the notices flagged as urgent.
    int urgent = 0;
    lib.onSyncableChange = [&](bool u) { urgent += u ? 1 : 0; };
    // Three calls with nothing to do: a is already first, c is already last, and the third source
    // does not exist. None may raise an urgent notice.
    runTask(lib.sources().moveSourceEarlier(QStringLiteral("a")));
    runTask(lib.sources().moveSourceLater(QStringLiteral("c")));
    runTask(lib.sources().moveSourceEarlier(QStringLiteral("missing")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(urgent, 0);
    // From a, b, c this gives b, a, c, and moving c earlier then gives b, c, a. Two real moves
    // make two urgent notices.
    runTask(lib.sources().moveSourceLater(QStringLiteral("a")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"b", "a", "c"}));
    runTask(lib.sources().moveSourceEarlier(QStringLiteral("c")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(storedIds(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(urgent, 2);
}

TEST_F(LibrarySourcesManage, EnablingAndRenamingChangeOnlyWhatDiffers) {
    LibraryProvider &lib = library({"a", "b"});
    Spy changed(&lib, &LibraryProvider::changed);
    // The counter must stand still for a call that changes nothing and rise by one for a real
    // change.
    const int visibility = lib.sourceVisibilityRevision;
    runTask(lib.sources().setSourceEnabled(QStringLiteral("b"), true)); // already on
    runTask(lib.sources().setSourceEnabled(QStringLiteral("missing"), false));
    EXPECT_EQ(lib.sourceVisibilityRevision, visibility);
    runTask(lib.sources().setSourceEnabled(QStringLiteral("b"), false));
    EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("b"))->enabled);
    EXPECT_EQ(lib.sourceVisibilityRevision, visibility + 1);
    EXPECT_FALSE(runTask(storeFor().loadSources()).at(1).enabled);

    const int labels = lib.sourceAppearanceRevision;
    // None of these is a new name: the first is blank, the second is the present name, and the
    // third equals it once trimmed.
    for (const QString &name : {QStringLiteral("   "), QStringLiteral("a"), QStringLiteral(" a ")})
        runTask(lib.sources().renameSource(QStringLiteral("a"), name));
    runTask(lib.sources().renameSource(QStringLiteral("missing"), QStringLiteral("Other")));
    EXPECT_EQ(lib.sourceAppearanceRevision, labels);
    // The stored name is the trimmed one.
    runTask(lib.sources().renameSource(QStringLiteral("a"), QStringLiteral("  Films  ")));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->name, u"Films");
    EXPECT_EQ(lib.sourceAppearanceRevision, labels + 1);
    EXPECT_EQ(runTask(storeFor().loadSources()).at(0).name, u"Films");
    // Change signals may arrive late, so pending work is finished first. Only a lower bound is
    // checked, which leaves room for further signals.
    settle();
    EXPECT_GE(changed.count(), 2);
}

TEST_F(LibrarySourcesManage, RemovingTakesWhatTheSourceBrought) {
    LibraryProvider &lib = library({"a", "b", "guide"});
    {
        // The list is shared, so it is copied, changed and set again as a whole instead of being
        // edited in place.
        std::vector<IptvSource> list(lib.sources().list()->begin(), lib.sources().list()->end());
        list[0].type = IptvSourceType::xtream; // a portal is left: only b's categories go
        // Source a takes its guide from b. Removing b must clear this link, or a would point to a
        // source that no longer exists.
        list[0].epgSourceId = QStringLiteral("b");
        list[1].password = QStringLiteral("secret");
        lib.sources().setList(makeSharedList(std::move(list)));
        // The save puts b's password into the store, so the removal has a secret to delete.
        runTask(storeFor().saveSources(
            QList<IptvSource>(lib.sources().list()->begin(), lib.sources().list()->end())));
    }
    // Makes sure the password really was stored; without this, the check that it is gone could
    // pass for the wrong reason.
    ASSERT_TRUE(runTask(storeFor().loadSources()).at(1).password.has_value());
    lib.catalog = makeSharedList(
        std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});
    // History holds only an item of b and must end empty, while the catalogue keeps a1.
    lib.historyList = makeSharedList(std::vector<MediaItem>{item("b2", QStringLiteral("b"))});
    IptvCategory keep;
    keep.id = QStringLiteral("ca");
    keep.name = QStringLiteral("A");
    keep.sourceId = QStringLiteral("a");
    IptvCategory drop = keep;
    drop.id = QStringLiteral("cb");
    drop.sourceId = QStringLiteral("b");
    lib.categories = makeSharedList(std::vector<IptvCategory>{keep, drop});
    // A favourite is kept as a bare id, which names no source. This item ties "live-b" to b, so
    // that id goes, while "live-a" has no such item and stays.
    MediaItem channel = item("live-b", QStringLiteral("b"), MediaKind::live);
    lib.state().favoriteChannelItems = makeSharedList(std::vector<MediaItem>{channel});
    lib.favoriteChannelIds = {QStringLiteral("live-b"), QStringLiteral("live-a")};

    runTask(lib.sources().removeSource(QStringLiteral("b")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"a", "guide"}));
    EXPECT_EQ(storedIds(), (QStringList{"a", "guide"}));
    EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("a"))->epgSourceId.has_value());
    ASSERT_EQ(lib.catalog->size(), 1u);
    EXPECT_EQ(lib.catalog->front().id, u"a1");
    EXPECT_TRUE(lib.historyList->empty());
    ASSERT_EQ(lib.categories->size(), 1u);
    EXPECT_EQ(lib.categories->front().id, u"ca");
    EXPECT_EQ(lib.favoriteChannelIds, QStringList{QStringLiteral("live-a")});
    // The stored secret went with it.
    EXPECT_FALSE(runTask(secure.read(storeFor().sourcePasswordKey(QStringLiteral("b")))).has_value());

    // An unknown id changes nothing.
    runTask(lib.sources().removeSource(QStringLiteral("b")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"a", "guide"}));
}

TEST_F(LibrarySourcesManage, TheLockedListHoldsOnlyVisibleSources) {
    // The preferences are loaded before the lock is built on them.
    runTask(prefs->load());
    ParentalLockProvider lock(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
    LibraryProvider &lib = library({"a", "b", "c"});
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()),
              (QStringList{"a", "b", "c"})); // no lock attached
    lib.parentalLock = &lock;
    // Until the lock has loaded nothing is known to be visible.
    EXPECT_TRUE(lib.sources().parentalVisibleSources().empty());
    runTask(lock.load());
    // Hiding a source has no effect yet. It takes a PIN and a locked session as well, which the
    // next steps add before b drops out of the list.
    runTask(lock.setHiddenSourceIds({QStringLiteral("b")}));
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()), (QStringList{"a", "b", "c"})); // no PIN
    runTask(lock.setPin(QStringLiteral("1357")));
    lock.lockSession();
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()), (QStringList{"a", "c"}));
    // Unlocking with the right PIN brings b back at its old place, so hiding never altered the
    // list itself.
    ASSERT_TRUE(runTask(lock.unlock(QStringLiteral("1357"))));
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()), (QStringList{"a", "b", "c"}));
}

TEST_F(LibrarySourcesManage, PausingIdleWorkJournalsTheReason) {
    LibraryProvider &lib = library({"a"});
    const int generation = lib.lifecycle().idleGeneration();
    // Nothing was waiting, so the answer is 0, yet the generation still moves on and the journal
    // still gets its line with "dropped=0".
    EXPECT_EQ(lib.sources().idle().pauseOpportunisticIdle(), 0);
    EXPECT_EQ(lib.lifecycle().idleGeneration(), generation + 1);
    EXPECT_EQ(linesContaining(QStringLiteral("reason=sources-open dropped=0")), 1);
}

// The secure store refuses every write, so saving the list fails: the list
// shown before the change comes back and the failure reaches the caller.
TEST_F(LibrarySourcesManage, AChangeWhoseSaveFailsLeavesTheListAsStored) {
    // A readable local playlist, so that the edit passes its content check and fails only at the
    // save.
    const QString playlist = dir.filePath(QStringLiteral("edit.m3u"));
    {
        QFile f(playlist);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n#EXTINF:-1,One\nhttp://a.example/1.ts\n");
    }
    // A change to try, with a name for the failure messages.
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(LibrarySources &)> change;
    };
    // Each change must really differ from the starting list. One without effect, such as enabling
    // a source that is already on, would never reach the save and so would throw nothing.
    const Case cases[] = {
        {"reorder", [](LibrarySources &s) { return s.reorderSources(0, 2); }},
        {"move", [](LibrarySources &s) { return s.moveSourceLater(QStringLiteral("a")); }},
        {"enable", [](LibrarySources &s) { return s.setSourceEnabled(QStringLiteral("b"), false); }},
        {"rename",
         [](LibrarySources &s) { return s.renameSource(QStringLiteral("b"), QStringLiteral("New")); }},
        {"colour",
         [](LibrarySources &s) { return s.setSourceColor(QStringLiteral("b"), QStringLiteral("#112233")); }},
        {"edit",
         [playlist](LibrarySources &s) {
             SourceDetailsUpdate details;
             details.playlistUrl = playlist;
             return s.updateSourceDetails(QStringLiteral("Edited"), QStringLiteral("b"), details);
         }},
    };
    for (const Case &c : cases) {
        libraries.clear();
        m_library = nullptr;
        // The order matters: writes must work while the starting list is saved, and are refused
        // only from just before the change.
        secure.setFailing(false);
        LibraryProvider &lib = library({"a", "b", "c"});
        runTask(storeFor().saveSources(
            QList<IptvSource>(lib.sources().list()->begin(), lib.sources().list()->end())));
        // Described by value, so the returned list is compared by its content, including name,
        // flag, colour and address.
        const QStringList before = described(lib.sources().list());
        secure.setFailing(true);
        EXPECT_THROW(runTask(c.change(lib.sources())), UserFacingError) << c.name;
        EXPECT_EQ(described(lib.sources().list()), before) << c.name;
        secure.setFailing(false);
        // The store still has the three sources in their first order, so memory and store agree
        // again.
        EXPECT_EQ(storedIds(), (QStringList{"a", "b", "c"})) << c.name;
        // The label looked up for an item must be back as well. After the failed rename it is "b"
        // again and not "New".
        EXPECT_EQ(lib.sources().streamUrls().sourceLabelFor(item("x", QStringLiteral("b"))), u"b") << c.name;
    }
    secure.setFailing(false);
}

TEST_F(LibrarySourcesManage, RemovingDropsTheCachesChoicesAndDerivedState) {
    LibraryProvider &lib = library({"a", "b"});
    {
        std::vector<IptvSource> list(lib.sources().list()->begin(), lib.sources().list()->end());
        // Both sources are portals, so removing b leaves one and removing a later leaves none.
        // Categories are treated differently in the two cases.
        list[0].type = IptvSourceType::xtream;
        list[1].type = IptvSourceType::xtream;
        lib.sources().setList(makeSharedList(std::move(list)));
    }
    LibraryState &st = lib.state();
    lib.catalog = makeSharedList(
        std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});
    // The items of b are spread over three places: b1 in the catalogue, b2 in the watchlist and bv
    // in the VOD cache. The removal has to gather ids from all of them to clean the caches filled
    // below.
    lib.watchlist = makeSharedList(std::vector<MediaItem>{item("b2", QStringLiteral("b"))});
    lib.vod().state().cache.insert(item("bv", QStringLiteral("b")));
    lib.vod().state().cache.insert(item("av", QStringLiteral("a")));
    // This item belongs to a, yet the list is expected empty afterwards: the category items are
    // dropped as a whole, not filtered by source.
    lib.vod().state().categoryItems = {item("cat", QStringLiteral("a"))};
    // Details and segments are stored under item ids alone. Of these four only a1 may survive, in
    // both caches.
    for (const char *id : {"a1", "b1", "b2", "bv"}) {
        MediaDetails details;
        details.id = QString::fromLatin1(id);
        st.detailsCache.append({QString::fromLatin1(id), details});
        st.segmentCache.append(
            {QString::fromLatin1(id), MediaSegmentBundle(QString::fromLatin1(id), std::nullopt)});
    }
    // These keys begin with the source id and a bar. "bb|news" starts with the same letter as
    // "b|news", so matching without the bar would remove it too; the right result is two entries
    // left of three.
    st.preferredLiveQualities = {{QStringLiteral("b|news"), QStringLiteral("hd")},
                                 {QStringLiteral("a|news"), QStringLiteral("sd")},
                                 {QStringLiteral("bb|news"), QStringLiteral("sd")}};
    lib.live().state().sessionLiveQualities = {{QStringLiteral("b|news"), QStringLiteral("hd")},
                                               {QStringLiteral("a|news"), QStringLiteral("sd")}};
    // Here the source stands at the end of the key and at the start of the value, so a check for
    // the start of the key, as with the live choices, would not find it.
    st.preferredVodVariants = {{QStringLiteral("film|b"), QStringLiteral("b:1")},
                               {QStringLiteral("film|a"), QStringLiteral("a:1")}};
    // The index and its "attempted" flag must be reset together. A flag left true would claim that
    // a load had been tried when no index is held.
    lib.live().state().liveIndex = std::make_shared<const LiveChannelIndex>();
    lib.live().state().liveIndexLoadAttempted = true;
    // The guide entry is not tied to b, but the whole map must be emptied.
    lib.guide().state().guideByChannel.insert(QStringLiteral("ch"), {});
    IptvCategory keep{QStringLiteral("ca"), QStringLiteral("A"), IptvCategoryKind::live,
                      std::nullopt,         QStringLiteral("a"), false};
    IptvCategory drop = keep;
    drop.id = QStringLiteral("cb");
    drop.sourceId = QStringLiteral("b");
    lib.categories = makeSharedList(std::vector<IptvCategory>{keep, drop});

    runTask(lib.sources().removeSource(QStringLiteral("b")));
    // The ids are collected so that one comparison shows both what stayed and what went.
    QStringList detailIds, segmentIds;
    for (const auto &e : st.detailsCache)
        detailIds << e.first;
    for (const auto &e : st.segmentCache)
        segmentIds << e.first;
    EXPECT_EQ(detailIds, QStringList{QStringLiteral("a1")});
    EXPECT_EQ(segmentIds, QStringList{QStringLiteral("a1")});
    EXPECT_EQ(lib.vod().state().cache.ids(), QStringList{QStringLiteral("av")});
    EXPECT_TRUE(lib.vod().state().categoryItems.empty());
    EXPECT_TRUE(lib.watchlist->empty());
    EXPECT_EQ(st.preferredLiveQualities.size(), 2); // "bb|" is another source
    EXPECT_EQ(st.preferredLiveQualities.at(0).first, u"a|news");
    EXPECT_EQ(lib.live().state().sessionLiveQualities.size(), 1);
    EXPECT_EQ(st.preferredVodVariants.size(), 1);
    EXPECT_EQ(st.preferredVodVariants.at(0).first, u"film|a");
    EXPECT_FALSE(lib.live().state().liveIndex);
    EXPECT_FALSE(lib.live().state().liveIndexLoadAttempted);
    EXPECT_TRUE(lib.guide().state().guideByChannel.isEmpty());
    ASSERT_EQ(lib.categories->size(), 1u); // a portal is left: only b's go
    EXPECT_EQ(lib.categories->front().id, u"ca");
    // The choices are stored without the source.
    const LibraryStore store = storeFor();
    // The stored choices match memory: three live qualities less one, and two variants less one.
    EXPECT_EQ(runTask(LibraryStore(store).loadPreferredLiveQualities()).size(), 2);
    EXPECT_EQ(runTask(LibraryStore(store).loadPreferredVodVariants()).size(), 1);

    // The last portal's removal empties every category, loose ones too.
    IptvCategory loose = keep;
    // A category without a source id is not matched when categories are filtered by source. It has
    // to go once the last portal does.
    loose.id = QStringLiteral("loose");
    loose.sourceId.reset();
    lib.categories = makeSharedList(std::vector<IptvCategory>{keep, loose});
    runTask(lib.sources().removeSource(QStringLiteral("a")));
    EXPECT_TRUE(lib.categories->empty());
    // The stored categories are emptied as well, so they cannot return with the next load.
    EXPECT_TRUE(runTask(storeFor().loadCategories()).isEmpty());
}

// A listener added to the sources part hears of each removal once the source
// is off the list, with the ids of its items, after the parts of the holder;
// its writes run with the others and a failed one is named and retried.
TEST_F(LibrarySourcesManage, ARemovalTellsItsListenersAndRunsTheWritesTheyOwe) {
    LibraryProvider &lib = library({"a", "b"});
    // Registered by reference and asked during the removal below, so it has to stay alive until
    // that has finished.
    RecordingRemovalListener listener(lib.sources());
    lib.sources().addRemovalListener(listener);
    lib.catalog = makeSharedList(
        std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});
    // With b1 in the catalogue, b2 in history and bv in the VOD cache, the listener should be told
    // of exactly these three ids.
    lib.historyList = makeSharedList(std::vector<MediaItem>{item("b2", QStringLiteral("b"))});
    lib.vod().state().cache.insert(item("bv", QStringLiteral("b")));
    lib.guide().state().guideByChannel.insert(QStringLiteral("ch"), {});

    // Stays empty if nothing is thrown, and the comparison below then fails.
    QString message;
    try {
        runTask(lib.sources().removeSource(QStringLiteral("b")));
    } catch (const UserFacingError &e) {
        message = e.message();
    }
    // Only the write that failed is named; "probeStored" succeeded and does not appear.
    EXPECT_EQ(message,
              QStringLiteral("The source was removed, but some changes could not be saved (probeFailing). "
                             "They will be saved again."));
    EXPECT_EQ(listener.seen, QStringList{QStringLiteral("b=b1,b2,bv")});
    EXPECT_FALSE(listener.stillListed);
    EXPECT_EQ(listener.stored, 1);
    // The library's own parts did their share too, although one of the listener's writes failed.
    EXPECT_TRUE(lib.guide().state().guideByChannel.isEmpty());
    const std::vector<PersistTarget> &dirty = lib.persist().dirtyPersistTargets();
    // The failed write carried the catalogue as its target, so that section is marked for another
    // save.
    EXPECT_NE(std::find(dirty.begin(), dirty.end(), PersistTarget::catalog), dirty.end());

    // A source that is not listed is no removal.
    runTask(lib.sources().removeSource(QStringLiteral("gone")));
    EXPECT_EQ(listener.seen.size(), 1);
}

// The preference file's folder is replaced by a plain file: every write of
// the removal fails. The memory state is already without the source, the
// removal reports the failure, and the write-behind writes the sections
// once the folder is back.
TEST_F(LibrarySourcesManage, ARemovalWhoseWritesFailIsReportedAndItsSectionsRetried) {
    // Loaded while the folder still exists; the writes are blocked only afterwards.
    runTask(prefs->load());
    LibraryProvider &lib = library({"a", "b"});
    lib.catalog = makeSharedList(
        std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});
    // One item of each source, so the retried save can be told apart from both an untouched
    // history and an emptied one.
    lib.historyList = makeSharedList(
        std::vector<MediaItem>{item("b2", QStringLiteral("b")), item("a2", QStringLiteral("a"))});
    const QString folder = dir.filePath(QStringLiteral("support"));
    QDir(folder).removeRecursively();
    {
        // With a plain file under the folder's name, no file can be created inside it and the
        // folder cannot be made again. Leaving the block closes the file but keeps it on disk.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    QString message;
    try {
        runTask(lib.sources().removeSource(QStringLiteral("b")));
    } catch (const UserFacingError &e) {
        message = e.message();
    }
    // Only the beginning is compared, because the end of the message depends on which sections
    // failed.
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("The source was removed, but some changes could not be saved")))
        << message.toStdString();
    // Unlike a failed rename or move, a removal is not undone: the source and its history item are
    // gone from memory although nothing could be written.
    EXPECT_EQ(idsOf(lib.sources().list()), QStringList{QStringLiteral("a")});
    ASSERT_EQ(lib.historyList->size(), 1u);
    // History is written at once and failed; it waits for the retry.
    const std::vector<PersistTarget> &dirty = lib.persist().dirtyPersistTargets();
    EXPECT_NE(std::find(dirty.begin(), dirty.end(), PersistTarget::history), dirty.end());

    // The file has to go before a folder of that name can be made. Moving the clock on by the
    // write delay then lets the waiting sections be saved.
    QFile::remove(folder);
    QDir().mkpath(folder);
    advance(LibraryPersist::kPersistDelayMs);
    // An empty dirty list means that the retry has gone through and no section is still owed.
    ASSERT_TRUE(runUntil([&] { return lib.persist().dirtyPersistTargets().empty(); }));
    // Writes out the preferences still held back before the history is read again.
    runTask(prefs->flush());
    const std::vector<MediaItem> stored = runTask(storeFor().loadHistory());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, u"a2");
}

TEST_F(LibrarySourcesManage, VisibilityColoursAndFilters) {
    runTask(prefs->load());
    ParentalLockProvider lock(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
    LibraryProvider &lib = library({"on", "off", "hidden"});
    {
        // The three sources differ in one way each: "on" has a readable colour, "off" is disabled
        // with an unreadable one, and "hidden" is left as it was for the lock to hide.
        std::vector<IptvSource> list(lib.sources().list()->begin(), lib.sources().list()->end());
        list[0].color = QStringLiteral("#112233");
        list[1].enabled = false;
        list[1].color = QStringLiteral("not a colour");
        lib.sources().setList(makeSharedList(std::move(list)));
    }
    lib.parentalLock = &lock;
    runTask(lock.load());
    // The local id is put among the hidden ones on purpose, to show below that local content stays
    // visible all the same.
    runTask(lock.setHiddenSourceIds({QStringLiteral("hidden"), QStringLiteral("__local__")}));
    runTask(lock.setPin(QStringLiteral("1357")));
    lock.lockSession();
    // Content is hidden only when its source is listed and is either disabled or hidden by the
    // lock. A blank id, the local id and an id that is not in the list all count as visible.
    const struct {
        const char *id;
        bool visible;
    } visible[] = {{"", true},     {"__local__", true}, {"hidden", false},
                   {"off", false}, {"on", true},        {"gone", true}};
    for (const auto &c : visible)
        EXPECT_EQ(lib.sources().isSourceContentVisible(QString::fromLatin1(c.id)), c.visible) << c.id;

    // The six digits give red, green and blue, and full opacity is added in front: "#112233"
    // becomes 0xFF112233.
    EXPECT_EQ(lib.sources().colorForSourceId(QStringLiteral("on")),
              std::optional<std::uint32_t>(0xFF112233u));
    EXPECT_EQ(lib.sources().colorForSourceId(QStringLiteral("off")), std::nullopt); // unreadable
    EXPECT_EQ(lib.sources().colorForSourceId(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(lib.sources().colorForSourceId(std::nullopt), std::nullopt);
    // Asking through an item gives the same colour as asking for its source id.
    EXPECT_EQ(lib.sources().sourceColorFor(item("x", QStringLiteral("on"))),
              std::optional<std::uint32_t>(0xFF112233u));

    // Neither the file nor the link has a source id; both are expected under the local id in the
    // filters below.
    MediaItem file = item("file", std::nullopt, MediaKind::vod, MediaOrigin::localFile);
    MediaItem link = item("link", std::nullopt, MediaKind::vod, MediaOrigin::url);
    MediaItem fromOn = item("fromOn", QStringLiteral("on"));
    MediaItem fromOff = item("fromOff", QStringLiteral("off"));
    // Local and source items alternate, so the results also show that the order of the input is
    // kept.
    const std::vector<MediaItem> all{file, fromOn, link, fromOff};
    auto ids = [](const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out << m.id;
        return out;
    };
    // No set and an empty set both mean no filter. The local id alone selects the file and the
    // link, but next to a real source id it is ignored, so local and "on" give only "fromOn".
    // Being disabled plays no part: "off" still passes when asked for.
    const struct {
        std::optional<QSet<QString>> filter;
        QStringList expected;
    } filters[] = {
        {std::nullopt, {"file", "fromOn", "link", "fromOff"}},
        {QSet<QString>{}, {"file", "fromOn", "link", "fromOff"}},
        {QSet<QString>{QStringLiteral("__local__")}, {"file", "link"}},
        {QSet<QString>{QStringLiteral("__local__"), QStringLiteral("on")}, {"fromOn"}},
        {QSet<QString>{QStringLiteral("off"), QStringLiteral("on")}, {"fromOn", "fromOff"}},
    };
    for (const auto &c : filters)
        EXPECT_EQ(ids(LibrarySources::filterBySource(all, c.filter)), c.expected);

    // The adult and hidden-group answers follow the lock.
    EXPECT_EQ(lib.sources().parentalExcludeAdult(), lock.hideSourceAdult());
    EXPECT_EQ(lib.sources().parentalExcludedGroupNames(), lock.hiddenLiveGroupNames());
    // After unlocking, the exclusions are lifted and the hidden source counts as visible again.
    ASSERT_TRUE(runTask(lock.unlock(QStringLiteral("1357"))));
    EXPECT_FALSE(lib.sources().parentalExcludeAdult());
    EXPECT_TRUE(lib.sources().parentalExcludedGroupNames().isEmpty());
    EXPECT_TRUE(lib.sources().isSourceContentVisible(QStringLiteral("hidden")));
}

TEST_F(LibrarySourcesManage, TheNewestSyncTimeCountsEnabledSourcesOnly) {
    LibraryProvider &lib = library({"a", "b", "off", "never"});
    // A fixed starting point; the other times are offsets from it, so the expected results can be
    // read from the table.
    const DateTime t0 = DateTime::fromMsSinceEpoch(1'700'000'000'000);
    {
        std::vector<IptvSource> list(lib.sources().list()->begin(), lib.sources().list()->end());
        // The latest time, one hour on, belongs to the source that is switched off. If it were
        // counted, it would win over b's one minute. The fourth source has no time at all.
        list[0].lastSyncedAt = t0;
        list[1].lastSyncedAt = t0.addMs(60'000);
        list[2].lastSyncedAt = t0.addMs(3'600'000);
        list[2].enabled = false;
        lib.sources().setList(makeSharedList(std::move(list)));
    }
    // Without a filter the answer is b's time, one minute after the start. With only "a" it is the
    // start itself. "never" and "off" together give nothing, since one has no time and the other
    // is disabled.
    const struct {
        std::optional<QSet<QString>> ids;
        std::optional<DateTime> newest;
    } cases[] = {
        {std::nullopt, t0.addMs(60'000)},
        {QSet<QString>{QStringLiteral("")}, t0.addMs(60'000)}, // only a blank id: no filter
        {QSet<QString>{QStringLiteral("a")}, t0},
        {QSet<QString>{QStringLiteral("off")}, std::nullopt},
        {QSet<QString>{QStringLiteral("never"), QStringLiteral("off")}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lib.sources().newestCatalogSyncAt(c.ids), c.newest);
}
