/*
 * Runs the download queue against real HTTP servers on this machine and checks what it requests,
 * what reaches the disk and which state a task ends in. A task goes from queued to downloading and
 * then to completed or failed; a broken transfer puts it back to queued with a timer on the manual
 * clock, so retries happen only when a test advances that clock. The Wi-Fi gate is used both as a
 * subject and as a tool: it holds a task back while a test prepares its partial file. Waiting is
 * done by running the event loop until a condition holds, because transfers finish asynchronously.
 * The last test covers the plain text and number helpers without a queue.
 */
#include "download_fixture.h"
#include "nginx_server.h"

#include "core/errors.h"
#include "services/playback/drm_kind.h"
#include "support/fake_http_server.h"


namespace kivo::test {
namespace {

using Status = DownloadStatus;

class DownloadQueue : public DownloadFixture {};

// Leaves a task queued with a partial file of its own, then lets it start.
DownloadTask startWithPartial(DownloadFixture &f, DownloadManager &manager, const QString &url,
                              const std::optional<QByteArray> &partial, const QString &dir) {
    // Needs holdQueue() to have been called, or the task could start before its partial file
    // exists. Waiting for the gate makes sure that it has been asked and has refused.
    DownloadTask t = runTask(manager.enqueue(DownloadFixture::film(), url));
    EXPECT_TRUE(runUntil([&] { return manager.waitingForUnmetered(); }));
    if (partial) {
        // The name must be the one the queue itself uses, the task id plus the guessed extension,
        // or the part would not be found. The file is closed at the end of this block, so its
        // bytes are on disk before the download starts.
        QFile file(dir + QLatin1Char('/') + t.id + DownloadManager::guessExtension(url));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*partial);
    }
    runTask(manager.downloadAnyway(t.id));
    (void)f;
    return t;
}

TEST_F(DownloadQueue, ResumesAgainstNginxAndRestartsOnRangeNotSatisfiable) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.available()) << "nginx is missing (scripts/install-deps.sh installs it)";
    const QByteArray data = pattern(3 * 1024 * 1024 + 17);
    nginx.put(QStringLiteral("film.mkv"), data);
    ASSERT_TRUE(nginx.start());
    const QString url = mediaUrl(nginx.port(), QStringLiteral("/film.mkv"));
    const QString size = QString::number(data.size());

    struct Case {
        const char *name;
        std::optional<QByteArray> partial;
        QStringList log;
    };
    // A log line holds path, Range header, status and bytes sent. The file has 3145745 bytes, so
    // resuming at 1000000 sends 2145745. The stale part is ten bytes longer than the file, so its
    // range starts at 3145755, past the end; after the 416 the file is fetched again without a
    // Range.
    const Case cases[] = {
        {"whole", std::nullopt, {QStringLiteral("/film.mkv|-|200|") + size}},
        {"resume", data.left(1000000),
         {QStringLiteral("/film.mkv|bytes=1000000-|206|%1").arg(data.size() - 1000000)}},
        // A stale partial file longer than the remote one.
        {"416", data + QByteArray("stale tail"),
         {QStringLiteral("/film.mkv|bytes=%1-|416|").arg(data.size() + 10), QStringLiteral("/film.mkv|-|200|") + size}},
    };
    // Stays in force for the whole test; each case lets its own task through with downloadAnyway.
    holdQueue();
    const QString dir = downloadsDir();
    qsizetype seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts from before the task is queued. The limit used below allows 41 progress values, 0
        // to 100 % in steps of 2.5, and 6 more for changes of status.
        ChangeCount changes(manager);
        const DownloadTask t = startWithPartial(*this, manager, url, c.partial, dir);
        ASSERT_TRUE(waitFor(t.id, Status::completed));
        const DownloadTask done = *task(t.id);
        ASSERT_TRUE(done.localPath);
        EXPECT_EQ(*done.localPath, dir + QLatin1Char('/') + t.id + QStringLiteral(".mkv"));
        EXPECT_EQ(readFileBytes(*done.localPath), data);
        EXPECT_EQ(done.progress, 1.0);
        EXPECT_EQ(done.statusText, QStringLiteral("3.0 MB"));
        // Progress reaches listeners at most once per 2.5 % step.
        EXPECT_LE(changes.count(), 41 + 6);
        // The server appends to one log for all cases, so the lines of earlier cases are skipped.
        QStringList log = nginx.accessLog().mid(seen);
        seen += log.size();
        // The 416 answer's own body size is nginx's business.
        for (QString &line : log)
            if (line.contains(QLatin1String("|416|")))
                line = line.left(line.lastIndexOf(QLatin1Char('|')) + 1);
        EXPECT_EQ(log, c.log);
        // The cases queue the same film, and queueing a completed item returns its existing task.
        // Without the removal the next case would download nothing.
        runTask(manager.remove(t.id));
        EXPECT_FALSE(QFileInfo::exists(*done.localPath));
    }
}

