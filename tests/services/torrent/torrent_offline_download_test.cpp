// Offline torrent downloads: against a scripted engine (its entry points are
// plain functions, its HTTP interface a loopback server) for the rules, and
// on the real engine library with a loopback swarm.

#include "loopback_swarm.h"
#include "services/torrent/rqbit_engine.h"
#include "services/torrent/torrent_errors.h"
#include "services/torrent/torrent_offline_download.h"
#include "services/torrent/torrent_stream_service.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::RecordedRequest;
using test::runTask;
using test::runUntil;

struct OfflineScriptedLibrary {
    static inline int port = 0;
    static int32_t start(const char *, const char *) { return port; }
    static int32_t setSocksProxy(const char *) { return port; }
    static const char *error() { return nullptr; }
    static void stop() {}
    static int32_t currentPort() { return port; }
};

const char kOfflineMagnet[] = "magnet:?xt=urn:btih:00112233445566778899aabbccddeeff00112233&dn=Film";

void writeBytes(const QString &path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

class TorrentOfflineScripted : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
        RqbitEngine::resetForTesting();
        torrent_io::resetForTesting();
        OfflineScriptedLibrary::port = server.port();
        RqbitEngine::setLoaderForTesting([] {
            return RqbitNative({&OfflineScriptedLibrary::start, &OfflineScriptedLibrary::stop,
                                &OfflineScriptedLibrary::currentPort, &OfflineScriptedLibrary::setSocksProxy,
                                &OfflineScriptedLibrary::error});
        });
        torrent_io::timing().pollPause = 10ms;
        auto &t = torrent_io::offlineTiming();
        t.metadataTimeout = 2000ms;
        t.passPause = 10ms;
        t.diskPause = 1ms;
        saveDir = dir.mkdir("downloads/torrent-job");
        server.route("POST", "/torrents",
                     FakeResponse::json(R"({"id": 1, "details": {"name": "Film", "files": []}})"));
        server.route("POST", "/torrents/1/update_only_files", FakeResponse::json("{}"));
        server.route("POST", "/torrents/1/delete", FakeResponse::json("{}"));
        server.route("POST", "/torrents/1/forget", FakeResponse::json("{}"));
        stats(R"({"state": "live", "progress_bytes": 100, "total_bytes": 100, "finished": true})");
    }
    void TearDown() override {
        RqbitEngine::resetForTesting();
        RqbitEngine::setLoaderForTesting({});
        torrent_io::timing() = torrent_io::Timing{};
        torrent_io::offlineTiming() = torrent_io::OfflineTiming{};
        torrent_io::resetForTesting();
    }

    // The torrent's files, written by "the engine" into the save folder.
    void details(const nlohmann::json &files) {
        const nlohmann::json d{
            {"id", 1}, {"name", "Film"}, {"output_folder", saveDir.toStdString()}, {"files", files}};
        server.route("GET", "/torrents/1", FakeResponse::json(QByteArray::fromStdString(d.dump())));
    }
    void stats(const QByteArray &json) {
        server.route("GET", "/torrents/1/stats/v1", FakeResponse::json(json));
    }

    QCoro::Task<QString> download(std::function<bool()> isCancelled = {}) {
        return service.downloadOffline(
            std::nullopt, std::move(isCancelled), "job", kOfflineMagnet, [this](double p) { progress << p; },
            std::nullopt, saveDir, std::nullopt);
    }
    QString failureOf(QCoro::Task<QString> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    test::TempDir dir;
    QString saveDir;
    FakeHttpServer server;
    TorrentStreamService service;
    QList<double> progress;
};

