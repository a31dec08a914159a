// Removing downloads: after watching (120 s later, only with a network,
// stored until the network is back) and on request.
#include "library_fixture.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "services/download/download_manager.h"

#include <QFile>

namespace kivo::test {
namespace {

// Answers with whatever results holds at the time of the call. Assigning to it announces nothing,
// so a test that needs the library to react to a change also calls handleConnectivityChange().
class FakeConnectivity final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override { return results; }
    QList<ConnectivityResult> results{ConnectivityResult::wifi};
};

// Each test puts files and stored downloads in place first and then calls started(), since the
// library picks them up while it starts. Calling started() a second time plays the part of an app
// restart.
class LibraryDownloadRemoval : public LibraryFixture {
protected:
    // A library after its whole start-up, removal after watching on.
    LibraryProvider &started() {
        DownloadSettings settings;
        settings.removeAfterWatch = true;
        // Stored before the library exists, so the setting arrives through the normal loading at
        // start-up; the expectation near the end of this method confirms it did.
        runTask(storeFor().saveDownloadSettings(settings));
        LibraryProviderOptions o = options();
        o.connectivity = &connectivity;
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        Spy deferred(&lib, &LibraryProvider::deferredBootstrapFinished);
        runTask(lib.lifecycle().bootstrap());
        for (int i = 0; i < 100 && deferred.count() == 0; ++i)
            advance(100);
        // EXPECT instead of ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this method returns a reference.
        EXPECT_EQ(deferred.count(), 1);
        EXPECT_TRUE(lib.downloads().settings().removeAfterWatch);
        return lib;
    }
    // Asks the static function, so the folder is known before any library has been created.
    QString downloadsDir() { return runTask(DownloadManager::downloadsFolder()); }
    // A finished download "dl-<id>" whose file lies in the downloads folder.
    MediaItem finished(const QString &id) {
        const QString path = downloadsDir() + QLatin1Char('/') + id + QStringLiteral(".mkv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("film");
        // The item id carries the "dl-" prefix while the task made from it has the bare id:
        // "dl-a1" here is taskById("a1") in the tests.
        return MediaItem(QStringLiteral("dl-") + id, QStringLiteral("Film ") + id, path, MediaKind::local,
                         MediaOrigin::download);
    }
    static QStringList idsOf(const SharedList<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : *list)
            out << m.id;
        return out;
    }