TEST_F(DownloadQueue, OddUpstreamsNeverCorruptTheFile) {
    FakeHttpServer server;
    const QByteArray data = pattern(200000);
    // Differs from the real data, so a prefix wrongly kept from the old part would show in the
    // comparison.
    const QByteArray junk(5000, 'j');
    struct Case {
        const char *name;
        FakeHandler handler;
        QList<QByteArray> ranges; // the Range header of each request
    };
    int calls = 0;
    const Case cases[] = {
        // Answers 200 with the whole file to a resume: the file is rewritten.
        {"ignores Range", [&](const RecordedRequest &) { return FakeResponse::text(data, 200, "video/mp4"); },
         {"bytes=5000-"}},
        // A 206 that starts at 0 instead of the file's end: fetched again whole.
        {"range elsewhere",
         [&](const RecordedRequest &req) {
             // Claims to be partial content but starts at 0. Appending it would put the whole film
             // behind 5000 bytes of junk, so the queue has to notice the start and ask again
             // without a Range.
             if (req.hasHeader("Range")) {
                 FakeResponse r = FakeResponse::text(data, 206, "video/mp4");
                 r.header("Content-Range", "bytes 0-199999/200000");
                 return r;
             }
             return FakeResponse::text(data, 200, "video/mp4");
         },
         {"bytes=5000-", ""}},
        // The body stops after 70000 of 200000 bytes: retried with Range.
        {"truncated",
         [&](const RecordedRequest &req) {
             // The counter makes the first request alone break off. Sending small pieces with a
             // pause lets the 70000 bytes reach the file before the connection closes, which gives
             // the retry its exact offset.
             if (calls++ == 0) {
                 FakeResponse r = FakeResponse::text(data, 200, "video/mp4");
                 r.closeAfterBodyBytes = 70000;
                 r.pieceSize = 10000;
                 r.bodyPieceDelayMs = 5;
                 return r;
             }
             return FakeResponse::bytesWithRange(req, data, "video/mp4");
         },
         {"", "bytes=70000-"}},
    };
    const QString dir = downloadsDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.route("GET", QStringLiteral("/film.mp4"), c.handler);
        const QString url = mediaUrl(server.port(), QStringLiteral("/film.mp4"));
        const bool truncated = QLatin1String(c.name) == QLatin1String("truncated");
        DownloadTask t;
        if (truncated) {
            // The gate must be open here: downloadAnyway covers a single attempt, and the retry
            // would be held back again.
            manager.setWifiOnly(false);
            t = enqueue(film(), url);
            ASSERT_TRUE(runUntil([&] { return task(t.id)->statusText == QStringLiteral("Retrying (1/5)…"); }));
            // While a retry is due the task is queued, not failed, and the reason is not yet
            // stored as its error.
            EXPECT_EQ(task(t.id)->status, Status::queued);
            EXPECT_FALSE(task(t.id)->error);
        } else {
            // With one attempt allowed, reaching completed also shows that the second request for
            // a misplaced range belongs to the same attempt and is not a retry.
            holdQueue();
            t = startWithPartial(*this, manager, url, junk, dir);
        }
        // finish() advances the clock whenever the task is queued with a timer pending, which
        // carries the truncated case over its retry delay.
        ASSERT_EQ(finish(t.id), Status::completed) << task(t.id)->error.value_or(QString()).toStdString();
        EXPECT_EQ(readFileBytes(*task(t.id)->localPath), data);
        QList<QByteArray> ranges;
        for (const RecordedRequest &r : server.requests())
            ranges.append(r.header("Range"));
        EXPECT_EQ(ranges, c.ranges);
        runTask(manager.remove(t.id));
    }
}