TEST_F(TorrentOfflineScripted, FinishedFileIsMovedToTheJobNameAndTheTorrentForgotten) {
    struct Case {
        const char *what;
        nlohmann::json files;
        QString written; // where the engine wrote it, inside the save folder
        QString target;
        bool moved;
    };
    const QList<Case> cases{
        {"no extension: .mkv",
         nlohmann::json::array(
             {{{"name", "Film/Film 2020"}, {"components", {"Film 2020"}}, {"length", 100}}}),
         "Film/Film 2020", "job.mkv", true},
        {"extension of the file",
         nlohmann::json::array(
             {{{"name", "Film/extras/a.txt"}, {"length", 5}}, {{"name", "Film/Film.mp4"}, {"length", 100}}}),
         "Film/Film.mp4", "job.mp4", true},
        {"already at the target", nlohmann::json::array({{{"name", "job.avi"}, {"length", 100}}}), "job.avi",
         "job.avi", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        details(c.files);
        writeBytes(QDir(saveDir).filePath(c.written), 100);
        const QString path = runTask(download());
        EXPECT_EQ(path.toStdString(), QDir::cleanPath(QDir(saveDir).filePath(c.target)).toStdString());
        EXPECT_EQ(QFileInfo(path).size(), 100);
        EXPECT_EQ(QFile::exists(QDir(saveDir).filePath(c.written)), !c.moved);
        EXPECT_EQ(server.requestCount("/torrents/1/forget"), 1);
        EXPECT_EQ(server.requestCount("/torrents/1/delete"), 0);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(service.offlineTorrentIds().isEmpty());
        QFile::remove(path);
    }
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest("/torrents/1/update_only_files")->body.toStdString()),
              nlohmann::json::parse(R"({"only_files": [0]})"));
    EXPECT_EQ(server.lastRequest("/torrents")->queryValue("output_folder"), QDir(saveDir).absolutePath());
}

TEST_F(TorrentOfflineScripted, AShortFileIsNotAcceptedUntilItIsWhole) {
    details(nlohmann::json::array({{{"name", "Film/Film.mkv"}, {"length", 100}}}));
    const QString written = QDir(saveDir).filePath("Film/Film.mkv");
    writeBytes(written, 97);
    std::atomic<int> reads{0};
    server.route("GET", "/torrents/1/stats/v1", [&](const RecordedRequest &) {
        // The first read is the metadata wait's; the third comes after ten
        // looks at the short file.
        if (++reads == 3) {
            QFile f(written);
            if (f.open(QIODevice::Append))
                f.write("xxx");
        }
        return FakeResponse::json(
            R"({"state": "live", "progress_bytes": 97, "total_bytes": 100, "finished": true,
                                      "file_progress": [97]})");
    });
    EXPECT_EQ(runTask(download()), QDir::cleanPath(QDir(saveDir).filePath("job.mkv")));
    EXPECT_EQ(reads.load(), 3);
    EXPECT_EQ(progress, (QList<double>{0.97, 0.97, 1.0}));

    // An announced length of 0: any non-empty file of that name will do.
    details(nlohmann::json::array({{{"name", "Film/Zero.mkv"}, {"length", 0}}}));
    writeBytes(QDir(saveDir).filePath("deep/er/Zero.mkv"), 3);
    stats(R"({"state": "live", "finished": true})");
    EXPECT_EQ(runTask(download()), QDir::cleanPath(QDir(saveDir).filePath("job.mkv")));
}

TEST_F(TorrentOfflineScripted, FailuresForgetTheTorrentAndLeaveNoJob) {
    struct Case {
        const char *what;
        nlohmann::json files;
        QByteArray stats;
        QString error;
    };
    const QList<Case> cases{
        {"a parent step in the engine's path",
         nlohmann::json::array({{{"name", "Film/../../outside.mkv"},
                                 {"components", {"..", "..", "outside.mkv"}},
                                 {"length", 100}}}),
         R"({"state": "live", "finished": true})",
         "Torrent file path leaves the download folder: ../../outside.mkv"},
        {"an engine error while downloading",
         nlohmann::json::array({{{"name", "Film/Film.mkv"}, {"length", 100}}}),
         R"({"state": "error", "error": "disk full"})", "Timed out waiting for torrent to finish."},
    };
    writeBytes(dir.filePath("downloads/outside.mkv"), 100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        details(c.files);
        // The metadata wait reads the state too: it sees "live" first.
        std::atomic<int> reads{0};
        const QByteArray later = c.stats;
        server.route("GET", "/torrents/1/stats/v1", [&reads, later](const RecordedRequest &) {
            return FakeResponse::json(++reads == 1 ? QByteArray(R"({"state": "live"})") : later);
        });
        EXPECT_EQ(failureOf(download()), c.error);
        EXPECT_EQ(server.requestCount("/torrents/1/forget"), 1);
        EXPECT_EQ(server.requestCount("/torrents/1/delete"), 0);
        EXPECT_TRUE(service.offlineTorrentIds().isEmpty());
        EXPECT_TRUE(service.cancelledOfflineIds().isEmpty());
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("downloads/outside.mkv")));
    EXPECT_FALSE(QFile::exists(QDir(saveDir).filePath("job.mkv")));
}

