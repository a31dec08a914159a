// The streaming service on the real engine library and a loopback swarm.

#include "loopback_swarm.h"
#include "services/network/platform_http_client.h"
#include "services/torrent/rqbit_engine.h"
#include "services/torrent/torrent_stream_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackSwarm;
using test::runTask;
using test::runUntil;

// A short playable clip, made by ffmpeg from a test pattern.
QByteArray clip(const test::TempDir &dir, const QString &name, const QString &pattern) {
    QProcess ffmpeg;
    ffmpeg.start(test::findProgram("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                               pattern + "=duration=2:size=160x120:rate=10", "-c:v", "mpeg4",
                                               dir.filePath(name)});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return test::readFileBytes(dir.filePath(name));
}

TEST(TorrentStreamEngineTest, SeasonPackStreamsTheChosenEpisodeInMpv) {
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    KIVO_REQUIRE_PROGRAM("mpv");
    qputenv("KIVO_TORRENT_LOOPBACK_ONLY", "1");
    qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
    RqbitEngine::resetForTesting();
    torrent_io::resetForTesting();
    RqbitNative::setLibraryPath(test::rqbitEnginePath());

    test::TempDir dir;
    LoopbackSwarm::Options options;
    options.name = "Show.S01.1080p";
    const QByteArray e1 = clip(dir, "e1.mkv", "testsrc");
    const QByteArray e2 = clip(dir, "e2.mkv", "smptebars");
    const QByteArray e3 = clip(dir, "e3.mkv", "rgbtestsrc");
    ASSERT_FALSE(e1.isEmpty() || e2.isEmpty() || e3.isEmpty()) << "ffmpeg could not make the clips";
    options.files = {{"Show.S01E01.1080p.mkv", e1},
                     {"Show.S01E02.1080p.mkv", e2},
                     {"Show.S01E03.1080p.mkv", e3},
                     {"Subs/Show.S01E02.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n"}};
    options.pieceSize = 16 * 1024;
    QString reason;
    auto swarm = LoopbackSwarm::start(dir.mkdir("swarm"), options, &reason);
    if (!swarm)
        GTEST_SKIP() << reason.toStdString();

    TorrentStreamService service;
    const TorrentPlayback playback = runTask(service.resolveToStream(swarm->magnet(), 2, std::nullopt, 1), 120s);
    EXPECT_EQ(playback.fileName, "Show.S01E02.1080p.mkv");
    EXPECT_EQ(playback.title, "Show.S01.1080p");

    QProcess mpv;
    mpv.start(test::findProgram("mpv"), {"--no-config", "--vo=null", "--ao=null", "--really-quiet", "--frames=5",
                                         playback.streamUrl});
    ASSERT_TRUE(mpv.waitForFinished(60000));
    EXPECT_EQ(mpv.exitCode(), 0) << mpv.readAllStandardError().toStdString();

    // The stream served the chosen episode's bytes.
    const RqbitTorrent details = runTask(torrent_io::client().details(playback.torrentId));
    ASSERT_EQ(details.files.size(), 4);
    const QString downloaded =
        QDir(details.outputFolder).filePath(details.name + "/" + details.files[playback.fileIndex].path);
    ASSERT_TRUE(runUntil([&] { return test::readFileBytes(downloaded) == e2; }, 60s));

    runTask(service.stopActive());
    EXPECT_FALSE(service.activeTorrentId());
    // Forgotten, and its data removed.
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(downloaded); }, 30s));
    try {
        runTask(torrent_io::client().details(playback.torrentId));
        ADD_FAILURE() << "the torrent should be gone";
    } catch (const RqbitApiException &e) {
        EXPECT_EQ(e.statusCode(), 404);
    }
    RqbitNative::setLibraryPath({});
}

// The program's client carries the engine's token; the same requests
// without it are refused and change nothing.
TEST(TorrentStreamEngineTest, OnlyTheProgramsOwnClientIsServed) {
    qputenv("KIVO_TORRENT_LOOPBACK_ONLY", "1");
    RqbitEngine::resetForTesting();
    RqbitNative::setLibraryPath(test::rqbitEnginePath());
    test::TempDir dir;
    RqbitEngine *engine = runTask(RqbitEngine::start(dir.mkdir("engine"), std::nullopt), 30s);
    RqbitClient &client = engine->client();
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:5123456789abcdef0123456789abcdef01234567");
    const RqbitTorrent added = runTask(client.addMagnet(magnet));
    ASSERT_GT(added.id, 0);

    auto http = createPlatformHttpClient();
    const auto bare = [&](const QByteArray &method, const QString &path, const QByteArray &body) {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(client.baseUrl() + path);
        request.body = body;
        if (!body.isEmpty())
            request.headers.set("Content-Type", "text/plain");
        return runTask(http->fetch(std::move(request)), 30s).status;
    };
    EXPECT_EQ(
        bare("POST", "/torrents?is_url=true", "magnet:?xt=urn:btih:6123456789abcdef0123456789abcdef01234567"),
        403);
    EXPECT_EQ(bare("POST", QStringLiteral("/torrents/%1/delete").arg(added.id), {}), 403);
    EXPECT_EQ(runTask(client.details(added.id)).id, added.id);
    // The refused add took no id.
    EXPECT_EQ(runTask(client.addMagnet(
                          QStringLiteral("magnet:?xt=urn:btih:7123456789abcdef0123456789abcdef01234567")))
                  .id,
              added.id + 1);
    runTask(client.remove(added.id, false));
    runTask(client.remove(added.id + 1, false));
    RqbitNative::setLibraryPath({});
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

// Trackers of the public list that never answer do not hold back the
// metadata the magnet's own tracker leads to: each would take ten seconds to
// give up, far past the metadata wait.
TEST(TorrentStreamEngineTest, PublicTrackersThatNeverAnswerDoNotHoldBackTheMagnetsOwn) {
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    qputenv("KIVO_TORRENT_LOOPBACK_ONLY", "1");
    qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
    RqbitEngine::resetForTesting();
    torrent_io::resetForTesting();
    RqbitNative::setLibraryPath(test::rqbitEnginePath());
    const auto metadataWait = torrent_io::timing().streamMetadataTimeout;
    torrent_io::timing().streamMetadataTimeout = 30s;

    test::TempDir dir;
    LoopbackSwarm::Options options;
    options.name = "film.mkv";
    options.singleFile = true;
    const QByteArray film = clip(dir, "film.mkv", "testsrc");
    ASSERT_FALSE(film.isEmpty()) << "ffmpeg could not make the clip";
    options.files = {{"film.mkv", film}};
    QString reason;
    auto swarm = LoopbackSwarm::start(dir.mkdir("swarm"), options, &reason);
    if (!swarm)
        GTEST_SKIP() << reason.toStdString();

    TorrentStreamService service;
    runTask(service.ensureInitialized(), 30s);
    QStringList silent{QStringLiteral("http://127.0.0.1:%1/announce").arg(test::freeLoopbackPort())};
    for (int i = 0; i < 6; ++i)
        silent << QStringLiteral("udp://127.0.0.1:%1/announce").arg(test::freeLoopbackPort());
    torrent_io::setExtraTrackers(silent);
    const TorrentPlayback playback = runTask(service.resolveToStream(swarm->magnet()), 120s);
    EXPECT_EQ(playback.fileName, "film.mkv");
    EXPECT_FALSE(swarm->peersSeen().isEmpty());
    runTask(service.stopActive());
    torrent_io::timing().streamMetadataTimeout = metadataWait;
    RqbitNative::setLibraryPath({});
}

} // namespace
} // namespace kivo