TEST_F(DownloadQueue, TransientFailuresRetryAfterOneToSixteenSecondsThenFail) {
    FakeHttpServer server;
    // Breaks off after 10 of 1000 bytes every time, so no attempt can succeed.
    server.route("GET", QStringLiteral("/film.mp4"), [](const RecordedRequest &) {
        FakeResponse r = FakeResponse::text(QByteArray(1000, 'x'), 200, "video/mp4");
        r.closeAfterBodyBytes = 10;
        return r;
    });
    const DownloadTask t = enqueue(film(), mediaUrl(server.port(), QStringLiteral("/film.mp4")));
    const std::int64_t delays[] = {1000, 2000, 4000, 8000, 16000};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const QString line = QStringLiteral("Retrying (%1/5)…").arg(n);
        ASSERT_TRUE(runUntil([&] { return task(t.id)->statusText == line; }));
        EXPECT_EQ(task(t.id)->status, Status::queued);
        EXPECT_EQ(server.requestCount(), n);
        EXPECT_EQ(clock.pendingTimers(), 1u);
        // One millisecond before the delay is over the task must still wait; the next one starts
        // it. This pins the delay exactly, not just a lower limit.
        clock.advanceMs(delays[n - 1] - 1);
        EXPECT_EQ(task(t.id)->status, Status::queued);
        clock.advanceMs(1);
        EXPECT_EQ(task(t.id)->status, Status::downloading);
    }
    ASSERT_TRUE(waitFor(t.id, Status::failed));
    // The first attempt and five retries make six requests; the sixth failure is final.
    EXPECT_EQ(server.requestCount(), 6);
    // The client's words or the queue's for a body cut short.
    ASSERT_TRUE(task(t.id)->error);
    EXPECT_TRUE(task(t.id)->error->contains(QLatin1String("ended"))) << task(t.id)->error->toStdString();
    EXPECT_FALSE(task(t.id)->statusText);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(DownloadQueue, LastingFailuresFailAtOnce) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/missing.mp4"), FakeResponse::withStatus(404));
    server.route("GET", QStringLiteral("/denied.mp4"), FakeResponse::withStatus(403));
    // A successful answer with no bytes still counts as a failure, because there would be nothing
    // to play.
    server.route("GET", QStringLiteral("/empty.mp4"), FakeResponse::text(QByteArray(), 200, "video/mp4"));
    const std::pair<const char *, const char *> cases[] = {{"/missing.mp4", "Download failed (404)"},
                                                           {"/denied.mp4", "Download failed (403)"},
                                                           {"/empty.mp4", "Download produced an empty file"}};
    for (const auto &[path, error] : cases) {
        SCOPED_TRACE(path);
        // The path serves as the item id too, so the cases are separate items with separate tasks.
        const DownloadTask t = enqueue(film(QLatin1String(path)), mediaUrl(server.port(), QLatin1String(path)));
        ASSERT_TRUE(waitFor(t.id, Status::failed));
        EXPECT_EQ(task(t.id)->error, QLatin1String(error));
        EXPECT_FALSE(task(t.id)->statusText);
        // One request and no pending timer show that these failures are not retried.
        EXPECT_EQ(server.requestCount(QLatin1String(path)), 1);
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

TEST_F(DownloadQueue, WifiGateHoldsTheQueueUntilDownloadAnyway) {
    FakeHttpServer server;
    int calls = 0;
    const QByteArray data = pattern(200000);
    server.route("GET", QStringLiteral("/film.mp4"), [&](const RecordedRequest &req) {
        if (calls++ == 0) {
            FakeResponse r = FakeResponse::text(data, 200, "video/mp4");
            r.closeAfterBodyBytes = 70000;
            // In pieces, so the bytes before the cut reach the file first.
            r.pieceSize = 10000;
            r.bodyPieceDelayMs = 5;
            return r;
        }
        return FakeResponse::bytesWithRange(req, data, "video/mp4");
    });
    bool unmetered = false;
    int asked = 0;
    manager.setWifiOnly(true);
    // Reads the flag at the time of the call, so the test can change the network later without
    // replacing the function.
    manager.isUnmeteredNetwork = [&]() -> QCoro::Task<bool> {
        ++asked;
        co_return unmetered;
    };
    const DownloadTask t = enqueue(film(), mediaUrl(server.port(), QStringLiteral("/film.mp4")));
    ASSERT_TRUE(runUntil([&] { return manager.waitingForUnmetered(); }));
    EXPECT_EQ(task(t.id)->status, Status::queued);
    EXPECT_EQ(server.requestCount(), 0);
    // A task held at the gate still counts as active; the count drops to 0 once it has completed.
    EXPECT_EQ(manager.activeCount(), 1);

    // Allowed once: the first attempt fails transiently and the retry waits again.
    runTask(manager.downloadAnyway(t.id));
    ASSERT_TRUE(runUntil([&] { return task(t.id)->statusText == QStringLiteral("Retrying (1/5)…"); }));
    EXPECT_EQ(server.requestCount(), 1);
    // This is the whole first retry delay. The permission was used up by the failed attempt, so
    // the task meets the gate again and the request count stays at 1.
    clock.advanceMs(1000);
    ASSERT_TRUE(runUntil([&] { return manager.waitingForUnmetered(); }));
    EXPECT_EQ(task(t.id)->status, Status::queued);
    EXPECT_EQ(server.requestCount(), 1);

    // Wi-Fi comes back.
    unmetered = true;
    // Changing the flag is invisible to the manager; this call makes it ask the gate again.
    manager.onNetworkChanged();
    ASSERT_TRUE(waitFor(t.id, Status::completed));
    EXPECT_FALSE(manager.waitingForUnmetered());
    // A Range request shows that the part from the first attempt was kept while the task waited.
    EXPECT_TRUE(server.lastRequest()->header("Range").startsWith("bytes="));
    EXPECT_EQ(readFileBytes(*task(t.id)->localPath), data);
    EXPECT_EQ(manager.activeCount(), 0);

    // A gate that fails lets the download start; so does Wi-Fi only off.
    manager.isUnmeteredNetwork = []() -> QCoro::Task<bool> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would come out of the call itself and not out of the awaited
        // task.
        throw std::runtime_error("no connectivity service");
        co_return false;
    };
    // Wi-Fi only is still on here, so starting at all shows that an error from the gate counts as
    // permission.
    const DownloadTask second = enqueue(film(QStringLiteral("film-2")), mediaUrl(server.port(), QStringLiteral("/film.mp4")));
    EXPECT_TRUE(waitFor(second.id, Status::completed));
    unmetered = false;
    manager.isUnmeteredNetwork = [&]() -> QCoro::Task<bool> { co_return unmetered; };
    manager.setWifiOnly(false);
    const DownloadTask third = enqueue(film(QStringLiteral("film-3")), mediaUrl(server.port(), QStringLiteral("/film.mp4")));
    EXPECT_TRUE(waitFor(third.id, Status::completed));
    EXPECT_GT(asked, 0);
}

