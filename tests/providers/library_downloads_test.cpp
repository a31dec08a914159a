/*
 * Checks how the library keeps its downloads: stored items become tasks in the download manager at
 * bootstrap, a removed task is taken out of the store as well, and offline lookups combine the
 * tasks with the local media list. Finished downloads are set up by writing items to the store or
 * restoring them into the manager directly. Library calls are coroutine tasks run to their end by
 * runTask, while effects that may come later are awaited with runUntil.
 */
#include "library_fixture.h"

#include "models/series_info.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_lifecycle.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"

namespace kivo::test {
namespace {

class LibraryDownloadQueue : public LibraryFixture {};

// Reads the ids back from storage in stored order, not from the manager's memory, so a match
// proves that a change was really written.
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
    // The repeated entry makes a list of three with two distinct ids, so the size of 2 checked
    // after bootstrap shows that one id gives one task.
    runTask(storeFor().saveDownloads({done, other, done}));

    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    DownloadManager &manager = library.downloads().manager();
    ASSERT_EQ(manager.tasks().size(), 2u);
    EXPECT_TRUE(manager.isUnmeteredNetwork);
    // A second restore of ids that already have tasks must add nothing.
    manager.restoreCompletedItems(runTask(storeFor().loadDownloads()));
    EXPECT_EQ(manager.tasks().size(), 2u);

    // Removing one stores the rest; the file outside the downloads folder stays.
    runTask(manager.remove(QStringLiteral("8")));
    // Removal takes the task id, which is the item id without its prefix: dl-8 belongs to task 8.
    // The store is polled because the write may land after remove() has finished.
    EXPECT_TRUE(runUntil([&] { return storedIds(storeFor()) == QStringList{QStringLiteral("dl-7")}; }));
    EXPECT_TRUE(QFileInfo::exists(film));
    EXPECT_EQ(manager.offlinePlayPathFor(done), film);
}

TEST_F(LibraryDownloadQueue, OfflineLookupsFindDownloadedItemsEpisodesAndSeries) {
    const QString episodeFile = dir.write(QStringLiteral("dl/show-s01e02.mkv"), "episode");
    const QString filmFile = dir.write(QStringLiteral("dl/film.mkv"), "film");
    LibraryProvider &library = makeLibrary();
    MediaItem show(QStringLiteral("show"), QStringLiteral("The Show"), QString(), MediaKind::series,
                   MediaOrigin::customCatalog);
    show.streamId = QStringLiteral("show");
    show.detailsId = QStringLiteral("details-show");
    show.sourceId = QStringLiteral("c1");
    library.catalog = makeSharedList<MediaItem>({show});

    // The download names its series by the details id, not the series key.
    MediaItem episode =
        item(QStringLiteral("dl-1"), QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
    episode.playUrl = episodeFile;
    episode.seriesId = QStringLiteral("details-show");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    MediaItem film =
        item(QStringLiteral("dl-2"), QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
    film.playUrl = filmFile;
    library.downloads().manager().restoreCompletedItems({episode, film});
    MediaItem web =
        item(QStringLiteral("dl-9"), QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
    web.playUrl = QStringLiteral("https://cdn.test/film.mkv");
    MediaItem magnet =
        item(QStringLiteral("dl-10"), QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
    magnet.playUrl = QStringLiteral("magnet:?xt=urn:btih:abc");
    // The episode is both a task and a local item, the film is a task only, and the other two
    // point at remote addresses. The expected list is therefore dl-1 once, then dl-2.
    library.localMedia = makeSharedList<MediaItem>({episode, web, magnet});

    LibraryDownloads &downloads = library.downloads();
    QStringList ids;
    for (const MediaItem &m : downloads.offlineLibraryItems())
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("dl-1"), QStringLiteral("dl-2")}));
    ASSERT_EQ(downloads.downloadedSeriesItems().size(), 1u);
    EXPECT_EQ(downloads.downloadedSeriesItems().front().id, QStringLiteral("show"));
    ASSERT_EQ(downloads.downloadedEpisodesForSeries(show).size(), 1u);

    // An episode of another id is found by its series and numbers.
    SeriesEpisode wanted;
    wanted.id = QStringLiteral("catalogue-e2");
    wanted.seasonNumber = 1;
    wanted.episodeNumber = 2;
    const std::optional<MediaItem> copy = downloads.offlineItemForEpisode(wanted, show);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id, QStringLiteral("dl-1"));
    EXPECT_EQ(downloads.offlinePlayPathFor(*copy), episodeFile);
    // No download holds episode 3 yet; the same lookup succeeds once the keyed item is restored
    // below.
    wanted.episodeNumber = 3;
    EXPECT_FALSE(downloads.hasOfflineCopyForEpisode(wanted, show));

    // By its own series key: the task's item.
    MediaItem keyed = episode;
    keyed.id = QStringLiteral("dl-3");
    keyed.seriesId = QStringLiteral("show");
    keyed.episodeNumber = 3;
    downloads.manager().restoreCompletedItems({keyed});
    EXPECT_TRUE(downloads.hasOfflineCopyForEpisode(wanted, show));
    EXPECT_EQ(downloads.offlineItemForEpisode(wanted, show)->id, QStringLiteral("dl-3"));
    EXPECT_EQ(downloads.downloadTaskFor(film)->id, QStringLiteral("2"));
    // An http address gives no offline path, although the item is marked as a download.
    EXPECT_FALSE(downloads.offlinePlayPathFor(web));
}

} // namespace
} // namespace kivo::test
