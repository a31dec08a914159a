/*
 * Follows artwork from an address to a decoded picture. KivoImageLoader looks in DecodedImageCache
 * under address and width, otherwise takes the bytes from KivoImageCache, decodes them no wider
 * than asked and keeps the result; a failure gives a transparent pixel that is not kept. The Quick
 * provider is tested on top of the same two caches. Further tests cover the redaction of
 * addresses, the eviction order of decoded images, and the process-wide limits and their clearing
 * under memory pressure.
 */
#include "core/clock.h"
#include "services/diagnostics/kivo_log.h"
#include "services/images/kivo_image_cache.h"
#include "services/images/kivo_image_provider.h"
#include "services/images/kivo_memory.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/image_data.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

bool isTransparentPixel(const QImage &image) {
    // The size is compared first, so pixel() is not called on a null image, whose size is 0 by 0.
    return image.size() == QSize(1, 1) && qAlpha(image.pixel(0, 0)) == 0;
}

// Gives each test its own server, folder, clock and caches, so that request counts and decoded
// images start from zero. It already serves one picture of 400 by 200 pixels.
struct ArtworkFixture {
    ArtworkFixture() {
        cache.setHttpClient(createPlatformHttpClient());
        server.route("GET", QStringLiteral("/wide.png"),
                     FakeResponse::text(pngData(400, 200), 200, "image/png"));
    }
    QString url(const QString &path) const { return server.url(path); }

    FakeHttpServer server;
    TempDir dir;
    ManualClock clock;
    // Member order matters: the cache points to the clock and the loader refers to both caches, so
    // each is built after what it uses and destroyed before it.
    KivoImageCache cache{dir.path(), &clock};
    DecodedImageCache decoded;
    KivoImageLoader loader{cache, decoded};
};

TEST(KivoImageLoader, DecodesNoWiderThanAskedAndKeepsEachWidthOnce) {
    ArtworkFixture f;
    const QString url = f.url(QStringLiteral("/wide.png"));
    // The height follows the picture's 2:1 shape: width 3 gives 1.5, rounded up to 2. Width 0 asks
    // for the natural size.
    const struct {
        int width;
        QSize size;
    } cases[] = {
        {100, QSize(100, 50)}, {400, QSize(400, 200)}, {1000, QSize(400, 200)}, // never enlarged
        {0, QSize(400, 200)},  {3, QSize(3, 2)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runTask(f.loader.load({url, c.width})).size(), c.size) << c.width;
        ASSERT_TRUE(runUntil([&] { return f.cache.pendingDiskWork() == 0; })); // stored before the next
    }
    EXPECT_EQ(f.server.requestCount(), 1); // later widths came from the disk
    // Widths 400, 1000 and 0 give pictures of equal size but are kept apart, since the key holds
    // the width asked for and not the one reached.
    EXPECT_EQ(f.decoded.count(), 5);

    // With the file gone, an answer without a new request can only come from the decoded images.
    QFile::remove(f.dir.filePath(KivoImageCache::cacheKeyFor(url)));
    EXPECT_EQ(runTask(f.loader.load({url, 100})).size(), QSize(100, 50)); // decoded, not loaded
    EXPECT_EQ(f.server.requestCount(), 1);
}

TEST(KivoImageLoader, AMissShowsATransparentPixelAndTheNextRequestTriesAgain) {
    ArtworkFixture f;
    const QString url = f.url(QStringLiteral("/late.png"));
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({url, 200}))));
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({QString(), 200}))));
    // The placeholder must not be kept as a decoded image, or it would go on hiding the picture
    // once the server has it.
    EXPECT_EQ(f.decoded.count(), 0);

    f.server.route("GET", QStringLiteral("/late.png"),
                   FakeResponse::text(pngData(300, 300), 200, "image/png"));
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({url, 200})))); // still within the failure memory
    EXPECT_EQ(f.server.requestCount(QStringLiteral("/late.png")), 1);
    // Ends the failure memory of the byte cache; the loader keeps none of its own that would still
    // block the address.
    f.clock.advanceMs(KivoImageCache::kFailureMemoryMs);
    EXPECT_EQ(runTask(f.loader.load({url, 200})).size(), QSize(200, 200));
    EXPECT_EQ(f.server.requestCount(QStringLiteral("/late.png")), 2);
}