TEST_F(DownloadQueue, EligibilityRefusesLiveDrmLoopbackAndDash) {
    const auto item = [](MediaKind kind, MediaOrigin origin = MediaOrigin::iptvXtream) {
        // The item's own address stays empty because isEligible judges the address passed beside
        // it.
        return MediaItem(QStringLiteral("i"), QStringLiteral("I"), QString(), kind, origin);
    };
    MediaItem drm = item(MediaKind::vod);
    // Protection is recognised from the item's headers, so the same address is accepted or refused
    // depending on them.
    drm.httpHeaders = drmHintHeadersFor(DrmKind::widevine);
    MediaItem fiveMinutes = item(MediaKind::catchup);
    struct Case {
        MediaItem item;
        const char *url;
        bool eligible;
    };
    // Live items are refused even with a magnet link. For others a torrent origin or a magnet link
    // is enough, also with DRM headers. Other addresses must be http or https, not loopback and
    // not DASH, whatever the case of the letters. A catch-up item also needs a recognisable form,
    // such as timeshift, m3u8 or a video extension: "play?id=1" is refused for it, while a film
    // with a similar address passes.
    const Case cases[] = {
        {item(MediaKind::vod), "https://cdn.example/film.mkv", true},
        {item(MediaKind::vod), "http://cdn.example/play?id=4", true},
        {item(MediaKind::live), "http://cdn.example/live.ts", false},
        {item(MediaKind::live, MediaOrigin::torrent), "magnet:?xt=urn:btih:abc", false},
        {item(MediaKind::vod, MediaOrigin::torrent), "anything", true},
        {item(MediaKind::vod), "magnet:?xt=urn:btih:abcdef", true},
        {drm, "https://cdn.example/film.mp4", false},
        {drm, "magnet:?xt=urn:btih:abcdef", true},
        {item(MediaKind::vod), "ftp://cdn.example/film.mp4", false},
        {item(MediaKind::vod), "not a url at all", false},
        {item(MediaKind::vod), "http://127.0.0.1:8080/film.mp4", false},
        {item(MediaKind::vod), "http://LOCALHOST/film.mp4", false},
        {item(MediaKind::vod), "https://cdn.example/manifest.MPD", false},
        {item(MediaKind::catchup), "http://panel.example/streaming/timeshift.php?stream=1", true},
        {item(MediaKind::catchup), "http://panel.example/timeshift/u/p/60/2024-05-01:20-15/1.ts", true},
        {item(MediaKind::catchup), "http://panel.example/archive/index.m3u8?token=1", true},
        {item(MediaKind::catchup), "http://panel.example/archive/clip.webm", true},
        {fiveMinutes, "http://panel.example/archive/play?id=1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadManager::isEligible(c.item, QLatin1String(c.url)), c.eligible) << c.url;

    // enqueue applies the same rule and throws before a task is made, so the list stays empty. The
    // explicit failure is needed because a missing exception would otherwise pass unnoticed.
    try {
        runTask(manager.enqueue(drm, QStringLiteral("https://cdn.example/film.mp4")));
        ADD_FAILURE() << "a DRM item was queued";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("This stream cannot be downloaded offline"));
    }
    EXPECT_TRUE(manager.tasks().empty());
}

TEST_F(DownloadQueue, EnqueueReusesLiveTasksAndStartsTheNewestWaitingFirst) {
    FakeHttpServer server;
    FakeResponse held = FakeResponse::text("held file", 200, "video/mp4");
    // The answer is kept back until releaseHeld(), which keeps the first task running while the
    // others pile up behind it.
    held.held = true;
    server.route("GET", QStringLiteral("/a.mp4"), held);
    server.route("GET", QStringLiteral("/b.mp4"), FakeResponse::text("b file", 200, "video/mp4"));
    server.route("GET", QStringLiteral("/c.mp4"), FakeResponse::text("c file", 200, "video/mp4"));
    server.route("GET", QStringLiteral("/bad.mp4"), FakeResponse::withStatus(500));

    const DownloadTask a = enqueue(film(QStringLiteral("a")), mediaUrl(server.port(), QStringLiteral("/a.mp4")));
    // Waits until the request for a has arrived, so a is certainly the running task. Since the
    // newest waiting task goes first, queueing the others earlier could change the order.
    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 1; }));
    const DownloadTask b = enqueue(film(QStringLiteral("b")), mediaUrl(server.port(), QStringLiteral("/b.mp4")));
    const DownloadTask c = enqueue(film(QStringLiteral("c")), mediaUrl(server.port(), QStringLiteral("/c.mp4")));
    // The address differs but the item id is the same, which is enough to return the waiting task.
    EXPECT_EQ(enqueue(film(QStringLiteral("b")), QStringLiteral("http://other.example/b.mp4")).id, b.id);
    EXPECT_EQ(enqueue(film(QStringLiteral("a")), mediaUrl(server.port(), QStringLiteral("/a.mp4"))).id, a.id);
    ASSERT_EQ(manager.tasks().size(), 3u);
    // The list runs from newest to oldest, so it reads c, b, a.
    EXPECT_EQ(manager.tasks()[0].id, c.id);
    EXPECT_EQ(manager.tasks()[2].id, a.id);
    EXPECT_EQ(task(a.id)->status, Status::downloading);
    EXPECT_EQ(manager.activeCount(), 3);

    server.releaseHeld();
    // b is the oldest waiting task and so the last to run; once it is done, the request log holds
    // all three.
    ASSERT_TRUE(waitFor(b.id, Status::completed));
    QStringList order;
    for (const RecordedRequest &r : server.requests())
        order.append(r.path);
    EXPECT_EQ(order, (QStringList{QStringLiteral("/a.mp4"), QStringLiteral("/c.mp4"), QStringLiteral("/b.mp4")}));
    // A completed task is reused as well, again regardless of the new address.
    EXPECT_EQ(enqueue(film(QStringLiteral("c")), QStringLiteral("http://other.example/c.mp4")).id, c.id);

    // A 500 also fails without a retry, which is why the clock is not moved here.
    const DownloadTask bad = enqueue(film(QStringLiteral("d")), mediaUrl(server.port(), QStringLiteral("/bad.mp4")));
    ASSERT_TRUE(waitFor(bad.id, Status::failed));
    const DownloadTask again = enqueue(film(QStringLiteral("d")), mediaUrl(server.port(), QStringLiteral("/bad.mp4")));
    // A failed task is not reused: the item gets a second task and the first stays in the list
    // with its error.
    EXPECT_NE(again.id, bad.id);
    EXPECT_TRUE(waitFor(again.id, Status::failed));
    EXPECT_TRUE(task(bad.id));
    const Json json = task(bad.id)->toJson();
    EXPECT_EQ(json["status"], "failed");
    EXPECT_EQ(json["error"], "Download failed (500)");
    EXPECT_TRUE(json["localPath"].is_null());
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items())
        keys.push_back(key);
    // Compares the order of the keys as well as their names. The status text is not among them, so
    // it does not survive storing.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "item", "remoteUrl", "localPath", "status", "progress", "error"}));
}

