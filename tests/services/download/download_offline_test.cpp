/*
 * Checks how finished downloads live on as local media items and how they are found again. Most
 * tests first put stored items into the queue with restoreCompletedItems, then read the tasks, the
 * items made from them or the path to play. The link between the two forms is the id: a task "x"
 * is stored as the item "dl-x", and restoring takes the prefix off again. Two tests also run
 * transfers against a local server, one to get a failed task and one to measure progress against
 * an estimated size. The queue is shared state within a test, so the order in which tasks are
 * added matters to the lookups.
 */
#include "download_fixture.h"

#include "services/download/catchup_windows.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "support/fake_http_server.h"


namespace kivo::test {
namespace {

using Status = DownloadStatus;

class OfflineItems : public DownloadFixture {
protected:
    // Has the shape restoring expects: a local item with the file's path as its playUrl. Another
    // origin can be passed to make an item that is refused.
    static MediaItem stored(const QString &id, const QString &path, MediaOrigin origin = MediaOrigin::download) {
        return MediaItem(id, QStringLiteral("Stored ") + id, path, MediaKind::local, origin);
    }

    // The id and the address change with the first argument while the series id stays the same, so
    // two items with different ids can still be matched as one episode.
    static MediaItem episodeItem(const QString &id, const QString &source, int season, int number) {
        MediaItem item(id, QStringLiteral("Episode"), QStringLiteral("http://cdn.example/") + id + QStringLiteral(".mkv"),
                       MediaKind::series, MediaOrigin::iptvXtream);
        item.seriesId = QStringLiteral(" show-1 ");
        item.sourceId = source;
        item.seasonNumber = season;
        item.episodeNumber = number;
        return item;
    }
};

TEST_F(OfflineItems, RestoreIsIdempotentAndSkipsWhatCannotPlay) {
    const QString file = documents.dir().write(QStringLiteral("film.mkv"), "film");
    // Two of the five get through. "dl-aaa" becomes the task "aaa", and "bbb", which has no
    // prefix, keeps its id. A blank path, an origin other than download and a bare "dl-" with no
    // id behind it are skipped.
    const std::vector<MediaItem> list = {
        stored(QStringLiteral("dl-aaa"), file),
        stored(QStringLiteral("bbb"), file),
        stored(QStringLiteral("dl-ccc"), QStringLiteral("  ")),
        stored(QStringLiteral("dl-ddd"), file, MediaOrigin::url),
        stored(QStringLiteral("dl-"), file),
    };
    // Connected before the first restore, which must notify once for the whole list and not once
    // per task. The repeated restores further down must add nothing to this count.
    ChangeCount changes(manager);
    manager.restoreCompletedItems(list);
    ASSERT_EQ(manager.tasks().size(), 2u);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(manager.tasks()[0].id, QStringLiteral("aaa"));
    EXPECT_EQ(manager.tasks()[1].id, QStringLiteral("bbb"));
    for (const DownloadTask &t : manager.tasks()) {
        EXPECT_EQ(t.status, Status::completed);
        EXPECT_EQ(t.progress, 1.0);
        EXPECT_EQ(t.localPath, file);
        // A stored item brings one address, its playUrl, and the restored task uses it for both
        // the local path and the remote one.
        EXPECT_EQ(t.remoteUrl, file);
    }

    // Storing and restoring again keeps the ids and adds nothing.
    const std::vector<MediaItem> again = manager.completedItems();
    // "bbb" went in without a prefix and comes out as "dl-bbb". Both forms lead to the same task
    // id, so restoring either list finds the tasks already there.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].id, QStringLiteral("dl-aaa"));
    EXPECT_EQ(again[1].id, QStringLiteral("dl-bbb"));
    manager.restoreCompletedItems(again);
    manager.restoreCompletedItems(list);
    EXPECT_EQ(manager.tasks().size(), 2u);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(OfflineItems, OfflineItemCarriesTheAirDateOfARecording) {
    DateTime::Fields f;
    f.year = 2024;
    f.month = 5;
    f.day = 1;
    f.hour = 20;
    f.minute = 15;
    const DateTime start = *DateTime::fromFields(f, false);
    // The air time travels in the id, as the epoch milliseconds after the last dash. No other
    // field of this item holds it, so asLocalItem has to read it from there to produce "2024-05-01
    // 20:15".
    MediaItem recording(QStringLiteral("dvr-dl-42-300-600-") + QString::number(start.msSinceEpoch()),
                        QStringLiteral("News"), QStringLiteral("http://panel.example/timeshift.php"),
                        MediaKind::catchup, MediaOrigin::iptvXtream);
    recording.posterUrl = QStringLiteral("http://img.example/p.jpg");
    recording.duration = std::chrono::minutes(75);
    // The archive days and the headers belong to the remote stream and are set here to see them
    // cleared in the local item. The poster, the duration and the tmdbId describe the recording
    // itself and must survive.
    recording.catchupDays = 3;
    recording.httpHeaders = {{QStringLiteral("Referer"), QStringLiteral("x")}};
    recording.tmdbId = 7;

    struct Case {
        std::optional<QString> subtitle;
        std::optional<QString> expected;
    };
    // A subtitle is trimmed and the air date put behind it; without a subtitle the date stands
    // alone. One that already contains the date is left as it is, so the date does not appear
    // twice.
    const Case cases[] = {
        {QStringLiteral(" Season 1 "), QStringLiteral("Season 1 · 2024-05-01 20:15")},
        {std::nullopt, QStringLiteral("2024-05-01 20:15")},
        {QStringLiteral("aired 2024-05-01 20:15"), QStringLiteral("aired 2024-05-01 20:15")},
    };
    for (const Case &c : cases) {
        DownloadTask task;
        task.id = QStringLiteral("t1");
        task.item = recording;
        task.item.subtitle = c.subtitle;
        task.localPath = QStringLiteral("/data/downloads/t1.ts");
        const MediaItem local = task.asLocalItem();
        EXPECT_EQ(local.subtitle, c.expected);
        EXPECT_EQ(local.id, QStringLiteral("dl-t1"));
        EXPECT_EQ(local.playUrl, QStringLiteral("/data/downloads/t1.ts"));
        EXPECT_EQ(local.kind, MediaKind::local);
        EXPECT_EQ(local.origin, MediaOrigin::download);
        EXPECT_EQ(local.group, QStringLiteral("Downloads"));
        EXPECT_EQ(local.releaseDate, QStringLiteral("2024-05-01 20:15"));
        EXPECT_EQ(local.catchupDays, 0);
        EXPECT_TRUE(local.httpHeaders.isEmpty());
        EXPECT_EQ(local.posterUrl, recording.posterUrl);
        EXPECT_EQ(local.duration, recording.duration);
        EXPECT_EQ(local.tmdbId, 7);
    }
    DownloadTask plain;
    plain.id = QStringLiteral("t2");
    plain.item = film();
    // With no air date to add, a blank subtitle becomes no subtitle at all instead of an empty
    // one. This task has no local path either, so its item keeps the remote address.
    plain.item.subtitle = QStringLiteral("   ");
    EXPECT_EQ(plain.asLocalItem().subtitle, std::nullopt);
    EXPECT_EQ(plain.asLocalItem().playUrl, plain.item.playUrl);
}

TEST_F(OfflineItems, LookupsPreferTheBestStatusAndMatchEpisodesAcrossIds) {
    const QString fileA = documents.dir().write(QStringLiteral("a.mkv"), "a");
    const QString fileB = documents.dir().write(QStringLiteral("b.mkv"), "b");
    // Newest first: a failed try, then two completed copies of one episode.
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/ep.mkv"), FakeResponse::withStatus(404));
    const DownloadTask failed = enqueue(episodeItem(QStringLiteral("ep-1"), QStringLiteral("src1"), 1, 2),
                                        mediaUrl(server.port(), QStringLiteral("/ep.mkv")));
    // A 404 is not retried, so this ends without moving the clock. The failed task has to be in
    // the queue before the completed copies are restored.
    ASSERT_TRUE(waitFor(failed.id, Status::failed));
    DownloadTask newer;
    newer.id = QStringLiteral("t-newer");
    newer.item = episodeItem(QStringLiteral("ep-1"), QStringLiteral("src1"), 1, 2);
    newer.status = Status::completed;
    newer.progress = 1;
    newer.localPath = fileA;
    // Both copies describe the same episode and differ in task id and file, so the answers below
    // tell which copy was picked.
    DownloadTask older = newer;
    older.id = QStringLiteral("t-older");
    older.localPath = fileB;

    std::vector<MediaItem> restore;
    for (const DownloadTask &t : {newer, older}) {
        MediaItem item = t.item;
        // Builds by hand what completedItems would store: the prefixed id, the file path as the
        // address and the download origin. Restoring would skip the item without that origin.
        item.id = QStringLiteral("dl-") + t.id;
        item.playUrl = t.localPath.value_or(QStringLiteral("x"));
        item.origin = MediaOrigin::download;
        restore.push_back(item);
    }
    manager.restoreCompletedItems(restore);
    ASSERT_EQ(manager.tasks().size(), 3u);
    // Only completed tasks with a file are offline items.
    EXPECT_EQ(manager.completedItems().size(), 2u);
    EXPECT_EQ(manager.taskForItemId(QStringLiteral("dl-t-newer"))->id, QStringLiteral("t-newer"));
    EXPECT_FALSE(manager.taskForItemId(QStringLiteral("nothing")));

    // The same episode from the same source, by series, season and episode.
    const MediaItem asked = episodeItem(QStringLiteral("other-id"), QStringLiteral("src1"), 1, 2);
    // Neither copy has the id "other-id", so the match rests on the episode's own data. Of two
    // completed copies, the later one in the restored list is returned.
    EXPECT_EQ(manager.bestTaskFor(asked)->id, QStringLiteral("t-older"));
    EXPECT_EQ(manager.offlinePlayPathFor(asked), fileB);
    // An item without a source still matches, while a different source or another episode number
    // does not.
    const MediaItem noSource = episodeItem(QStringLiteral("other-id"), QString(), 1, 2);
    EXPECT_TRUE(manager.bestTaskFor(noSource));
    EXPECT_FALSE(manager.bestTaskFor(episodeItem(QStringLiteral("other-id"), QStringLiteral("src2"), 1, 2)));
    EXPECT_FALSE(manager.bestTaskFor(episodeItem(QStringLiteral("other-id"), QStringLiteral("src1"), 1, 3)));
    MediaItem byUrl = film(QStringLiteral("unrelated"));
    // Matched by address alone: the id is unknown, but the playUrl without its outer spaces is the
    // file of "t-newer".
    byUrl.playUrl = QStringLiteral(" ") + fileA + QStringLiteral(" ");
    EXPECT_EQ(manager.bestTaskFor(byUrl)->id, QStringLiteral("t-newer"));

    // The two lookups differ on purpose here. bestTaskFor weighs the status and returns a
    // completed copy, while taskForItemId goes by the id, and "ep-1" is the id of the failed task;
    // the copies were restored under "dl-" ids.
    EXPECT_EQ(manager.bestTaskFor(failed.item)->id, QStringLiteral("t-older"));
    EXPECT_EQ(manager.taskForItemId(QStringLiteral("ep-1"))->id, failed.id);
    EXPECT_EQ(manager.bestTaskFor(failed.item, true)->status, Status::completed);

    // Watch progress reaches every copy of the episode.
    manager.syncItemProgress(failed.item, std::chrono::minutes(40), 0.5);
    for (const DownloadTask &t : manager.tasks())
        EXPECT_EQ(t.item.progress, 0.5) << t.id.toStdString();

    // A file deleted from disk gives no path; a file moved into the data root plays from there.
    QFile::remove(fileA);
    QFile::remove(fileB);
    EXPECT_FALSE(manager.offlinePlayPathFor(asked));
    const QString legacy = AppDocuments::documentsFolder() + QStringLiteral("/old.mkv");
    const QString moved = AppDocuments::relocate(legacy, AppDocuments::documentsFolder(),
                                                 runTask(AppDocuments::directory()));
    // The two roots have to differ, or the stored path would exist as it stands and the check
    // further down would prove nothing about moving.
    ASSERT_NE(moved, legacy);
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(moved).path());
    QFile out(moved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("moved");
    out.close();
    EXPECT_EQ(manager.offlinePlayPathFor(stored(QStringLiteral("dl-legacy"), legacy)), moved);
    EXPECT_FALSE(manager.offlinePlayPathFor(stored(QStringLiteral("dl-web"), QStringLiteral("https://x.example/a.mp4"))));
}

TEST_F(OfflineItems, ProgressSyncReplacesChangedTasksOnly) {
    const QString file = documents.dir().write(QStringLiteral("a.mkv"), "a");
    MediaItem item = stored(QStringLiteral("dl-t1"), file);
    item.duration = std::chrono::minutes(20);
    manager.restoreCompletedItems({item});
    // Connected after the restore, so the restore's own notification is not counted.
    ChangeCount changes(manager);

    // Progress above 1 is cut to 1.0, and a missing duration leaves the 20 minutes in place.
    manager.syncItemProgress(item, std::nullopt, 1.7);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(manager.tasks()[0].item.progress, 1.0);
    EXPECT_EQ(manager.tasks()[0].item.duration, std::chrono::minutes(20));
    EXPECT_TRUE(manager.tasks()[0].item.lastWatchedAt);
    EXPECT_EQ(manager.tasks()[0].id, QStringLiteral("t1"));
    EXPECT_EQ(manager.tasks()[0].status, Status::completed);

    // Both calls repeat values the task already has, so no change is announced, although the item
    // was watched again.
    manager.syncItemProgress(item, std::nullopt, 1.0);
    manager.syncItemProgress(item, std::chrono::minutes(20), 1.0);
    EXPECT_EQ(changes.count(), 1);
    // The last argument turns the notification off, not the update: the count stays at 1 while the
    // duration moves to 25 minutes.
    manager.syncItemProgress(item, std::chrono::minutes(25), 0.2, false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(manager.tasks()[0].item.duration, std::chrono::minutes(25));

    EXPECT_EQ(manager.completedItems().size(), 1u);
}

TEST_F(OfflineItems, CatchupClipFromTheXtreamPanelIsMeasuredAgainstItsEstimate) {
    FakeXtreamPanel panel;
    const QByteArray clip = pattern(6 * 1024 * 1024);
    // One route serves every path: the panel's API gets an empty list and any other request gets
    // the clip. Leaving out the length forces the queue to estimate the size, and pieces of 256
    // KiB make 24 steps of progress.
    panel.server.route("GET", QStringLiteral("/*"), [&](const RecordedRequest &req) {
        if (req.path == QLatin1String("/player_api.php"))
            return FakeResponse::json("[]");
        FakeResponse r = FakeResponse::text(clip, 200, "video/mp2t");
        r.omitContentLength = true;
        r.pieceSize = 256 * 1024;
        return r;
    });
    IptvSource source = xtreamSource(QStringLiteral("http://panel.test:%1").arg(panel.server.port()), std::nullopt,
                                     QStringLiteral("user"), QStringLiteral("pass"));

    // A one-minute programme two hours ago, no pads: a 60-second window.
    const DateTime now = DateTime::nowLocal(clock);
    const DvrDownloadWindow window = computeDvrDownloadWindow(
        now.addMs(-2 * 3600 * 1000), std::chrono::minutes(1), std::chrono::milliseconds(0),
        std::chrono::milliseconds(0), std::chrono::hours(48), now);
    ASSERT_EQ(window.duration, std::chrono::seconds(60));
    const QString url = XtreamClient::catchupUrl(window.duration, source, window.start, QStringLiteral("77"));
    // The start time goes into the id so that the finished item can show its air date, which the
    // last checks compare.
    MediaItem item(QStringLiteral("dvr-dl-77-0-0-%1").arg(window.start.msSinceEpoch()), QStringLiteral("Evening News"),
                   url, MediaKind::catchup, MediaOrigin::iptvXtream);
    item.duration = window.duration;
    ASSERT_TRUE(DownloadManager::isEligible(item, url)) << url.toStdString();

    QList<double> seen;
    // Connected before the task exists, so no early step is missed. Only running tasks are
    // recorded; otherwise the 1.0 of the completed task would be the last value.
    QObject::connect(&manager, &DownloadManager::changed, &manager, [&] {
        for (const DownloadTask &t : manager.tasks())
            if (t.status == Status::downloading)
                seen.append(t.progress);
    });
    const DownloadTask t = enqueue(item, url);
    ASSERT_TRUE(waitFor(t.id, Status::completed));
    const DownloadTask done = *task(t.id);
    EXPECT_TRUE(done.localPath->endsWith(QLatin1String(".ts")));
    EXPECT_EQ(readFileBytes(*done.localPath), clip);
    const RecordedRequest request = panel.server.requests().last();
    EXPECT_TRUE(request.target.contains("user")) << request.target.toStdString();
    EXPECT_TRUE(request.target.contains("77"));

    // 6 MiB of an estimated 60 × 512000 bytes.
    const double expected = double(clip.size()) / (60.0 * 512000);
    // 6291456 of 30720000 bytes is about 0.205. Progress is reported in steps of 0.025, so the
    // last value seen can lag behind that by less than one step.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_LE(seen.last(), expected);
    EXPECT_GT(seen.last(), expected - 0.025);

    const std::vector<MediaItem> offline = manager.completedItems();
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].subtitle, formatCatchupAirDate(window.start));
    EXPECT_EQ(offline[0].playUrl, *done.localPath);
}

} // namespace
} // namespace kivo::test
