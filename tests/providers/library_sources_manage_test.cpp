#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "models/iptv_category.h"
#include "services/parental/parental_lock_provider.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class LibrarySourcesManage : public LibraryFixture {
protected:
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
    static QStringList idsOf(const std::vector<IptvSource> &list) {
        QStringList out;
        for (const IptvSource &s : list)
            out << s.id;
        return out;
    }
    QStringList storedIds() {
        QStringList out;
        for (const IptvSource &s : runTask(storeFor().loadSources()))
            out << s.id;
        return out;
    }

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
        libraries.clear();
        m_library = nullptr;
        LibraryProvider &lib = library(c.before);
        runTask(lib.sources().reorderSources(c.from, c.to));
        EXPECT_EQ(idsOf(lib.sources().list()), c.after) << c.from << "->" << c.to;
        if (c.after != c.before)
            EXPECT_EQ(storedIds(), c.after);
    }
}

TEST_F(LibrarySourcesManage, MovesOnePlaceWithinTheEdges) {
    LibraryProvider &lib = library({"a", "b", "c"});
    int urgent = 0;
    lib.onSyncableChange = [&](bool u) { urgent += u ? 1 : 0; };
    runTask(lib.sources().moveSourceEarlier(QStringLiteral("a")));
    runTask(lib.sources().moveSourceLater(QStringLiteral("c")));
    runTask(lib.sources().moveSourceEarlier(QStringLiteral("missing")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(urgent, 0);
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
    const int visibility = lib.sourceVisibilityRevision;
    runTask(lib.sources().setSourceEnabled(QStringLiteral("b"), true)); // already on
    runTask(lib.sources().setSourceEnabled(QStringLiteral("missing"), false));
    EXPECT_EQ(lib.sourceVisibilityRevision, visibility);
    runTask(lib.sources().setSourceEnabled(QStringLiteral("b"), false));
    EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("b"))->enabled);
    EXPECT_EQ(lib.sourceVisibilityRevision, visibility + 1);
    EXPECT_FALSE(runTask(storeFor().loadSources()).at(1).enabled);

    const int labels = lib.sourceAppearanceRevision;
    for (const QString &name : {QStringLiteral("   "), QStringLiteral("a"), QStringLiteral(" a ")})
        runTask(lib.sources().renameSource(QStringLiteral("a"), name));
    runTask(lib.sources().renameSource(QStringLiteral("missing"), QStringLiteral("Other")));
    EXPECT_EQ(lib.sourceAppearanceRevision, labels);
    runTask(lib.sources().renameSource(QStringLiteral("a"), QStringLiteral("  Films  ")));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->name, u"Films");
    EXPECT_EQ(lib.sourceAppearanceRevision, labels + 1);
    EXPECT_EQ(runTask(storeFor().loadSources()).at(0).name, u"Films");
    settle();
    EXPECT_GE(changed.count(), 2);
}

TEST_F(LibrarySourcesManage, RemovingTakesWhatTheSourceBrought) {
    LibraryProvider &lib = library({"a", "b", "guide"});
    {
        std::vector<IptvSource> list(lib.sources().list()->begin(), lib.sources().list()->end());
        list[0].epgSourceId = QStringLiteral("b");
        list[1].password = QStringLiteral("secret");
        lib.sources().setList(makeSharedList(std::move(list)));
        runTask(storeFor().saveSources(
            QList<IptvSource>(lib.sources().list()->begin(), lib.sources().list()->end())));
    }
    ASSERT_TRUE(runTask(storeFor().loadSources()).at(1).password.has_value());
    lib.catalog = makeSharedList(
        std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});
    lib.history = makeSharedList(std::vector<MediaItem>{item("b2", QStringLiteral("b"))});
    IptvCategory keep;
    keep.id = QStringLiteral("ca");
    keep.name = QStringLiteral("A");
    keep.sourceId = QStringLiteral("a");
    IptvCategory drop = keep;
    drop.id = QStringLiteral("cb");
    drop.sourceId = QStringLiteral("b");
    lib.categories = makeSharedList(std::vector<IptvCategory>{keep, drop});
    MediaItem channel = item("live-b", QStringLiteral("b"), MediaKind::live);
    lib.state().favoriteChannelItems = makeSharedList(std::vector<MediaItem>{channel});
    lib.favoriteChannelIds = {QStringLiteral("live-b"), QStringLiteral("live-a")};

    runTask(lib.sources().removeSource(QStringLiteral("b")));
    EXPECT_EQ(idsOf(lib.sources().list()), (QStringList{"a", "guide"}));
    EXPECT_EQ(storedIds(), (QStringList{"a", "guide"}));
    EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("a"))->epgSourceId.has_value());
    ASSERT_EQ(lib.catalog->size(), 1u);
    EXPECT_EQ(lib.catalog->front().id, u"a1");
    EXPECT_TRUE(lib.history->empty());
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
    runTask(prefs->load());
    ParentalLockProvider lock(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
    LibraryProvider &lib = library({"a", "b", "c"});
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()),
              (QStringList{"a", "b", "c"})); // no lock attached
    lib.parentalLock = &lock;
    // Until the lock has loaded nothing is known to be visible.
    EXPECT_TRUE(lib.sources().parentalVisibleSources().empty());
    runTask(lock.load());
    runTask(lock.setHiddenSourceIds({QStringLiteral("b")}));
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()), (QStringList{"a", "b", "c"})); // no PIN
    runTask(lock.setPin(QStringLiteral("1357")));
    lock.lockSession();
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()), (QStringList{"a", "c"}));
    ASSERT_TRUE(runTask(lock.unlock(QStringLiteral("1357"))));
    EXPECT_EQ(idsOf(lib.sources().parentalVisibleSources()), (QStringList{"a", "b", "c"}));
}

TEST_F(LibrarySourcesManage, PausingIdleWorkJournalsTheReason) {
    LibraryProvider &lib = library({"a"});
    const int generation = lib.lifecycle().idleGeneration();
    EXPECT_EQ(lib.sources().pauseOpportunisticIdle(), 0);
    EXPECT_EQ(lib.lifecycle().idleGeneration(), generation + 1);
    EXPECT_EQ(linesContaining(QStringLiteral("reason=sources-open dropped=0")), 1);
}