TEST_F(DownloadQueue, RemovingARunningTaskKeepsItsPartStartsTheNextAndDeletesOnlyInsideTheFolder) {
    FakeHttpServer server;
    FakeResponse slow = FakeResponse::text(pattern(400000), 200, "video/mp4");
    // About 98 pieces with 5 ms between them keep the transfer going for roughly half a second,
    // long enough to remove the task in the middle.
    slow.pieceSize = 4096;
    slow.bodyPieceDelayMs = 5;
    server.route("GET", QStringLiteral("/slow.mp4"), slow);
    server.route("GET", QStringLiteral("/next.mp4"), FakeResponse::text("next file", 200, "video/mp4"));
    const QString dir = downloadsDir();

    const DownloadTask running = enqueue(film(QStringLiteral("slow")), mediaUrl(server.port(), QStringLiteral("/slow.mp4")));
    ASSERT_TRUE(runUntil([&] { return task(running.id)->progress > 0.05; }));
    holdQueue();
    const DownloadTask next = enqueue(film(QStringLiteral("next")), mediaUrl(server.port(), QStringLiteral("/next.mp4")));
    // The gate is lifted while the first task is still running, so the removal is what lets the
    // next one start.
    manager.setWifiOnly(false);
    runTask(manager.remove(running.id));
    EXPECT_FALSE(task(running.id));
    ASSERT_TRUE(waitFor(next.id, Status::completed));
    EXPECT_FALSE(task(next.id)->error);
    // Removing a running task leaves its part under the usual name; removing a completed one
    // deletes its file.
    const QString partial = dir + QLatin1Char('/') + running.id + QStringLiteral(".mp4");
    EXPECT_TRUE(QFileInfo(partial).isFile());
    EXPECT_LT(QFileInfo(partial).size(), 400000);

    // A completed task's file and folders go; a stored path outside the
    // downloads folder, or one that climbs out of it, is left alone.
    const QString localFile = *task(next.id)->localPath;
    // This task was a plain file, so the folder a playlist would use is made by hand to see it
    // deleted too.
    QDir(dir).mkpath(QStringLiteral("hls-") + next.id);
    runTask(manager.remove(next.id));
    EXPECT_FALSE(QFileInfo::exists(localFile));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/hls-") + next.id));

    TempDir outside;
    const QString kept = outside.write(QStringLiteral("mine.mkv"), "keep me");
    const QString climbing = outside.write(QStringLiteral("climb.mkv"), "keep me too");
    // Begins with the downloads folder but leads out of it again through the parent steps. A check
    // of the beginning of the text alone would take it for a path inside.
    const QString climbingPath = dir + QStringLiteral("/../../../../../../../..") + climbing;
    std::vector<MediaItem> stored;
    for (const auto &[id, path] : {std::pair{QStringLiteral("dl-x1"), kept}, std::pair{QStringLiteral("dl-x2"), climbingPath}}) {
        MediaItem item(id, QStringLiteral("Mine"), path, MediaKind::local, MediaOrigin::download);
        stored.push_back(item);
    }
    manager.restoreCompletedItems(stored);
    // The tasks leave the queue in both cases; only the deletion of their files is refused.
    runTask(manager.remove(QStringLiteral("x1")));
    runTask(manager.remove(QStringLiteral("x2")));
    EXPECT_TRUE(manager.tasks().empty());
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(climbing));
}