TEST_F(TorrentOfflineScripted, CancelDuringTheMetadataWaitDeletesTheTorrent) {
    std::atomic<bool> deleted{false};
    server.route("GET", "/torrents/1", [&deleted](const RecordedRequest &) {
        return deleted ? FakeResponse::json(R"({"error": "not found"})", 404)
                       : FakeResponse::json(R"({"id": 1, "files": []})");
    });
    stats(R"({"state": "initializing"})");
    server.route("POST", "/torrents/1/delete", [&deleted](const RecordedRequest &) {
        deleted = true;
        return FakeResponse::json("{}");
    });
    bool done = false;
    QString error;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto task = download();
            co_await task;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        done = true;
    };
    auto running = run();
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/torrents/1") >= 2; }));
    EXPECT_EQ(service.offlineTorrentIds().value("job"), 1);
    runTask(service.cancelOfflineDownload("job"));
    EXPECT_TRUE(service.offlineTorrentIds().isEmpty());
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(error, "Torrent disappeared before metadata arrived.");
    EXPECT_EQ(server.requestCount("/torrents/1/delete"), 1);
    EXPECT_EQ(server.requestCount("/torrents/1/forget"), 0);
    EXPECT_TRUE(service.cancelledOfflineIds().isEmpty());
}

TEST(TorrentOfflineLocate, StaysInsideTheFolders) {
    test::TempDir dir;
    const QString save = dir.mkdir("save");
    writeBytes(dir.filePath("save/Pack/Show/E1.mkv"), 4);
    writeBytes(dir.filePath("secret.mkv"), 4);
    writeBytes(dir.filePath("save/empty/E2.mkv"), 0);
    const auto find = [&](const QString &name, const QString &path) {
        return torrent_io::locateDownloadedFile(RqbitFile{0, name, path, 4}, save, dir.filePath("save/Pack"));
    };
    EXPECT_EQ(find("E1.mkv", "Show/E1.mkv"), QDir::cleanPath(dir.filePath("save/Pack/Show/E1.mkv")));
    EXPECT_EQ(find("E1.mkv", "Other\\E1.mkv"), QDir::cleanPath(dir.filePath("save/Pack/Show/E1.mkv")));
    EXPECT_EQ(find("secret.mkv", "../../secret.mkv"), std::nullopt);
    EXPECT_EQ(find("E2.mkv", "empty/E2.mkv"), std::nullopt);
    EXPECT_TRUE(torrent_io::leavesFolder("a/../b"));
    EXPECT_TRUE(torrent_io::leavesFolder("a\\..\\b"));
    EXPECT_FALSE(torrent_io::leavesFolder("a/..b/c.."));
}

// The real engine library with a swarm on loopback.
class TorrentOfflineEngine : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("KIVO_TORRENT_LOOPBACK_ONLY", "1");
        qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
        qputenv("KIVO_TORRENT_ALLOWED_ROOTS", QDir::cleanPath(dir.path()).toUtf8());
        RqbitEngine::resetForTesting();
        torrent_io::resetForTesting();
        RqbitNative::setLibraryPath(test::rqbitEnginePath());
    }
    void TearDown() override {
        RqbitEngine::resetForTesting();
        RqbitNative::setLibraryPath({});
        torrent_io::offlineTiming() = torrent_io::OfflineTiming{};
        qunsetenv("KIVO_TORRENT_ALLOWED_ROOTS");
    }

    bool engineHas(int torrentId) {
        try {
            runTask(torrent_io::client().details(torrentId));
            return true;
        } catch (const RqbitApiException &e) {
            return e.statusCode() != 404;
        }
    }

    test::TempDir dir;
};

