// The library's side of the download queue, against an Xtream panel on
// loopback: what is queued, what is refused, where credentials go, the next
// episodes while one plays and new episodes of watchlist series.
#include "library_fixture.h"

#include "core/json.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "services/download/download_manager.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/network/platform_http_client.h"

#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <atomic>

namespace kivo::test {
namespace {

// Both strings are distinctive on purpose: they show up verbatim in the request paths the panel
// records, and the scan of stored files looks for the password as plain bytes.
const QString kUser = QStringLiteral("kivoUser77");
const QString kPass = QStringLiteral("Pa55word-x9");

// Episodes 1..n of season 1 as the panel lists them, ids 1000 + number.
QByteArray seriesInfo(int episodes) {
    Json list = Json::array();
    for (int n = 1; n <= episodes; ++n)
        list.push_back(Json{{"id", std::to_string(1000 + n)},
                            {"episode_num", std::to_string(n)},
                            {"title", "Episode " + std::to_string(n)},
                            {"container_extension", "mp4"}});
    // The panel format groups episodes under the season number as a string key, so the whole list
    // sits under "1". seriesInfo(3) yields the ids "1001" to "1003", the same numbers episodeOf()
    // computes.
    Json root{{"info", Json{{"name", "Panel show"}}}, {"episodes", Json{{"1", list}}}};
    return QByteArray::fromStdString(root.dump());
}

// A library whose sources point at a panel named "media.test", which every
// client of the library reaches on 127.0.0.1 (the queue refuses loopback
// names themselves).
class LibraryDownloadQueueLive : public LibraryFixture {
protected:
    LibraryDownloadQueueLive() : panel(kUser, kPass) {}

    // The order matters: the library is built and its start-up has ended before the loopback
    // client and the source are put in place, so the tests begin with one known source and no
    // start-up work still running.
    void SetUp() override {
        LibraryFixture::SetUp();
        LibraryProviderOptions o = options();
        // Builds the panel client on the HttpClient handed in, so its API calls use the same name
        // resolution as that client.
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        lib = &makeLibraryWith(std::move(o));
        // The whole start-up, its deferred phases included, is over first.
        Spy deferred(lib, &LibraryProvider::deferredBootstrapFinished);
        runTask(lib->lifecycle().bootstrap());
        // Start-up phases wait on the test's clock, so it is moved in 100 ms steps, at most 10 s
        // in total. The loop ends early once the signal arrives; the assertion after it catches a
        // start-up that did not finish.
        for (int i = 0; i < 100 && deferred.count() == 0; ++i)
            advance(100);
        ASSERT_EQ(deferred.count(), 1);
        PlatformHttpClientOptions http;
        http.addressFor = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("127.0.0.1");
        };
        const std::shared_ptr<HttpClient> client = createPlatformHttpClient(std::move(http));
        lib->network().attachScopedHttpClients(client, client);
        lib->sources().setList(
            makeSharedList<IptvSource>({xtreamSource(base(), std::nullopt, kUser, kPass)}));
        // Lets tasks start whatever the network type; tests that need waiting tasks call
        // holdQueue() to reverse this.
        manager().setWifiOnly(false);
    }

    QString base() const { return QStringLiteral("http://media.test:%1").arg(panel.server.port()); }
    DownloadManager &manager() { return lib->downloads().manager(); }
    LibraryDownloads &downloads() { return lib->downloads(); }

    // New tasks stay queued: Wi-Fi only on a metered network.
    void holdQueue() {
        manager().setWifiOnly(true);
        manager().isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    }
    // Changes just the fields named by the caller and keeps the rest of the current settings, so
    // successive calls add up. It writes the state directly and stores nothing.
    void setDownloads(DownloadSettingsChanges changes) {
        downloads().state().settings = downloads().settings().copyWith(changes);
    }