TEST(KivoImageLoader, BytesThatAreNoImageAreDroppedFromDiskAndCountAsAFailure) {
    ArtworkFixture f;
    // The server answers with status 200, so the byte cache accepts the page. Only decoding shows
    // that it is no image, and the loader then has it discarded.
    f.server.route("GET", QStringLiteral("/page.png"), FakeResponse::text("<html>sign in</html>"));
    const QString page = f.url(QStringLiteral("/page.png"));
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({page, 100}))));
    ASSERT_TRUE(runUntil([&] { return f.cache.pendingDiskWork() == 0; }));
    EXPECT_FALSE(QFileInfo::exists(f.dir.filePath(KivoImageCache::cacheKeyFor(page))));
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({page, 100}))));
    // The second load was refused by the failure memory and did not download the page again.
    EXPECT_EQ(f.server.requestCount(QStringLiteral("/page.png")), 1);

    // A stored file gone bad (cut short on disk).
    const QString wide = f.url(QStringLiteral("/wide.png"));
    ASSERT_FALSE(runTask(f.loader.load({wide, 50})).isNull());
    ASSERT_TRUE(runUntil([&] { return f.cache.pendingDiskWork() == 0; }));
    const QString file = f.dir.filePath(KivoImageCache::cacheKeyFor(wide));
    // Twenty bytes are too few for the picture but not an empty file, which the byte cache would
    // answer with a new download instead of handing it on.
    ASSERT_TRUE(QFile::resize(file, 20));
    // A width not used before, since width 50 is already decoded and would be answered without
    // reading the damaged file.
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({wide, 60}))));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(isTransparentPixel(runTask(f.loader.load({wide, 70}))));
    // The one request is the first download: after the discard, width 70 is refused too, as the
    // failure belongs to the address and not to the width.
    EXPECT_EQ(f.server.requestCount(QStringLiteral("/wide.png")), 1);
}

TEST(KivoImageProvider, AnswersThroughTheQuickProviderAtTheRequestedWidth) {
    ArtworkFixture f;
    f.server.route("GET", QStringLiteral("/q.png"), FakeResponse::text(pngData(640, 320), 200, "image/png"));
    std::unique_ptr<QQmlImageProviderBase> base(createKivoImageProvider(f.cache, f.decoded));
    // The engine knows the provider only by its base class; the cast proves that it is the
    // asynchronous kind, which answers with a response object.
    auto *provider = dynamic_cast<QQuickAsyncImageProvider *>(base.get());
    ASSERT_TRUE(provider);

    const auto request = [&](const QString &url, QSize size) {
        // The whole address is percent-encoded into the id, so its slashes, question mark and
        // ampersands stay part of one id.
        const QString id = QString::fromUtf8(QUrl::toPercentEncoding(url));
        std::unique_ptr<QQuickImageResponse> response(provider->requestImageResponse(id, size));
        // The spy is attached after the request was made, so this relies on finished() coming in a
        // later turn of the loop.
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        EXPECT_TRUE(runUntil([&] { return finished.count() == 1; }));
        // The caller owns the factory it is given, hence the unique_ptr.
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        return texture ? texture->image() : QImage();
    };
    // Only the width counts: 640 by 320 at width 160 gives 80 rows, although the height asked for
    // is 0.
    EXPECT_EQ(request(f.url(QStringLiteral("/q.png?w=1&token=abc")), QSize(160, 0)).size(), QSize(160, 80));
    // The query must reach the server unchanged; redaction is for display and not for the request.
    EXPECT_EQ(f.server.lastRequest(QStringLiteral("/q.png"))->queryValue(QStringLiteral("token")),
              QStringLiteral("abc"));
    // An unset size means no limit, so the picture comes at its natural width.
    EXPECT_EQ(request(f.url(QStringLiteral("/q.png?w=1&token=abc")), QSize()).size(), QSize(640, 320));
    EXPECT_TRUE(isTransparentPixel(request(f.url(QStringLiteral("/none.png")), QSize(100, 100))));

    // A response the toolkit drops before its load ends is no fault.
    f.server.route("GET", QStringLiteral("/slow.png"), [](const RecordedRequest &) {
        FakeResponse r = FakeResponse::text(pngData(10, 10), 200, "image/png");
        r.delayMs = 200;
        return r;
    });
    // Deleted before the loop runs again, so the load ends with no response left to notify.
    delete provider->requestImageResponse(
        QString::fromUtf8(QUrl::toPercentEncoding(f.url(QStringLiteral("/slow.png")))), QSize(10, 10));
    ASSERT_TRUE(runUntil([&] { return f.server.requestCount(QStringLiteral("/slow.png")) == 1; }));
    // The load still runs to its end and is kept: /q.png at two widths plus /slow.png make three.
    // The missing picture added nothing.
    ASSERT_TRUE(runUntil([&] { return f.decoded.count() == 3; }));
}

