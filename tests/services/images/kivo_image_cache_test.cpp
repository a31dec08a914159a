/*
 * Checks how KivoImageCache loads artwork bytes, stores them in a folder, remembers failures and
 * trims the folder. Each network test runs a local fake server and a temporary folder, and drives
 * the load coroutines with runTask() or runUntil(). A load can hand back its bytes before they are
 * on disk, so checks of a freshly stored file first wait for pendingDiskWork() to reach zero. The
 * failure tests pass in a ManualClock to control elapsed time, and the trim tests set file
 * modification times to stand for last use.
 */
#include "core/clock.h"
#include "services/images/kivo_image_cache.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <vector>

using namespace kivo;
using namespace kivo::test;

namespace {

using Bytes = std::optional<QByteArray>;

// The address is taken by value because the coroutine may outlive the caller's temporary string;
// the cache and the vector are references and must outlive the task. Results arrive in order of
// completion, not of starting.
QCoro::Task<> loadInto(KivoImageCache &cache, QString url, std::vector<Bytes> &results) {
    Bytes bytes = co_await cache.load(std::move(url));
    results.push_back(std::move(bytes));
}

TEST(KivoImageCache, TheStartupThrottleLimitsDownloadsUntilItIsSwitchedOff) {
    FakeHttpServer server;
    FakeResponse slow = FakeResponse::text("art");
    // The delay has to be far longer than the 200 ms watch below, so that no download finishes and
    // frees a slot while the counts are compared.
    slow.delayMs = 2500;
    server.route("GET", QStringLiteral("/art/*"), slow);
    TempDir dir;
    KivoImageCache cache(dir.path());
    cache.setHttpClient(createPlatformHttpClient());
    cache.setStartupThrottle(true);

    std::vector<Bytes> results;
    std::vector<QCoro::Task<>> loads;
    // Eight different addresses, so no two loads can share a download: two run under the throttle
    // and six wait.
    for (int i = 0; i < 8; ++i)
        loads.push_back(loadInto(cache, server.url(QStringLiteral("/art/%1").arg(i)), results));
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; }));
    ASSERT_TRUE(runUntil([&] { return cache.queuedDownloads() == 6; })); // after their disk lookups
    // Gives a wrongly started third download time to reach the server; checked at once, the count
    // of two would prove little.
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(cache.activeDownloads(), 2);
    EXPECT_EQ(cache.queuedDownloads(), 6);

    cache.setStartupThrottle(true); // the current value: nothing moves
    EXPECT_EQ(cache.activeDownloads(), 2);
    cache.setStartupThrottle(false);
    // Read without running the loop in between, so switching the throttle off must start the
    // waiting downloads inside the call itself.
    EXPECT_EQ(cache.activeDownloads(), KivoImageCache::kMaxDownloads);
    // Two were already running and four come from the queue of six, which makes six requests and
    // leaves two waiting.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 6; }));
    EXPECT_EQ(cache.queuedDownloads(), 2);

    // The last two downloads start only once earlier ones end, so at least two delays of 2.5
    // seconds pass here and the wait needs a wide limit.
    ASSERT_TRUE(runUntil([&] { return results.size() == 8; }, std::chrono::seconds(20)));
    for (const Bytes &bytes : results)
        EXPECT_EQ(bytes, QByteArray("art"));
    EXPECT_EQ(server.requestCount(), 8);
    EXPECT_EQ(cache.activeDownloads(), 0);
}

