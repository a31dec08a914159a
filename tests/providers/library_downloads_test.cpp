#include "library_fixture.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_lifecycle.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"

namespace kivo::test {
namespace {

class LibraryDownloadQueue : public LibraryFixture {};

QStringList storedIds(LibraryStore store) {
    QStringList out;
    for (const MediaItem &m : runTask(store.loadDownloads()))
        out << m.id;
    return out;
}

TEST_F(LibraryDownloadQueue, RestoresTheStoredDownloadsOnceAndStoresEveryChange) {
    const QString film = dir.write(QStringLiteral("keep/film.mkv"), "film");
    MediaItem done = item(QStringLiteral("dl-7"), QStringLiteral("s1"), MediaKind::local, MediaOrigin::download);
    done.playUrl = film;
    MediaItem other = item(QStringLiteral("dl-8"), QStringLiteral("s1"), MediaKind::local, MediaOrigin::download);
    other.playUrl = film;
    runTask(storeFor().saveDownloads({done, other, done}));

    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    DownloadManager &manager = library.downloads().manager();
    ASSERT_EQ(manager.tasks().size(), 2u);
    EXPECT_TRUE(manager.isUnmeteredNetwork);
    manager.restoreCompletedItems(runTask(storeFor().loadDownloads()));
    EXPECT_EQ(manager.tasks().size(), 2u);

    // Removing one stores the rest; the file outside the downloads folder stays.
    runTask(manager.remove(QStringLiteral("8")));
    EXPECT_TRUE(runUntil([&] { return storedIds(storeFor()) == QStringList{QStringLiteral("dl-7")}; }));
    EXPECT_TRUE(QFileInfo::exists(film));
    EXPECT_EQ(manager.offlinePlayPathFor(done), film);
}

} // namespace
} // namespace kivo::test