TEST(KivoImageProvider, KeysAndAddressesRedactTheirSecrets) {
    // Parameter names match whatever their case and keep their spelling; only the value is
    // replaced. A name given twice keeps its first value, and text without a query comes back as
    // it was.
    const struct {
        const char *url;
        const char *redacted;
    } cases[] = {
        {"https://img.example/p.jpg?api_key=s3cret&width=300",
         "https://img.example/p.jpg?api_key=REDACTED&width=300"},
        {"http://plex.local/photo?X-Plex-Token=abc&Width=200",
         "http://plex.local/photo?X-Plex-Token=REDACTED&Width=200"},
        {"http://h/a?AUTH=1&sig=2&Password=3&signature=4",
         "http://h/a?AUTH=REDACTED&sig=REDACTED&Password=REDACTED&signature=REDACTED"},
        {"http://h/a?width=1&width=2", "http://h/a?width=1"},
        {"http://h/logo.png", "http://h/logo.png"},
        {"not a url at all", "not a url at all"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactArtworkUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.redacted)) << c.url;

    const KivoImageKey key{QStringLiteral("http://h/p.jpg?token=t0p"), 320};
    EXPECT_EQ(key.toString(),
              QStringLiteral("KivoImageProvider(\"http://h/p.jpg?token=REDACTED\", width: 320)"));
    // Equality uses the full address and the width, and equal keys must hash alike or a hash
    // lookup would miss them.
    EXPECT_EQ(key, (KivoImageKey{key.url, 320}));
    EXPECT_NE(key, (KivoImageKey{key.url, 321}));
    EXPECT_EQ(qHash(key), qHash(KivoImageKey{key.url, 320}));
}

TEST(DecodedImageCache, DropsTheLeastRecentlyUsedPastEitherLimit) {
    DecodedImageCache cache;
    const QImage small(10, 10, QImage::Format_ARGB32); // 400 bytes
    // The byte limit is far above three small images, so only the count can force one out here.
    cache.setLimits(3, 1'000'000);
    for (int i = 0; i < 3; ++i)
        cache.insert({QString::number(i), 10}, small);
    // A hit makes 0 the most recently used, which leaves 1 as the oldest when the fourth image
    // comes in.
    EXPECT_FALSE(cache.find({QStringLiteral("0"), 10}).isNull()); // 0 is used again
    cache.insert({QStringLiteral("3"), 10}, small);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_TRUE(cache.find({QStringLiteral("1"), 10}).isNull());
    EXPECT_FALSE(cache.find({QStringLiteral("0"), 10}).isNull());
    EXPECT_TRUE(cache.find({QStringLiteral("0"), 11}).isNull());

    // Three images take 1200 bytes, so the lower limit has to drop one at once, without waiting
    // for the next insert.
    cache.setLimits(100, 1000); // two images fit
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(cache.bytes(), 800);
    // The image replaces the one under the same key, and at 1600 bytes it exceeds the limit of
    // 1000 even alone, so everything goes, itself included.
    cache.insert({QStringLiteral("0"), 10},
                 QImage(20, 20, QImage::Format_ARGB32)); // 1600 bytes: fits nowhere
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.bytes(), 0);
}

TEST(KivoMemory, LimitsFollowTheDeviceAndPressureEmptiesTheCaches) {
    // Without a memory class the TV flag decides: 800 images and 96 MiB, or 1500 and 192 MiB. A
    // small class (1 or 128 here) lowers both kinds to 500 and 64 MiB, while 0 counts as unknown.
    const struct {
        bool tv;
        std::optional<int> memoryClass;
        int images;
        qint64 bytes;
    } cases[] = {
        {false, std::nullopt, 1500, 201'326'592},
        {true, std::nullopt, 800, 100'663'296},
        {true, 128, 500, 67'108'864},
        {false, 1, 500, 67'108'864},
        {false, 0, 1500, 201'326'592},
        {true, 200, 800, 100'663'296},
    };
    DecodedImageCache &shared = DecodedImageCache::instance();
    for (const auto &c : cases) {
        KivoMemory::configureImageCache(c.tv, c.memoryClass);
        EXPECT_EQ(shared.maxImages(), c.images) << c.tv << " " << c.memoryClass.value_or(-1);
        EXPECT_EQ(shared.maxBytes(), c.bytes) << c.tv << " " << c.memoryClass.value_or(-1);
    }
    // The instance is shared by the whole process, so it is put back to the non-TV limits after
    // the table.
    KivoMemory::configureImageCache(false);

    TempDir dir;
    KivoLog::Options options;
    options.directory = dir.filePath(QStringLiteral("logs"));
    options.console = [](LogLevel, const QString &) {};
    KivoLog log(options);
    KivoLog::installInstance(&log);
    // At four bytes per pixel the two images take 1 MiB and half a MiB, the 1.5 MB that the log
    // line must report.
    shared.insert({QStringLiteral("a"), 1}, QImage(512, 512, QImage::Format_ARGB32)); // 1 MiB
    shared.insert({QStringLiteral("b"), 1}, QImage(256, 512, QImage::Format_ARGB32));
    int dropped = 0;
    KivoMemory::handleMemoryPressure([&] { ++dropped; });
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(shared.count(), 0);
    EXPECT_EQ(shared.bytes(), 0);
    const QStringList lines = log.recentLines();
    // The log is a local object, so it is uninstalled before the assertion below, which could
    // leave the test early and let the installed pointer dangle.
    KivoLog::installInstance(nullptr);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("pressure: cleared imageCache (was 2 imgs / 1.5 MB)")))
        << lines.last().toStdString();
}

} // namespace