    FakeConnectivity connectivity;
};

TEST_F(LibraryDownloadRemoval, WatchedDownloadsGoAfter120SecondsUnlessPlayedAgain) {
    const MediaItem film = finished(QStringLiteral("a1"));
    runTask(storeFor().saveDownloads({film}));
    LibraryProvider &lib = started();
    LibraryDownloads &downloads = lib.downloads();
    // The stored download has come back as a task, and below as local media; the removal has to
    // clear both.
    ASSERT_TRUE(downloads.manager().taskById(QStringLiteral("a1")));
    ASSERT_EQ(idsOf(lib.localMedia), QStringList{film.id});

    // Playing it again within the 120 s keeps it.
    ASSERT_TRUE(runTask(downloads.scheduleRemoveDownloadAfterWatch(film)));
    // Stops 1 ms before the removal is due, the last moment at which cancelling can still help.
    // The 10 s that follow pass the old deadline and show that the timer is gone.
    advance(LibraryDownloads::kRemoveAfterWatchMs - 1);
    downloads.cancelScheduledRemoveDownload(film);
    advance(10'000);
    EXPECT_TRUE(downloads.manager().taskById(QStringLiteral("a1")));

    // Scheduling again restarts the full wait.
    ASSERT_TRUE(runTask(downloads.scheduleRemoveDownloadAfterWatch(film)));
    advance(60'000);
    ASSERT_TRUE(runTask(downloads.scheduleRemoveDownloadAfterWatch(film)));
    // 60,000 + 60,001 ms is 1 ms past the first deadline but only 60,001 ms into the second wait.
    // Were the first timer still running, the task would be gone here.
    advance(60'001);
    EXPECT_TRUE(downloads.manager().taskById(QStringLiteral("a1")));
    // The remaining 59,999 ms complete the second wait of 120 s.
    advance(LibraryDownloads::kRemoveAfterWatchMs - 60'001);
    ASSERT_TRUE(runUntil([&] { return !downloads.manager().taskById(QStringLiteral("a1")); }));
    EXPECT_FALSE(QFile::exists(film.playUrl));
    EXPECT_TRUE(
        runUntil([&] { return lib.localMedia->empty() && runTask(storeFor().loadLocalMedia()).empty(); }));
    EXPECT_TRUE(runUntil([&] { return runTask(storeFor().loadDownloads()).empty(); }));
    // Once removed it is not scheduled again.
    EXPECT_FALSE(runTask(downloads.scheduleRemoveDownloadAfterWatch(film)));
}

TEST_F(LibraryDownloadRemoval, WithoutANetworkTheRemovalIsStoredAndRunsAfterARestart) {
    const MediaItem film = finished(QStringLiteral("b2"));
    runTask(storeFor().saveDownloads({film}));
    {
        LibraryProvider &lib = started();
        // Set after the start, so start-up itself still saw Wi-Fi. Scheduling is accepted without
        // a network; the network matters when the wait ends.
        connectivity.results = {ConnectivityResult::none};
        ASSERT_TRUE(runTask(lib.downloads().scheduleRemoveDownloadAfterWatch(film)));
        advance(LibraryDownloads::kRemoveAfterWatchMs);
        // The wait is over but the removal was put off: it is now in the store, and the task and
        // its file are untouched.
        ASSERT_TRUE(runUntil([&] { return runTask(storeFor().loadPendingRemoveAfterWatch()).size() == 1; }));
        EXPECT_TRUE(lib.downloads().manager().taskById(QStringLiteral("b2")));
        EXPECT_TRUE(QFile::exists(film.playUrl));
        // Destroys the library, so the reference above is dead from here on and the enclosing
        // block ends. What the next library knows about the removal must come from the store.
        libraries.clear();
        settle();
    }

    // The next start with a network runs it.
    connectivity.results = {ConnectivityResult::ethernet};
    LibraryProvider &again = started();
    // No second wait of 120 s is needed: start-up advances the clock by 10 s at most, and the
    // stored removal runs without being scheduled again.
    ASSERT_TRUE(runUntil([&] { return !again.downloads().manager().taskById(QStringLiteral("b2")); }));
    EXPECT_FALSE(QFile::exists(film.playUrl));
    EXPECT_TRUE(runUntil([&] { return runTask(storeFor().loadPendingRemoveAfterWatch()).empty(); }));
    EXPECT_TRUE(again.localMedia->empty());
}

TEST_F(LibraryDownloadRemoval, AStoredRemovalRunsWhenTheNetworkReturns) {
    const MediaItem film = finished(QStringLiteral("c3"));
    runTask(storeFor().saveDownloads({film}));
    LibraryProvider &lib = started();
    connectivity.results = {ConnectivityResult::none};
    // The probe's answer and the notification are set to agree, so the library sees no network
    // whichever of the two it consults.
    lib.network().handleConnectivityChange({ConnectivityResult::none});
    // Calls the step after the wait directly, so no clock is involved. False means not removed;
    // the entry is kept under the bare task id "c3".
    EXPECT_FALSE(runTask(lib.downloads().maybeRemoveDownloadAfterWatch(film)));
    ASSERT_EQ(lib.state().pendingRemoveAfterWatch.keys(), QStringList{QStringLiteral("c3")});

    connectivity.results = {ConnectivityResult::wifi};
    lib.network().handleConnectivityChange({ConnectivityResult::wifi});
    ASSERT_TRUE(runUntil([&] { return !lib.downloads().manager().taskById(QStringLiteral("c3")); }));
    // The entry leaves the memory state along with the task, while the store may follow a little
    // later and is therefore polled.
    EXPECT_TRUE(lib.state().pendingRemoveAfterWatch.isEmpty());
    EXPECT_TRUE(runUntil([&] { return runTask(storeFor().loadPendingRemoveAfterWatch()).empty(); }));
}

TEST_F(LibraryDownloadRemoval, ExplicitRemovalCleansEveryListAndMarksTheHistory) {
    const MediaItem film = finished(QStringLiteral("d4"));
    runTask(storeFor().saveDownloads({film}));
    LibraryProvider &lib = started();
    // A live channel of an M3U source at the same address stays.
    MediaItem channel(QStringLiteral("m3u-ch"), QStringLiteral("Channel"), film.playUrl, MediaKind::live,
                      MediaOrigin::iptvM3u);
    // Has another id and origin but the same file address as the download. Once the file is gone
    // this entry would lead nowhere, so it has to go from the history and local media too.
    MediaItem linked(QStringLiteral("link-1"), QStringLiteral("Same file"), film.playUrl, MediaKind::local,
                     MediaOrigin::localFile);
    MediaItem other = item(QStringLiteral("other"));
    lib.historyList = makeSharedList<MediaItem>({film, channel, linked, other});
    lib.watchlist = makeSharedList<MediaItem>({other, film});
    lib.localMedia = makeSharedList<MediaItem>({film, linked});

    // The checks below follow without polling: lists, files and stored copies must be final when
    // this task completes.
    runTask(lib.downloads().removeOfflineLibraryItem(film));
    EXPECT_FALSE(lib.downloads().manager().taskById(QStringLiteral("d4")));
    EXPECT_FALSE(QFile::exists(film.playUrl));
    EXPECT_TRUE(lib.localMedia->empty());
    EXPECT_EQ(idsOf(lib.historyList), (QStringList{channel.id, other.id}));
    EXPECT_EQ(idsOf(lib.watchlist), QStringList{other.id});

    // Stored: the lists, and the deletion marks of the ids and the address.
    QStringList history;
    for (const MediaItem &m : runTask(storeFor().loadHistory()))
        history << m.id;
    EXPECT_EQ(history, (QStringList{channel.id, other.id}));
    EXPECT_EQ(runTask(storeFor().loadWatchlist()).size(), 1u);
    EXPECT_TRUE(runTask(storeFor().loadLocalMedia()).empty());
    const QMap<QString, DateTime> marks = runTask(storeFor().loadHistoryDeleted());
    // Marks are kept per item id and also per address. The address key comes as an optional and is
    // dereferenced, so a file path must yield one.
    for (const QString &key : {film.id, linked.id, *LibraryPersist::historyUrlTombstoneKey(film.playUrl)})
        EXPECT_TRUE(marks.contains(key)) << key.toStdString();
    // The channel shares the marked address but gets no mark under its own id, in line with its
    // staying in the history.
    EXPECT_FALSE(marks.contains(channel.id));
    EXPECT_TRUE(lib.persist().isHistoryTombstoned(film));
}

TEST_F(LibraryDownloadRemoval, ADownloadWithoutATaskIsDeletedOnlyInsideTheDownloadsFolder) {
    LibraryProvider &lib = started();
    const QString inside = downloadsDir() + QStringLiteral("/orphan.mkv");
    const QString outside = dir.write(QStringLiteral("mine/holiday.mkv"), "mine");
    const QString target = dir.write(QStringLiteral("mine/linked.mkv"), "linked");
    const QString link = downloadsDir() + QStringLiteral("/link.mkv");
    ASSERT_TRUE(QFile::link(target, link));
    // As text this begins with the downloads folder, yet the ".." leads out of it to the holiday
    // file. A plain prefix comparison would accept it.
    const QString escape = downloadsDir() + QStringLiteral("/../mine/holiday.mkv");
    {
        QFile file(inside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("orphan");
    }
    struct Case {
        QString playUrl;
        QString file;
        bool deleted;
    };
    const Case cases[] = {
        {inside, inside, true},   {outside, outside, false},
        {escape, outside, false}, {QStringLiteral("file://") + outside, outside, false},
        {link, target, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        MediaItem m(QStringLiteral("dl-gone-%1").arg(++n), QStringLiteral("Gone"), c.playUrl,
                    MediaKind::local, MediaOrigin::download);
        lib.localMedia = makeSharedList<MediaItem>({m});
        runTask(lib.downloads().removeOfflineLibraryItem(m));
        // The entry leaves local media in each case, even where the file is kept: dropping an item
        // from the library does not depend on deleting its file.
        EXPECT_TRUE(lib.localMedia->empty());
        EXPECT_EQ(QFile::exists(c.file), !c.deleted) << c.playUrl.toStdString();
    }
}

TEST_F(LibraryDownloadRemoval, RemovableItemsAreTheUsersOwn) {
    struct Case {
        MediaOrigin origin;
        MediaKind kind;
        bool removable;
    };
    // Origin and kind are the only things that vary, as each item gets the same id, title and
    // address. The last two rows are provider catalogue entries, which a user cannot remove.
    const Case cases[] = {
        {MediaOrigin::localFile, MediaKind::local, true}, {MediaOrigin::url, MediaKind::network, true},
        {MediaOrigin::torrent, MediaKind::vod, true},     {MediaOrigin::download, MediaKind::local, true},
        {MediaOrigin::iptvM3u, MediaKind::network, true}, {MediaOrigin::plex, MediaKind::local, true},
        {MediaOrigin::iptvXtream, MediaKind::vod, false}, {MediaOrigin::jellyfin, MediaKind::series, false},
    };
    for (const Case &c : cases) {
        MediaItem m(QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("http://media.test/x"), c.kind,
                    c.origin);
        EXPECT_EQ(LibraryDownloads::isRemovableLibraryItem(m), c.removable)
            << kMediaOriginNames.stdName(c.origin) << " " << kMediaKindNames.stdName(c.kind);
    }
    // The table accepts an item of origin url, but this one has no play URL, a simkl id and a
    // simkl tag: a list entry without media, which does not count as removable.
    MediaItem shell(QStringLiteral("simkl:1"), QStringLiteral("Planned"), QString(), MediaKind::vod,
                    MediaOrigin::url);
    shell.tags = {QStringLiteral("simkl-watching")};
    EXPECT_FALSE(LibraryDownloads::isRemovableLibraryItem(shell));
}

} // namespace
} // namespace kivo::test