TEST(KivoImageCache, LoadsGiveNothingForUnusableAnswersAndShareOneDownload) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/ok.png"), FakeResponse::text("png"));
    server.route("GET", QStringLiteral("/empty.png"), FakeResponse::text(""));
    server.route("GET", QStringLiteral("/gone.png"), FakeResponse::text("not found page", 404));
    FakeResponse slow = FakeResponse::text("shared");
    slow.delayMs = 300;
    server.route("GET", QStringLiteral("/shared.png"), slow);
    TempDir dir;
    KivoImageCache cache(dir.path());
    cache.setHttpClient(createPlatformHttpClient());

    // Blanks around an address are cut off before it is used, so this reaches the plain /ok.png
    // route.
    EXPECT_EQ(runTask(cache.load(QStringLiteral("  ") + server.url(QStringLiteral("/ok.png")) +
                                 QStringLiteral(" "))),
              QByteArray("png"));
    // An empty body, an error status, a blank address, one without a scheme and a refused
    // connection must all end as an empty optional, not as an exception.
    const std::vector<QString> nothing{server.url(QStringLiteral("/empty.png")),
                                       server.url(QStringLiteral("/gone.png")), QStringLiteral("   "),
                                       QStringLiteral("no-scheme/poster.jpg"),
                                       QStringLiteral("http://127.0.0.1:1/refused.png")};
    for (const QString &url : nothing)
        EXPECT_FALSE(runTask(cache.load(url))) << url.toStdString();
    // Only /ok.png, /empty.png and /gone.png reach this server; the other three addresses never
    // touch it.
    EXPECT_EQ(server.requestCount(), 3);

    std::vector<Bytes> results;
    // Both loads start before the loop runs again, and the 300 ms delay keeps the first open, so
    // the second has to join it. Each caller still gets its own full answer.
    auto first = loadInto(cache, server.url(QStringLiteral("/shared.png")), results);
    auto second = loadInto(cache, server.url(QStringLiteral("/shared.png")), results);
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], QByteArray("shared"));
    EXPECT_EQ(results[1], QByteArray("shared"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/shared.png")), 1);
}

TEST(KivoImageCache, AReleasedClientGivesWayToADefaultOne) {
    TempDir dir;
    KivoImageCache cache(dir.path());
    // No client was set, so the cache makes its own on first request.
    const auto own = cache.httpClient();
    ASSERT_TRUE(own);
    EXPECT_EQ(cache.httpClient(), own); // made once and kept
    const auto library = createPlatformHttpClient();
    cache.setHttpClient(library);
    EXPECT_EQ(cache.httpClient(), library);
    // Releasing compares identity: a client that is not the current one changes nothing, so a late
    // release cannot take away a client set since.
    cache.releaseHttpClient(createPlatformHttpClient()); // not the one in use
    EXPECT_EQ(cache.httpClient(), library);
    cache.releaseHttpClient(library);
    const auto fresh = cache.httpClient();
    EXPECT_TRUE(fresh);
    // The test still holds the released client, so the new one cannot happen to sit at the same
    // address and the comparison is reliable.
    EXPECT_NE(fresh, library);
}

// Files of `size` bytes that take no disk space, last used `ageS` seconds apart
// (the first is the oldest).
void fillFolder(const QString &folder, int files, qint64 size) {
    QDir().mkpath(folder);
    // Starting ten days back with one minute between files, even 33 files span only 32 minutes and
    // all stay older than anything a test writes itself.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
    for (int i = 0; i < files; ++i) {
        // The number is padded to two digits (old07, old12), so sorting by name equals sorting by
        // age for up to 100 files.
        QFile file(QDir(folder).filePath(QStringLiteral("old%1").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        // The time is set after the resize, which would otherwise mark the file as just modified.
        // A failed assertion here leaves only this helper, not the calling test.
        ASSERT_TRUE(file.setFileTime(start.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
}

// Adds up the nominal file sizes, as the limits do, so files without real content count in full.
// Subfolders are not entered, and a missing folder gives 0.
qint64 folderBytes(const QString &folder) {
    qint64 total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

constexpr qint64 kMiB = 1024 * 1024;

TEST(KivoImageCache, CacheKeysFollowBothHashesAndTheLength) {
    // A key is two hashes of eight hex digits each, followed by the length in hex: "abc" ends in 3
    // and the empty address in 0.
    const struct {
        QString url;
        const char *key;
    } cases[] = {
        {QStringLiteral("abc"), "1a47e90b0b885c8b3"},
        {QString(), "811c9dc5000015050"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivoImageCache::cacheKeyFor(c.url), QLatin1String(c.key)) << c.url.toStdString();
    const QString longUrl = QStringLiteral("http://host/") + QString(300, QLatin1Char('a'));
    // The address has 12 + 300 = 312 characters, which is 138 in hex; a decimal length would end
    // in 312.
    EXPECT_TRUE(KivoImageCache::cacheKeyFor(longUrl).endsWith(QLatin1String("138")));
    // Both addresses have the same length, so the hashes alone must tell the accented letter from
    // the plain one.
    EXPECT_NE(KivoImageCache::cacheKeyFor(QStringLiteral("http://h/\u00e9")),
              KivoImageCache::cacheKeyFor(QStringLiteral("http://h/e")));
}

TEST(KivoImageCache, DownloadsAreStoredAndLaterLoadsAnswerFromDisk) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/poster.jpg"), FakeResponse::text("poster bytes"));
    TempDir dir;
    const QString url = server.url(QStringLiteral("/poster.jpg"));
    const QString file = dir.filePath(KivoImageCache::cacheKeyFor(url));
    {
        KivoImageCache cache(dir.path());
        cache.setHttpClient(createPlatformHttpClient());
        EXPECT_EQ(runTask(cache.load(url)), QByteArray("poster bytes"));
        // The bytes are handed out before the write is sure to be done; the file is read below, so
        // the write has to finish first.
        ASSERT_TRUE(runUntil([&] { return cache.pendingDiskWork() == 0; }));
        EXPECT_EQ(cache.folder(), dir.path());
    }
    EXPECT_EQ(readFileBytes(file), QByteArray("poster bytes"));
    // Exactly one file, named by the key: the write leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{KivoImageCache::cacheKeyFor(url)});

    // A later run: the file is used (and counts as used now), nothing is downloaded.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // A new cache on the same folder knows nothing of the first load, so a right answer with no
    // second request must come from the file.
    KivoImageCache next(dir.path());
    next.setHttpClient(createPlatformHttpClient());
    EXPECT_EQ(runTask(next.load(QStringLiteral(" ") + url + QStringLiteral("\t"))),
              QByteArray("poster bytes"));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_GT(QFileInfo(file).lastModified(), old.addDays(1));

    // An empty file is no answer: the address is downloaded again.
    QFile::resize(file, 0);
    EXPECT_EQ(runTask(next.load(url)), QByteArray("poster bytes"));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(KivoImageCache, AFailedAddressIsNotAskedAgainForFiveMinutes) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/logo.png"), FakeResponse::text("missing", 404));
    TempDir dir;
    // Time moves only when the test advances it, so five minutes pass without waiting. The cache
    // keeps a pointer to the clock, which is therefore declared first.
    ManualClock clock;
    KivoImageCache cache(dir.path(), &clock);
    cache.setHttpClient(createPlatformHttpClient());
    const QString url = server.url(QStringLiteral("/logo.png"));

    EXPECT_FALSE(runTask(cache.load(url)));
    EXPECT_EQ(server.requestCount(), 1);
    clock.advanceMs(KivoImageCache::kFailureMemoryMs - 1);
    // One millisecond before the end the address is still refused, and the added blanks do not
    // make it a different one.
    EXPECT_FALSE(runTask(cache.load(QStringLiteral("  ") + url)));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    server.route("GET", QStringLiteral("/logo.png"), FakeResponse::text("logo"));
    // Now exactly kFailureMemoryMs have passed since the failure, and that is enough. The refused
    // load in between did not start the period anew, or one more millisecond would not do.
    clock.advanceMs(1);
    EXPECT_EQ(runTask(cache.load(url)), QByteArray("logo"));
    EXPECT_EQ(server.requestCount(), 2);

    // Forgetting the failures lets a failed address be asked at once.
    server.route("GET", QStringLiteral("/other.png"), FakeResponse::withStatus(500));
    const QString other = server.url(QStringLiteral("/other.png"));
    EXPECT_FALSE(runTask(cache.load(other)));
    // The clock stands still here, so the second request can only come from the cleared memory.
    cache.dropTransientMemory();
    EXPECT_FALSE(runTask(cache.load(other)));
    EXPECT_EQ(server.requestCount(QStringLiteral("/other.png")), 2);
}

TEST(KivoImageCache, OnlyBodiesUpToTheLimitAreStored) {
    FakeHttpServer server;
    const QByteArray atLimit(KivoImageCache::kMaxStoredBytes, 'a');
    const QByteArray overLimit(KivoImageCache::kMaxStoredBytes + 1, 'b');
    server.route("GET", QStringLiteral("/at.jpg"), FakeResponse::text(atLimit, 200, "image/jpeg"));
    server.route("GET", QStringLiteral("/over.jpg"), FakeResponse::text(overLimit, 200, "image/jpeg"));
    TempDir dir;
    KivoImageCache cache(dir.path());
    cache.setHttpClient(createPlatformHttpClient());
    const QString at = server.url(QStringLiteral("/at.jpg"));
    const QString over = server.url(QStringLiteral("/over.jpg"));
    EXPECT_EQ(runTask(cache.load(at)), atLimit);
    EXPECT_EQ(runTask(cache.load(over)), overLimit); // given, not kept
    // Without this wait the missing file for the larger body could just mean that its write had
    // not happened yet.
    ASSERT_TRUE(runUntil([&] { return cache.pendingDiskWork() == 0; }));
    EXPECT_EQ(QFileInfo(dir.filePath(KivoImageCache::cacheKeyFor(at))).size(), atLimit.size());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(KivoImageCache::cacheKeyFor(over))));
}

TEST(KivoImageCache, DiscardedBytesLeaveTheDiskAndCountAsAFailure) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/bad.png"), FakeResponse::text("<html>no image</html>"));
    TempDir dir;
    ManualClock clock;
    KivoImageCache cache(dir.path(), &clock);
    cache.setHttpClient(createPlatformHttpClient());
    const QString url = server.url(QStringLiteral("/bad.png"));
    const QString file = dir.filePath(KivoImageCache::cacheKeyFor(url));

    ASSERT_TRUE(runTask(cache.load(url)));
    // The discard must win over a write still under way; a write landing afterwards would bring
    // the bad file back.
    cache.discard(url); // while its write may still run
    ASSERT_TRUE(runUntil([&] { return cache.pendingDiskWork() == 0; }));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(runTask(cache.load(url)));
    // The refused load made no request: a discarded address is remembered like a failed download.
    EXPECT_EQ(server.requestCount(), 1);

    // A stored file that turns out bad goes the same way.
    clock.advanceMs(KivoImageCache::kFailureMemoryMs);
    ASSERT_TRUE(runTask(cache.load(url)));
    ASSERT_TRUE(runUntil([&] { return cache.pendingDiskWork() == 0; }));
    ASSERT_TRUE(QFileInfo::exists(file));
    cache.discard(QStringLiteral(" ") + url);
    // No write is pending this time, so the file must be gone as soon as discard() returns.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(runTask(cache.load(url)));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(KivoImageCache, TrimDeletesTheLeastRecentlyUsedFilesDownToTheTarget) {
    // With 10 MiB files, 33 make 330 MiB, over the 320 MiB cap. Deleting runs on to the lower
    // target of 250 MiB, so 8 files go and 25 stay; the gap keeps the next few writes from
    // trimming again.
    const struct {
        int files;
        int deleted;
    } cases[] = {
        {30, 0}, // 300 MiB: under the cap
        {32, 0}, // 320 MiB: at the cap
        {33, 8}, // 330 MiB: down to 250 MiB
    };
    for (const auto &c : cases) {
        TempDir dir;
        fillFolder(dir.path(), c.files, 10 * kMiB);
        EXPECT_EQ(KivoImageCache::trimDirectory(dir.path()), c.deleted) << c.files;
        const QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(left.size(), c.files - c.deleted);
        if (c.deleted > 0) {
            EXPECT_LE(folderBytes(dir.path()), KivoImageCache::kTrimToBytes);
            // With old00 to old07 deleted, the first name left must be old08.
            EXPECT_EQ(left.first(),
                      QStringLiteral("old%1").arg(c.deleted, 2, 10, QLatin1Char('0'))); // oldest gone
        }
    }
    // A missing folder counts as nothing to delete, not as an error.
    EXPECT_EQ(KivoImageCache::trimDirectory(QStringLiteral("/nonexistent/kivo/image_cache")), 0);
}

TEST(KivoImageCache, TheFolderIsTrimmedWhenFirstFoundAndAfterEnoughWrites) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/img/*"), FakeResponse::text("img"));
    TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("image_cache"));
    fillFolder(folder, 33, 10 * kMiB);
    KivoImageCache cache(folder);
    cache.setHttpClient(createPlatformHttpClient());

    EXPECT_EQ(runTask(cache.load(server.url(QStringLiteral("/img/first")))), QByteArray("img"));
    ASSERT_TRUE(runUntil([&] { return cache.pendingDiskWork() == 0; }));
    // Strictly below the target, because the trim also counts the 3 bytes just stored: after eight
    // deletions 250 MiB and 3 bytes remain, so a ninth file goes and about 240 MiB stay.
    EXPECT_LT(folderBytes(folder), KivoImageCache::kTrimToBytes);

    // Over the cap again: the next trim waits for enough written files.
    for (int i = 0; i < 9; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("new%1").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(10 * kMiB));
    }
    ASSERT_GT(folderBytes(folder), KivoImageCache::kTrimAboveBytes);
    std::vector<Bytes> results;
    std::vector<QCoro::Task<>> loads;
    // Each address is new, so each load writes one file. With the first load before the trim, that
    // makes kWritesPerTrim - 1 writes, one short of the next trim.
    for (int i = 0; i < KivoImageCache::kWritesPerTrim - 2; ++i)
        loads.push_back(loadInto(cache, server.url(QStringLiteral("/img/%1").arg(i)), results));
    ASSERT_TRUE(runUntil([&] { return results.size() == loads.size() && cache.pendingDiskWork() == 0; },
                         std::chrono::seconds(60)));
    EXPECT_GT(folderBytes(folder), KivoImageCache::kTrimAboveBytes); // 249 writes so far

    // This write completes the count and sets off the trim that the ones before it did not.
    EXPECT_EQ(runTask(cache.load(server.url(QStringLiteral("/img/last")))), QByteArray("img"));
    ASSERT_TRUE(runUntil([&] { return cache.pendingDiskWork() == 0; }));
    EXPECT_LE(folderBytes(folder), KivoImageCache::kTrimToBytes);
}

} // namespace
