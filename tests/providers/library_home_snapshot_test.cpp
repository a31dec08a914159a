#include "library_fixture.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibrarySnapshot : public LibraryFixture {
protected:
    QString snapshotFile() {
        return runTask(storeFor().profileFilePath(LibraryStore::kHomeShelfSnapshotFile));
    }
    int saves() const { return linesContaining(QStringLiteral("home snapshot saved")); }
    static LibraryProvider::HomeShelfPaint paint(int movies = 3) {
        LibraryProvider::HomeShelfPaint p;
        p.movies = items(QStringLiteral("m"), movies, QStringLiteral("s1"));
        p.continueWatching = items(QStringLiteral("c"), 2, QStringLiteral("s1"));
        return p;
    }
};

TEST_F(LibrarySnapshot, IdenticalPaintsBuildOneSnapshotAndOneWrite) {
    LibraryProvider &library = makeLibrary();
    int hydrated = 0;
    library.enqueueHomeFamilyHydrate = [&](const QList<MediaItem> &items) { hydrated += int(items.size()); };
    library.noteHomeShelfPaint(paint());
    const auto first = library.heldHomeShelfSnapshot();
    library.noteHomeShelfPaint(paint());
    EXPECT_EQ(library.heldHomeShelfSnapshot(), first);
    EXPECT_EQ(hydrated, 6); // handed over on every paint
    ASSERT_TRUE(runUntil([&] { return saves() == 1; }));
    settle();
    EXPECT_EQ(saves(), 1);
    EXPECT_TRUE(QFile::exists(snapshotFile()));
}

TEST_F(LibrarySnapshot, ShelvesAreCappedAndOnlyAContentChangeRewritesTheFile) {
    LibraryProvider &library = makeLibrary();
    LibraryProvider::HomeShelfPaint p = paint(30);
    p.recentLive = items(QStringLiteral("live"), 20, QStringLiteral("s1"), MediaKind::live);
    library.noteHomeShelfPaint(p);
    const auto held = library.heldHomeShelfSnapshot();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->movies->size(), 18);
    EXPECT_EQ(held->recentLive->size(), 12);
    ASSERT_TRUE(runUntil([&] { return saves() == 1; }));

    // Items 19 to 24 reordered: a new paint, the same kept content.
    std::swap(p.movies[19], p.movies[22]);
    library.noteHomeShelfPaint(p);
    EXPECT_NE(library.heldHomeShelfSnapshot(), held);
    runTask(library.flushPendingWrites());
    settle();
    EXPECT_EQ(saves(), 1);

    // A visible change is written.
    std::swap(p.movies[0], p.movies[1]);
    library.noteHomeShelfPaint(p);
    ASSERT_TRUE(runUntil([&] { return saves() == 2; }));
}

TEST_F(LibrarySnapshot, AnEmptyPaintClearsTheSnapshotAndDeletesTheFile) {
    LibraryProvider &library = makeLibrary();
    library.noteHomeShelfPaint(paint());
    ASSERT_TRUE(runUntil([&] { return saves() == 1; }));
    ASSERT_TRUE(QFile::exists(snapshotFile()));
    const int revision = library.homeShelfSnapshotRevision();
    library.noteHomeShelfPaint(LibraryProvider::HomeShelfPaint{});
    EXPECT_FALSE(library.heldHomeShelfSnapshot());
    EXPECT_EQ(library.homeShelfSnapshotRevision(), revision + 1);
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(snapshotFile()); }));
}

TEST_F(LibrarySnapshot, VisibilityFollowsTheSourcesOnceTheyAreKnown) {
    LibraryProvider &library = makeLibrary();
    LibraryProvider::HomeShelfPaint p;
    MediaItem downloaded =
        item(QStringLiteral("dl-1"), QStringLiteral("gone"), MediaKind::local, MediaOrigin::download);
    p.movies = {item(QStringLiteral("m-gone"), QStringLiteral("gone")), downloaded,
                item(QStringLiteral("m-on"), QStringLiteral("on"))};
    p.recentLive = {item(QStringLiteral("l-off"), QStringLiteral("off"), MediaKind::live)};
    p.watchLive = true;
    library.noteHomeShelfPaint(p);
    ASSERT_EQ(library.homeShelfSnapshot()->movies->size(), 3);

    library.sources =
        makeSharedList<IptvSource>({source(QStringLiteral("on")), source(QStringLiteral("off"), false)});
    library.setSourcesKnown(true);
    library.pruneHomeShelfSnapshotToVisibleSources();
    const auto visible = library.homeShelfSnapshot();
    ASSERT_TRUE(visible);
    QStringList ids;
    for (const MediaItem &m : *visible->movies)
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{"dl-1", "m-on"}));
    EXPECT_TRUE(visible->recentLive->isEmpty());
    EXPECT_FALSE(visible->watchLive);
}

TEST_F(LibrarySnapshot, AFlushWithNothingDirtyStillWritesAChangedSnapshot) {
    LibraryProvider &library = makeLibrary();
    library.noteHomeShelfPaint(paint());
    runTask(library.flushPendingWrites());
    EXPECT_EQ(saves(), 1);
    settle();
    EXPECT_EQ(saves(), 1);
}

} // namespace