// A paused task keeps its part; queueing its item again goes on with the
// same task from the part's end (a Range request), not a new task from zero.
TEST_F(DownloadQueue, APausedTaskResumesFromItsPartWithARangeRequest) {
    const QByteArray data = pattern(400000);
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/film.mp4"), [data](const RecordedRequest &req) {
        // A request with a Range is answered at full speed. The slow answer goes to the first
        // request alone, where the test needs time to pause.
        if (req.hasHeader("Range"))
            return FakeResponse::bytesWithRange(req, data, "video/mp4");
        FakeResponse slow = FakeResponse::text(data, 200, "video/mp4");
        slow.pieceSize = 4096;
        slow.bodyPieceDelayMs = 5;
        return slow;
    });
    const QString url = mediaUrl(server.port(), QStringLiteral("/film.mp4"));
    const DownloadTask first = enqueue(film(), url);
    // Over 5 % means that more than 20000 bytes have arrived, so there is a part to resume from.
    ASSERT_TRUE(runUntil([&] { return task(first.id)->progress > 0.05; }));
    runTask(manager.pause(first.id));
    EXPECT_EQ(task(first.id)->status, Status::paused);
    // Queued again, the item's task goes on: the same id, a Range request.
    const DownloadTask again = enqueue(film(), url);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(manager.tasks().size(), 1u);
    ASSERT_TRUE(waitFor(first.id, Status::completed));
    EXPECT_EQ(readFileBytes(*task(first.id)->localPath), data);
    const QList<RecordedRequest> asked = server.requests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked[0].hasHeader("Range"));
    const QByteArray range = asked[1].header("Range");
    ASSERT_TRUE(range.startsWith("bytes=") && range.endsWith('-')) << range.toStdString();
    // Takes the digits between "bytes=" and the closing dash: for "bytes=20480-", which has 12
    // characters, that is five characters from position 6. The exact offset depends on when the
    // pause took effect, so the test just checks that it lies inside the file.
    const qint64 offset = range.mid(6, range.size() - 7).toLongLong();
    EXPECT_GT(offset, 0);
    EXPECT_LT(offset, data.size());

    // Pausing what is not queued or running changes nothing.
    runTask(manager.pause(first.id));
    EXPECT_EQ(task(first.id)->status, Status::completed);
}