    // The play URL has no user or password in it, for example /movie/55.mkv, while the panel's
    // route is /movie/user/password/55.mkv. The library has to add the credentials when it
    // fetches.
    MediaItem film(const QString &streamId) const {
        MediaItem m(QStringLiteral("xtream-movie-") + streamId, QStringLiteral("Film ") + streamId,
                    base() + QStringLiteral("/movie/") + streamId + QStringLiteral(".mkv"), MediaKind::vod,
                    MediaOrigin::iptvXtream);
        m.sourceId = QStringLiteral("src1");
        m.streamId = streamId;
        return m;
    }
    MediaItem show(const QString &streamId) const {
        MediaItem m(QStringLiteral("xtream-series-") + streamId, QStringLiteral("Show ") + streamId,
                    QString(), MediaKind::series, MediaOrigin::iptvXtream);
        m.sourceId = QStringLiteral("src1");
        m.streamId = streamId;
        return m;
    }
    // Links to the show through its stream id, not its item id, and uses stream id 1000 + number
    // to match seriesInfo(). Episode 20 is thus "1020", although its own item id is "ep-20".
    MediaItem episodeOf(const MediaItem &series, int number) const {
        MediaItem m(QStringLiteral("ep-") + QString::number(number), QStringLiteral("Episode %1").arg(number),
                    base() + QStringLiteral("/series/%1.mp4").arg(1000 + number), MediaKind::vod,
                    MediaOrigin::iptvXtream);
        m.sourceId = series.sourceId;
        m.seriesId = series.streamId;
        m.streamId = QString::number(1000 + number);
        m.seasonNumber = 1;
        m.episodeNumber = number;
        return m;
    }
    // Covers the manager's whole task list whatever the status, and sorts it, so comparisons say
    // nothing about queue order. The ids used here all have four digits, so text order equals
    // number order.
    QStringList queuedStreamIds() const {
        QStringList out;
        for (const DownloadTask &t : lib->downloads().manager().tasks())
            out << t.item.streamId.value_or(t.item.id);
        out.sort();
        return out;
    }
    // Looks the task up afresh on each poll, because the optional holds a snapshot. A task that
    // does not exist yet counts as not ready instead of failing.
    bool waitFor(const QString &itemId, DownloadStatus status) {
        return runUntil([&] {
            const std::optional<DownloadTask> t = manager().taskForItemId(itemId);
            return t && t->status == status;
        });
    }