TEST_F(TorrentOfflineEngine, WritesTheEpisodeUnderTheDownloadsFolderAndCancelDeletesIt) {
    const QByteArray e1 = test::randomBytes(200 * 1024, 1);
    const QByteArray e2 = test::randomBytes(300 * 1024, 2);
    test::LoopbackSwarm::Options options;
    options.name = "Show.S01";
    options.files = {{"Show.S01E01.mkv", e1}, {"Show.S01E02.mkv", e2}, {"Show.S01E02.srt", "1\n"}};
    options.pieceSize = 16 * 1024;
    QString reason;
    auto swarm = test::LoopbackSwarm::start(dir.mkdir("swarm"), options, &reason);
    if (!swarm)
        GTEST_SKIP() << reason.toStdString();

    TorrentStreamService service;
    const QString saveDir = dir.filePath("downloads/torrent-one");
    QList<double> progress;
    const QString path = runTask(
        service.downloadOffline(
            2, {}, "one", swarm->magnet(), [&](double p) { progress << p; }, std::nullopt, saveDir, 1),
        120s);
    EXPECT_EQ(path, QDir::cleanPath(saveDir + "/one.mkv"));
    EXPECT_EQ(test::readFileBytes(path), e2);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.back(), 1.0);
    // Moved out of the engine's folder, and the torrent forgotten.
    EXPECT_FALSE(QFile::exists(saveDir + "/Show.S01/Show.S01E02.mkv"));
    EXPECT_TRUE(service.offlineTorrentIds().isEmpty());

    // A slow second job, cancelled while its file arrives.
    test::LoopbackSwarm::Options slow;
    slow.name = "Film";
    slow.singleFile = true;
    slow.files = {{"Film.mkv", test::randomBytes(4 * 1024 * 1024, 3)}};
    slow.pieceSize = 16 * 1024;
    slow.rate = 256 * 1024;
    auto slowSwarm = test::LoopbackSwarm::start(dir.mkdir("slow"), slow, &reason);
    ASSERT_TRUE(slowSwarm) << reason.toStdString();
    const QString cancelDir = dir.filePath("downloads/torrent-two");
    bool done = false;
    QString error;
    double seen = 0;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto task = service.downloadOffline(
                std::nullopt, {}, "two", slowSwarm->magnet(), [&](double p) { seen = p; }, std::nullopt,
                cancelDir, std::nullopt);
            co_await task;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        done = true;
    };
    auto running = run();
    ASSERT_TRUE(runUntil([&] { return seen > 0 || done; }, 60s));
    ASSERT_FALSE(done) << error.toStdString();
    const int torrentId = service.offlineTorrentIds().value("two");
    EXPECT_TRUE(QFile::exists(cancelDir + "/Film.mkv"));
    runTask(service.cancelOfflineDownload("two"));
    ASSERT_TRUE(runUntil([&] { return done; }, 30s));
    EXPECT_EQ(error, "Download cancelled");
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(cancelDir + "/Film.mkv"); }, 30s));
    EXPECT_FALSE(engineHas(torrentId));
}

TEST_F(TorrentOfflineEngine, AFailingJobLeavesNoTorrentInTheEngine) {
    torrent_io::offlineTiming().metadataTimeout = 1500ms;
    TorrentStreamService service;
    // Nobody has this torrent: its metadata never comes.
    int torrentId = -1;
    bool done = false;
    QString error;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto task = service.downloadOffline(
                std::nullopt, {}, "lost", "magnet:?xt=urn:btih:ffeeddccbbaa99887766554433221100ffeeddcc&dn=x",
                {}, std::nullopt, dir.filePath("downloads/torrent-lost"), std::nullopt);
            co_await task;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        done = true;
    };
    auto running = run();
    ASSERT_TRUE(runUntil([&] { return done || !service.offlineTorrentIds().isEmpty(); }, 60s));
    if (!done)
        torrentId = service.offlineTorrentIds().value("lost");
    ASSERT_TRUE(runUntil([&] { return done; }, 60s));
    EXPECT_EQ(error, "Timed out waiting for torrent metadata. Check the magnet and network.");
    ASSERT_GE(torrentId, 0);
    EXPECT_FALSE(engineHas(torrentId));
    EXPECT_TRUE(service.offlineTorrentIds().isEmpty());
}

} // namespace
} // namespace kivo
