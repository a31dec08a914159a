// A large generated playlist from its bytes (served over loopback, or read
// from a local folder) through the ingest worker into the live and VOD
// databases, with the UI loop's longest turn measured on the way.
#include "core/errors.h"
#include "m3u_ingest_support.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/network/platform_http_client.h"
#include "services/storage/app_documents.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <gtest/gtest.h>

using namespace kivo;
using test::runTask;

namespace {

constexpr int kEntries = 100'000;
// Time limit for runs over the full playlist, wide enough for slow machines; it is no performance
// goal.
constexpr auto kLong = std::chrono::minutes(4);

// The film count comes from the generator itself, and every other entry is a channel, so the
// expected numbers follow any change of kEntries.
const qint64 kFilms = test::generatedFilmCount(kEntries);
const qint64 kChannels = kEntries - kFilms;

// The longest gap between turns of the UI loop while it runs.
class LoopLagProbe {
public:
    // A timer due every 2 ms notes the time since its last turn. When something holds the loop for
    // 50 ms, the next turn comes late and the gap reads about 50.
    LoopLagProbe() {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        // The clock starts first, so m_last at 0 marks the beginning and a delay before the very
        // first turn counts as well.
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Gives each test its own documents folder and two databases, plus coroutines that run a playlist
// through ingest and storage in the order the tests need.
class M3uIngestEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        // The folder is captured by value, because the provider is called after SetUp() has
        // returned.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
    }
    void TearDown() override {
        // The databases close while the documents folder is still set and on disk; the temporary
        // folder goes only with the fixture itself.
        live.close();
        vod.close();
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }

    // Arguments are taken by value, so they live in the coroutine while it is suspended, whatever
    // the caller does with its own.
    QCoro::Task<test::StoredIngest> ingestAndStore(QByteArray bytes, std::optional<QString> baseDir,
                                                   M3uIngestOptions options = {}) {
        QCoro::Task<M3uIngestResult> ingesting =
            ingestM3uBytesInIsolate(std::move(bytes), std::move(baseDir), {}, {}, sourceId, std::move(options));
        M3uIngestResult result = co_await ingesting;
        // Storing starts only with a complete ingest result. When the worker throws, the co_await
        // above passes the error on and neither database is touched.
        QCoro::Task<test::StoredIngest> storing = test::storeIngest(std::move(result), live, vod, sourceId);
        co_return co_await storing;
    }

    QCoro::Task<test::StoredIngest> downloadAndStore(std::shared_ptr<HttpClient> client, QString url) {
        QCoro::Task<HttpResult> fetching = client->get(QUrl(url));
        HttpResult response = co_await fetching;
        // An error page is turned away here and never reaches the parser as if it were a playlist.
        if (response.status != 200)
            throw UserFacingError(QStringLiteral("playlist download failed (%1)").arg(response.status));
        // A downloaded playlist has no local folder, so no base directory is passed for relative
        // entries.
        QCoro::Task<test::StoredIngest> storing = ingestAndStore(std::move(response.body), std::nullopt);
        co_return co_await storing;
    }

    void expectStoredCounts(qint64 channels, qint64 films) {
        EXPECT_EQ(runTask(live.countChannels(sourceId)), channels);
        EXPECT_EQ(runTask(vod.countItems()), films);
    }

    // Declared first and so destroyed last: the folder outlives both database objects.
    test::TempDir dir;
    const QString sourceId = QStringLiteral("src-m3u");
    LiveChannelDb live{QStringLiteral("default")};
    VodCatalogDb vod{QStringLiteral("default")};
};

} // namespace