    FakeXtreamPanel panel;
    // Not owned: it points at the library that makeLibraryWith() returned by reference in SetUp().
    LibraryProvider *lib = nullptr;
};

TEST_F(LibraryDownloadQueueLive, RefusesWhatCannotBeDownloadedAndKeepsOneTaskPerItem) {
    holdQueue();
    std::atomic<int> tips{0};
    bool acceptTip = false;
    // Reads acceptTip at the moment of the call, so setting it to true further down changes the
    // answer without installing a new prompt.
    lib->torrentVpnTipPrompt = [&]() -> QCoro::Task<bool> {
        ++tips;
        co_return acceptTip;
    };
    // Starts from a film that could be queued and changes the kind, with a new id, so the refusal
    // comes from it being live and not from its address or source.
    MediaItem live = film(QStringLiteral("1"));
    live.id = QStringLiteral("live-1");
    live.kind = MediaKind::live;
    // Same port and path as an acceptable film; the literal loopback host is what differs.
    MediaItem loopback = film(QStringLiteral("2"));
    loopback.playUrl = QStringLiteral("http://127.0.0.1:%1/movie/2.mkv").arg(panel.server.port());
    MediaItem magnet(QStringLiteral("t1"), QStringLiteral("Torrent"),
                     QStringLiteral("magnet:?xt=urn:btih:abc"), MediaKind::vod, MediaOrigin::torrent);
    struct Case {
        MediaItem item;
        bool queued;
    };
    const Case cases[] = {{live, false}, {loopback, false}, {magnet, false}};
    for (const Case &c : cases) {
        // A refusal must show in both places: the call returns false and no task is left behind
        // for the item.
        EXPECT_EQ(runTask(downloads().enqueueDownload(c.item)), c.queued) << c.item.id.toStdString();
        EXPECT_FALSE(manager().taskForItemId(c.item.id)) << c.item.id.toStdString();
    }
    EXPECT_EQ(tips.load(), 1) << "only the torrent asks for the tip";

    // Accepting the tip queues the torrent; a film queued twice keeps one task.
    acceptTip = true;
    EXPECT_TRUE(runTask(downloads().enqueueDownload(magnet)));
    EXPECT_TRUE(runTask(downloads().enqueueDownload(film(QStringLiteral("3")))));
    EXPECT_TRUE(runTask(downloads().enqueueDownload(film(QStringLiteral("3")))));
    // One torrent plus one film. The second enqueue of film 3 also returned true, so true means
    // the item is in the queue, not that a task was added.
    EXPECT_EQ(manager().tasks().size(), 2u);
}

TEST_F(LibraryDownloadQueueLive, XtreamFilmsAreFetchedWithCredentialsThatNoStoredFileHolds) {
    const QByteArray body(64 * 1024, 'f');
    std::atomic<int> fetches{0};
    QStringList paths;
    // The list is touched by the server's handler and by the test body, which may run on different
    // threads, hence the lock on both sides.
    QMutex pathsMutex;
    auto answer = [&](const RecordedRequest &req) {
        {
            QMutexLocker lock(&pathsMutex);
            paths << req.path;
        }
        // The first answer is cut short; the retry gets the whole file.
        FakeResponse r = FakeResponse::withStatus(200);
        r.body = body;
        // fetch_add returns the count before the increment, so 0 marks the first request: it
        // breaks off after 1000 of 65536 bytes. Later requests get the full body.
        if (fetches.fetch_add(1) == 0)
            r.closeAfterBodyBytes = 1000;
        return r;
    };
    // The old and the new password each have a route with the same handler. Either would deliver
    // the film, so the recorded paths are what tells which credentials a request used.
    panel.server.route("GET", QStringLiteral("/movie/%1/%2/55.mkv").arg(kUser, kPass), answer);
    panel.server.route("GET", QStringLiteral("/movie/%1/%2/55.mkv").arg(kUser, QStringLiteral("n3w-Secret")),
                       answer);

    const MediaItem item = film(QStringLiteral("55"));
    ASSERT_TRUE(runTask(downloads().enqueueDownload(item)));
    // Status queued alone would also match a task that has not started yet; the "Retrying" text
    // shows that the first transfer has already failed.
    ASSERT_TRUE(runUntil([&] {
        const std::optional<DownloadTask> t = manager().taskForItemId(item.id);
        return t && t->status == DownloadStatus::queued && t->statusText &&
               t->statusText->startsWith(QStringLiteral("Retrying"));
    }));
    // The account changes before the retry: the resumed task resolves again.
    lib->sources().setList(makeSharedList<IptvSource>(
        {xtreamSource(base(), std::nullopt, kUser, QStringLiteral("n3w-Secret"))}));
    // Moves the test's clock through the retry delay in 1 s steps, at most 5 s, and stops once the
    // task has a local path.
    for (int i = 0; i < 5 && !manager().taskForItemId(item.id)->localPath; ++i)
        advance(1000);
    ASSERT_TRUE(waitFor(item.id, DownloadStatus::completed));
    {
        QMutexLocker lock(&pathsMutex);
        // Exact equality also fixes the number of requests: one with the old password, one with
        // the new, and no third.
        EXPECT_EQ(paths, (QStringList{QStringLiteral("/movie/%1/%2/55.mkv").arg(kUser, kPass),
                                      QStringLiteral("/movie/%1/n3w-Secret/55.mkv").arg(kUser)}));
    }
    const DownloadTask task = *manager().taskForItemId(item.id);
    QFile file(*task.localPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    // The addresses kept in the task stay free of credentials even after two fetches that needed
    // them.
    EXPECT_EQ(task.remoteUrl, item.playUrl);
    EXPECT_EQ(task.item.playUrl, item.playUrl);

    // The offline item reaches local media and the store; no file holds a password.
    ASSERT_TRUE(runUntil(
        [&] { return !runTask(storeFor().loadDownloads()).empty() && lib->localMedia->size() == 1; }));
    // Pending preference and log writes must reach the disk before the scan, or a password in them
    // would go unnoticed.
    runTask(prefs->flush());
    runTask(log->flush());
    int files = 0;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path == *task.localPath)
            continue;
        QFile stored(path);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray text = stored.readAll();
        EXPECT_FALSE(text.contains(kPass.toUtf8())) << path.toStdString();
        EXPECT_FALSE(text.contains("n3w-Secret")) << path.toStdString();
        ++files;
    }
    // Guards against a scan that found nothing to read and would therefore pass without checking
    // anything.
    EXPECT_GT(files, 1);
}