TEST_F(DownloadQueue, ProgressWithoutALengthShowsFivePercent) {
    FakeHttpServer server;
    FakeResponse noLength = FakeResponse::text(pattern(300000), 200, "video/mp4");
    // With no length, and no size estimate for a film, there is no fraction to compute, so a
    // running task shows a fixed 0.05.
    noLength.omitContentLength = true;
    noLength.pieceSize = 30000;
    noLength.bodyPieceDelayMs = 2;
    server.route("GET", QStringLiteral("/film.mp4"), noLength);
    QList<double> seen;
    const DownloadTask t = enqueue(film(), mediaUrl(server.port(), QStringLiteral("/film.mp4")));
    // The handler needs the task's id, so it is connected after queueing. It skips other states,
    // because completion sets the progress to 1.0.
    QObject::connect(&manager, &DownloadManager::changed, &manager, [&] {
        if (const auto now = task(t.id); now && now->status == Status::downloading)
            seen.append(now->progress);
    });
    ASSERT_TRUE(waitFor(t.id, Status::completed));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 0.05);
    EXPECT_EQ(task(t.id)->progress, 1.0);
    EXPECT_EQ(readFileBytes(*task(t.id)->localPath).size(), 300000);
}

TEST_F(DownloadQueue, HlsPlaylistsGoThroughTheHlsDownloaderIntoTheirFolder) {
    FakeHttpServer server;
    // The end marker makes this a finished playlist. The segment names are relative to the
    // playlist, so they are requested as /vod/a.ts and /vod/b.ts.
    server.route("GET", QStringLiteral("/vod/index.m3u8"),
                 FakeResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\na.ts\n#EXTINF:4.0,\nb.ts\n"
                                    "#EXT-X-ENDLIST\n",
                                    200, "application/vnd.apple.mpegurl"));
    server.route("GET", QStringLiteral("/vod/a.ts"), FakeResponse::text(QByteArray(1000, 'a'), 200, "video/mp2t"));
    server.route("GET", QStringLiteral("/vod/b.ts"), FakeResponse::text(QByteArray(1000, 'b'), 200, "video/mp2t"));
    // Without the end marker the playlist counts as live and is refused, so its segment needs no
    // route.
    server.route("GET", QStringLiteral("/live/index.m3u8"),
                 FakeResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\na.ts\n", 200,
                                    "application/vnd.apple.mpegurl"));
    const QString dir = downloadsDir();

    const DownloadTask vod = enqueue(film(QStringLiteral("vod")), mediaUrl(server.port(), QStringLiteral("/vod/index.m3u8")));
    ASSERT_TRUE(waitFor(vod.id, Status::completed)) << task(vod.id)->error.value_or(QString()).toStdString();
    const QString folder = dir + QStringLiteral("/hls-") + vod.id;
    ASSERT_TRUE(task(vod.id)->localPath);
    // The path to play is a file inside the task's own folder, not the folder itself.
    EXPECT_TRUE(task(vod.id)->localPath->startsWith(folder + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(*task(vod.id)->localPath).isFile());
    EXPECT_EQ(task(vod.id)->progress, 1.0);
    // A plain file download ends with its size as the status text; a playlist ends with none.
    EXPECT_FALSE(task(vod.id)->statusText);
    // Removal takes the whole folder with its segments, not just the file that localPath names.
    runTask(manager.remove(vod.id));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A refused playlist fails at once and leaves no folder.
    const DownloadTask live = enqueue(film(QStringLiteral("live")), mediaUrl(server.port(), QStringLiteral("/live/index.m3u8")));
    ASSERT_TRUE(waitFor(live.id, Status::failed));
    EXPECT_TRUE(task(live.id)->error);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/hls-") + live.id));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(DownloadQueueText, NamesSizesExtensionsAndDelays) {
    // Below ten units one decimal is shown, from ten on none. The choice is made before rounding,
    // so one byte less than 10 MB gives "10.0 MB" and the full amount "10 MB". Negative sizes
    // count as 0, and GB is the largest unit, hence "1536 GB".
    const std::pair<qint64, const char *> sizes[] = {{-5, "0 B"},           {0, "0 B"},
                                                     {512, "512 B"},        {1536, "1.5 KB"},
                                                     {15 * 1024, "15 KB"},  {10 * 1024 * 1024 - 1, "10.0 MB"}, {10 * 1024 * 1024, "10 MB"},
                                                     {3 * 1024 * 1024 + 17, "3.0 MB"},
                                                     {1536LL << 30, "1536 GB"}};
    for (const auto &[n, text] : sizes)
        EXPECT_EQ(DownloadManager::formatBytes(n), QLatin1String(text)) << n;

    // The query is ignored and the extension lowered. A timeshift address gives .ts even when it
    // ends in .m3u8, and an address with no known extension falls back to .mp4.
    const std::pair<const char *, const char *> exts[] = {
        {"http://x.example/a/FILM.MKV?token=1", ".mkv"},   {"http://x.example/streaming/timeshift.php?a=1", ".ts"},
        {"http://x.example/timeshift/u/p/60/s/1.m3u8", ".ts"}, {"http://x.example/a.webm", ".webm"},
        {"http://x.example/play?id=3", ".mp4"},            {"http://x.example/a.avi", ".avi"},
        {"http://x.example/a.mov", ".mov"},                {"http://x.example/a.ts", ".ts"},
        {"::not a url", ".mp4"}};
    for (const auto &[url, ext] : exts)
        EXPECT_EQ(DownloadManager::guessExtension(QLatin1String(url)), QLatin1String(ext)) << url;

    // The letters' case does not matter, and m3u8 may also be a folder in the path. The older .m3u
    // does not count.
    const std::pair<const char *, bool> hls[] = {{"http://x.example/a/index.M3U8", true},
                                                 {"http://x.example/a/index.m3u8?token=1", true},
                                                 {"http://x.example/hls/m3u8/1", true},
                                                 {"http://x.example/a/index.mp4", false},
                                                 {"http://x.example/a.m3u", false}};
    for (const auto &[url, is] : hls)
        EXPECT_EQ(DownloadManager::looksLikeHlsPlayUrl(QLatin1String(url)), is) << url;

    // The delay is 1000 ms doubled for each further attempt, so the fifth waits 16000 ms. Numbers
    // below 1 count as the first attempt, and higher ones stay at 16000.
    const std::pair<int, std::int64_t> delays[] = {{0, 1000}, {1, 1000}, {2, 2000}, {3, 4000},
                                                   {4, 8000}, {5, 16000}, {9, 16000}};
    for (const auto &[n, ms] : delays)
        EXPECT_EQ(DownloadManager::retryDelayMs(n), ms) << n;

    MediaItem recording(QStringLiteral("dvr-1-1"), QStringLiteral("R"), QString(), MediaKind::catchup,
                        MediaOrigin::iptvXtream);
    recording.duration = std::chrono::minutes(30);
    // 30 minutes are 1800 seconds, which gives 921600000 bytes. The estimate depends on the kind:
    // the same item as a film gives 0, which means no estimate, although its duration is still
    // set.
    EXPECT_EQ(DownloadManager::estimatedCatchupBytes(recording), 1800LL * 512000);
    recording.kind = MediaKind::vod;
    EXPECT_EQ(DownloadManager::estimatedCatchupBytes(recording), 0);
}

} // namespace
} // namespace kivo::test