TEST_F(M3uIngestEndToEnd, LoopbackPlaylistLandsInBothDatabases) {
    const QByteArray bytes = test::generatedPlaylist(kEntries, false);
    test::FakeHttpServer server;
    server.route("GET", QStringLiteral("/get.php"), test::FakeResponse::text(bytes, 200, "audio/x-mpegurl"));
    test::FakeResponse truncated = test::FakeResponse::text(bytes, 200, "audio/x-mpegurl");
    // The server closes the connection halfway through the body, so the client has to notice the
    // missing rest and not pass on half a playlist.
    truncated.closeAfterBodyBytes = bytes.size() / 2;
    server.route("GET", QStringLiteral("/truncated.m3u"), truncated);
    std::shared_ptr<HttpClient> client = createPlatformHttpClient();
    // Both databases are opened before the probe starts, so the cost of opening them does not show
    // up in the measured gap.
    runTask(live.database());
    runTask(vod.ensureOpen());

    test::StoredIngest result;
    qint64 longest = 0;
    {
        LoopLagProbe probe;
        // The probe lives only around this call; generating the playlist and checking the results
        // would block the loop and spoil the figure.
        result = runTask(downloadAndStore(client, server.url(QStringLiteral("/get.php"))), kLong);
        longest = probe.longestMs();
    }
    EXPECT_EQ(result.epgUrl, QStringLiteral("http://guide.example/epg.xml"));
    EXPECT_EQ(result.channels, kChannels);
    EXPECT_EQ(result.films, kFilms);
    EXPECT_GT(result.families, 0);
    EXPECT_GT(result.listings, 0);
    expectStoredCounts(kChannels, kFilms);
    const std::vector<MediaItem> first = runTask(live.channelsByIds({result.firstChannelId}));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].playUrl, QStringLiteral("http://streams.example/live/2.ts"));
    // Work goes to the worker and the databases' threads; the UI loop only
    // takes slices in. The gap is reported, not bounded: timing goals live in
    // the ingest benchmark, not in a test on a shared host.
    RecordProperty("longest_ui_gap_ms", static_cast<int>(longest));
    std::printf("longest UI loop gap: %lld ms\n", static_cast<long long>(longest));

    // A download cut short and a worker that fails leave both databases as they were.
    EXPECT_ANY_THROW(runTask(downloadAndStore(client, server.url(QStringLiteral("/truncated.m3u"))), kLong));
    M3uIngestOptions failing;
    // Replaces the worker's job with one that throws, to show that the error keeps its type on the
    // way back to the awaiting coroutine.
    failing.work = [](const QByteArray &, const QString &, const std::optional<QString> &, const GuideDisplayNames &,
                      const PreferredStreams &) -> M3uIngestResult {
        throw DecodeError(QStringLiteral("playlist unreadable"));
    };
    EXPECT_THROW(runTask(ingestAndStore(test::generatedPlaylist(10, false), std::nullopt, failing)), DecodeError);
    // The same counts as after the good run: the failed attempts neither added rows nor cleared
    // the old ones.
    expectStoredCounts(kChannels, kFilms);
}

TEST_F(M3uIngestEndToEnd, LocalPlaylistWithRelativeEntries) {
    const QString folder = dir.mkdir(QStringLiteral("playlists"));
    const QString path = dir.write(QStringLiteral("playlists/list.m3u"), test::generatedPlaylist(kEntries, true));
    // For a playlist on disk this gives the folder that its relative entries are resolved against.
    const std::optional<QString> baseDir = M3uPlaylistIo::localBaseDir(path);
    ASSERT_TRUE(baseDir.has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read before the probe starts, so the blocking read is not measured.
    QByteArray bytes = file.readAll();
    runTask(live.database());
    runTask(vod.ensureOpen());

    test::StoredIngest result;
    qint64 longest = 0;
    {
        LoopLagProbe probe;
        result = runTask(ingestAndStore(std::move(bytes), baseDir), kLong);
        longest = probe.longestMs();
    }
    EXPECT_EQ(result.channels, kChannels);
    EXPECT_EQ(result.films, kFilms);
    expectStoredCounts(kChannels, kFilms);
    RecordProperty("longest_ui_gap_ms", static_cast<int>(longest));

    const std::vector<MediaItem> channels = runTask(live.channelsByIds({result.firstChannelId}));
    ASSERT_EQ(channels.size(), 1u);
    // Both paths are cleaned before comparing, so a leftover "./" or doubled slash makes no
    // difference.
    EXPECT_EQ(QDir::cleanPath(channels[0].playUrl), QDir::cleanPath(folder + QStringLiteral("/live/2.ts")));
    // A sample of three films in row order is enough to see that film entries are resolved against
    // the playlist's folder just like channels.
    VodPageQuery query;
    query.order = VodCatalogOrder::rowid;
    query.limit = 3;
    const std::vector<MediaItem> films = runTask(vod.pageItems(query));
    ASSERT_EQ(films.size(), 3u);
    for (const MediaItem &film : films)
        EXPECT_TRUE(QDir::cleanPath(film.playUrl).startsWith(QDir::cleanPath(folder + QStringLiteral("/films/"))))
            << film.playUrl.toStdString();
}