TEST_F(LibraryDownloadQueueLive, DownloadAheadRunsOncePerEpisodeWithinOneToTen) {
    holdQueue();
    std::atomic<bool> broken{true};
    // Reads the flag on each request, so the same action first fails with 500 and later lists 30
    // episodes, enough to follow each episode played below.
    panel.onAction(QStringLiteral("get_series_info"), [&](const RecordedRequest &) {
        return broken.load() ? FakeResponse::withStatus(500) : FakeResponse::json(seriesInfo(30));
    });
    const MediaItem series = show(QStringLiteral("7"));
    lib->catalog = makeSharedList<MediaItem>({series});
    setDownloads({.downloadAheadCount = 25, .downloadAheadWhileWatching = true});

    // A failed first try still counts: the episode never triggers again.
    EXPECT_EQ(runTask(downloads().enqueueDownloadAhead(episodeOf(series, 20))), 0);
    broken = false;
    // The panel answers now, yet the result is still 0: the episode was noted as handled before
    // the failed request. Episode 20 is therefore used up and the cases below play others.
    EXPECT_EQ(runTask(downloads().enqueueDownloadAhead(episodeOf(series, 20))), 0);
    EXPECT_TRUE(manager().tasks().empty());

    // The expected list is the total queue after the case, not what that case added, because the
    // tasks of earlier cases remain.
    struct Case {
        int playing;
        int count;
        QStringList queued;
    };
    auto ids = [](int from, int to) {
        QStringList out;
        for (int n = from; n <= to; ++n)
            out << QString::number(1000 + n);
        return out;
    };
    // A count of 25 is cut to 10, so playing 1 queues 2 to 11. A count of 0 is raised to 1, so
    // playing 15 queues 16. Playing 1 again adds nothing, leaving 11 tasks.
    const Case cases[] = {
        {1, 25, ids(2, 11)}, {15, 0, ids(2, 11) + ids(16, 16)}, {1, 3, ids(2, 11) + ids(16, 16)}};
    for (const Case &c : cases) {
        // Names the count alone; downloadAheadWhileWatching stays true from the earlier call.
        setDownloads({.downloadAheadCount = c.count});
        runTask(downloads().enqueueDownloadAhead(episodeOf(series, c.playing)));
        QStringList expected = c.queued;
        expected.sort();
        EXPECT_EQ(queuedStreamIds(), expected) << "playing " << c.playing;
    }
    // Switched off, nothing is queued.
    setDownloads({.downloadAheadWhileWatching = false});
    // Episode 25 has not been played before and the panel lists 26 to 30 after it, so the switch
    // is what keeps the result at 0.
    EXPECT_EQ(runTask(downloads().enqueueDownloadAhead(episodeOf(series, 25))), 0);
}

TEST_F(LibraryDownloadQueueLive, WatchlistSeriesQueueOnlyTheEpisodesNewSinceTheLastSync) {
    holdQueue();
    std::atomic<int> episodes{3};
    panel.onAction(QStringLiteral("get_series_info"),
                   [&](const RecordedRequest &) { return FakeResponse::json(seriesInfo(episodes.load())); });
    const MediaItem series = show(QStringLiteral("9"));
    // Belongs to src2, which is not synced here. It shows that syncing src1 leaves watchlist
    // series of other sources alone.
    MediaItem elsewhere = show(QStringLiteral("10"));
    elsewhere.id = QStringLiteral("other");
    elsewhere.sourceId = QStringLiteral("src2");
    lib->watchlist = makeSharedList<MediaItem>({series, elsewhere});
    setDownloads({.downloadNewOnUpdate = true});

    // The first sync only records what the series has.
    runTask(lib->sources().syncSource(QStringLiteral("src1")));
    // The known ids are stored under the series' stream id. Waiting for all three proves the check
    // has run; without it, the empty queue tested next could merely mean that nothing had happened
    // yet.
    ASSERT_TRUE(runUntil(
        [&] { return runTask(storeFor().loadKnownEpisodeIds()).value(QStringLiteral("9")).size() == 3; }));
    EXPECT_TRUE(manager().tasks().empty());
    EXPECT_FALSE(runTask(storeFor().loadKnownEpisodeIds()).contains(QStringLiteral("10")));

    // A later sync queues the two new episodes and no other.
    episodes = 5;
    runTask(lib->sources().syncSource(QStringLiteral("src1")));
    ASSERT_TRUE(runUntil([&] { return manager().tasks().size() == 2; }));
    EXPECT_EQ(queuedStreamIds(), (QStringList{QStringLiteral("1004"), QStringLiteral("1005")}));
    // The stored set has grown from 3 to 5, so the two queued episodes now count as known.
    EXPECT_EQ(runTask(storeFor().loadKnownEpisodeIds()).value(QStringLiteral("9")).size(), 5);
}

TEST_F(LibraryDownloadQueueLive, ProgressOnlyChangesRefreshTheScreensAtMostEvery350Ms) {
    // A 4 MiB film in 16 KiB pieces 10 ms apart: its progress moves for
    // seconds while the test's clock stands still.
    FakeResponse paced = FakeResponse::withStatus(200);
    // 4 MiB in 16 KiB pieces makes 256 pieces, at 10 ms each about 2.5 s of real time, long enough
    // to observe progress between the start and the end.
    paced.body = QByteArray(4 * 1024 * 1024, 'p');
    paced.pieceSize = 16 * 1024;
    paced.bodyPieceDelayMs = 10;
    panel.server.route("GET", QStringLiteral("/movie/%1/%2/77.mkv").arg(kUser, kPass), paced);
    Spy changes(lib, &LibraryProvider::changed);
    const MediaItem item = film(QStringLiteral("77"));

    ASSERT_TRUE(runTask(downloads().enqueueDownload(item)));
    ASSERT_TRUE(waitFor(item.id, DownloadStatus::downloading));
    ASSERT_TRUE(runUntil([&] { return manager().taskForItemId(item.id)->progress >= 0.05; }));
    // Baseline taken after the status changes at the start, so the counts below measure progress
    // refreshes alone.
    const int atStart = changes.count();
    ASSERT_GE(atStart, 1) << "queued and downloading show at once";

    // Progress steps without a status change: one refresh once 350 ms pass.
    ASSERT_TRUE(runUntil([&] { return manager().taskForItemId(item.id)->progress >= 0.2; }));
    // Progress went from 5% to 20%, dozens of pieces, without a refresh, since the test's clock
    // has not moved.
    EXPECT_EQ(changes.count(), atStart);
    // Checks the limit to the millisecond: nothing at 349 ms, then a single refresh at 350 ms for
    // all the steps gathered so far.
    advance(349);
    EXPECT_EQ(changes.count(), atStart);
    advance(1);
    EXPECT_TRUE(runUntil([&] { return changes.count() == atStart + 1; }));

    // The end is a status change: it shows at once.
    ASSERT_TRUE(waitFor(item.id, DownloadStatus::completed));
    // At least one more refresh than before; the lower bound leaves room for further ones around
    // completion.
    EXPECT_TRUE(runUntil([&] { return changes.count() >= atStart + 2; }));
}

} // namespace
} // namespace kivo::test
