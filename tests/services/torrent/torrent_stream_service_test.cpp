// The streaming service against a scripted engine: the engine library's
// entry points are plain functions and its HTTP interface a loopback server.

#include "services/torrent/rqbit_engine.h"
#include "services/torrent/torrent_errors.h"
#include "services/torrent/torrent_stream_service.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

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

struct ScriptedLibrary {
    static inline int port = 0;
    static inline std::optional<std::string> proxy;
    static inline int proxyCalls = 0;
    static int32_t start(const char *, const char *p) {
        proxy = p ? std::optional<std::string>(p) : std::nullopt;
        return port;
    }
    static int32_t setSocksProxy(const char *p) {
        ++proxyCalls;
        proxy = p ? std::optional<std::string>(p) : std::nullopt;
        return port;
    }
    static const char *error() { return nullptr; }
    static void stop() {}
    static int32_t currentPort() { return port; }
};

const char kMagnet[] = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Pack";

const char kPackDetails[] = R"({"id": 1, "name": "Pack", "info_hash": "0123", "files": [
    {"name": "Pack/Show.S01E01.mkv", "length": 100},
    {"name": "Pack/Show.S01E02.mkv", "length": 200},
    {"name": "Pack/Show.S01E02.srt", "length": 5}]})";

class TorrentStreamServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
        RqbitEngine::resetForTesting();
        torrent_io::resetForTesting();
        ScriptedLibrary::port = server.port();
        ScriptedLibrary::proxyCalls = 0;
        RqbitEngine::setLoaderForTesting([] {
            return RqbitNative({&ScriptedLibrary::start, &ScriptedLibrary::stop, &ScriptedLibrary::currentPort,
                                &ScriptedLibrary::setSocksProxy, &ScriptedLibrary::error});
        });
        auto &t = torrent_io::timing();
        t.pollPause = 10ms;
        t.streamWait = 400ms;
        t.streamProbeTimeout = 1000ms;
        t.streamMetadataTimeout = 400ms;

        server.route("POST", "/torrents", FakeResponse::json(R"({"id": 1, "details": {"name": "Pack", "files": []}})"));
        server.route("GET", "/torrents/1", FakeResponse::json(kPackDetails));
        server.route("GET", "/torrents/1/stats/v1",
                     FakeResponse::json(R"({"state": "live", "progress_bytes": 10, "total_bytes": 200})"));
        server.route("POST", "/torrents/1/update_only_files", FakeResponse::json("{}"));
        server.route("HEAD", "/torrents/1/stream/*", FakeResponse::withStatus(206));
        server.route("POST", "/torrents/1/delete", FakeResponse::json("{}"));
        server.route("POST", "/torrents/1/forget", FakeResponse::json("{}"));
    }
    void TearDown() override {
        RqbitEngine::resetForTesting();
        RqbitEngine::setLoaderForTesting({});
        torrent_io::timing() = torrent_io::Timing{};
        torrent_io::resetForTesting();
    }

    QString failureOf(QCoro::Task<TorrentPlayback> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    FakeHttpServer server;
    TorrentStreamService service;
};

TEST_F(TorrentStreamServiceTest, ResolvesTheEpisodeAndStopsIt) {
    const TorrentPlayback p = runTask(service.resolveToStream(kMagnet, 2, std::nullopt, 1));
    EXPECT_EQ(p.torrentId, 1);
    EXPECT_EQ(p.fileIndex, 1);
    EXPECT_EQ(p.streamUrl, server.baseUrl() + "/torrents/1/stream/1");
    EXPECT_EQ(p.title, "Pack");
    EXPECT_EQ(p.fileName, "Show.S01E02.mkv");
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest("/torrents/1/update_only_files")->body.toStdString()),
              nlohmann::json::parse(R"({"only_files": [1]})"));
    EXPECT_EQ(server.lastRequest("/torrents")->body, kMagnet);
    EXPECT_EQ(server.lastRequest("/torrents/1/stream/1")->header("range"), "bytes=0-1");
    EXPECT_EQ(service.activeTorrentId(), 1);
    EXPECT_EQ(service.activeFileIndex(), 1);

    // Health: nothing on the first call, the refreshed flags afterwards.
    EXPECT_FALSE(service.activeHealth());
    std::optional<TorrentStreamHealth> health;
    ASSERT_TRUE(runUntil([&] { return (health = service.activeHealth()).has_value(); }));
    EXPECT_EQ(*health, (TorrentStreamHealth{true, true}));
    server.route("GET", "/torrents/1/stats/v1",
                 FakeResponse::json(R"({"state": "live", "progress_bytes": 10, "total_bytes": 200, "finished": true})"));
    ASSERT_TRUE(runUntil([&] { return service.activeHealth() == TorrentStreamHealth{false, false}; }));

    runTask(service.stopActive());
    EXPECT_FALSE(service.activeTorrentId());
    EXPECT_FALSE(service.activeHealth());
    // The stream's data goes with it.
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/torrents/1/delete") == 1; }));
    EXPECT_EQ(server.requestCount("/torrents/1/forget"), 0);
}

TEST_F(TorrentStreamServiceTest, MetadataFailuresForgetTheTorrent) {
    struct Case {
        const char *what;
        FakeResponse details;
        FakeResponse stats;
        const char *message;
    };
    const QList<Case> cases{
        {"files but initializing", FakeResponse::json(kPackDetails), FakeResponse::json(R"({"state": "initializing"})"),
         "Torrent stayed initializing. Check the magnet, proxy, and network."},
        {"no files ever", FakeResponse::json(R"({"id": 1, "files": []})"), FakeResponse::json(R"({"state": "live"})"),
         "Timed out waiting for torrent metadata. Check the magnet and network."},
        {"engine error", FakeResponse::json(R"({"id": 1, "files": []})"),
         FakeResponse::json(R"({"state": "error", "error": " disk full "})"), "disk full"},
        {"error state without text", FakeResponse::json(kPackDetails), FakeResponse::json(R"({"state": "error"})"),
         "Torrent error"},
        {"vanished", FakeResponse::json(R"({"error": "not found"})", 404), FakeResponse::json("{}"),
         "Torrent disappeared before metadata arrived."},
        {"refusals are polled over", FakeResponse::json(R"({"error": "busy"})", 500), FakeResponse::json("{}"),
         "Timed out waiting for torrent metadata. Check the magnet and network."},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        server.route("GET", "/torrents/1", c.details);
        server.route("GET", "/torrents/1/stats/v1", c.stats);
        EXPECT_EQ(failureOf(service.resolveToStream(kMagnet, 1, std::nullopt, 1)), c.message) << c.what;
        EXPECT_EQ(server.requestCount("/torrents/1/delete"), 1) << c.what;
        EXPECT_FALSE(service.activeTorrentId()) << c.what;
    }
}

TEST_F(TorrentStreamServiceTest, FileSelectionRetriesOnlyWhileInitializing) {
    std::atomic<int> calls{0};
    server.route("POST", "/torrents/1/update_only_files", [&calls](const RecordedRequest &) {
        return ++calls < 3 ? FakeResponse::json(R"({"error": "Torrent is Initializing"})", 409) : FakeResponse::json("{}");
    });
    runTask(torrent_io::initTorrent());
    runTask(torrent_io::updateOnlyFiles(1, {0}));
    EXPECT_EQ(calls.load(), 3);

    for (const int status : {409, 404}) {
        server.clearRequests();
        server.route("POST", "/torrents/1/update_only_files", FakeResponse::json(R"({"error": "conflict"})", status));
        try {
            runTask(torrent_io::updateOnlyFiles(1, {0}));
            FAIL() << status;
        } catch (const RqbitApiException &e) {
            EXPECT_EQ(e.statusCode(), status);
        }
        EXPECT_EQ(server.requestCount("/torrents/1/update_only_files"), 1) << status;
    }
}

TEST_F(TorrentStreamServiceTest, StreamReadinessAndDeadline) {
    server.route("HEAD", "/torrents/1/stream/*", FakeResponse::withStatus(416));
    EXPECT_EQ(runTask(service.resolveToStream(kMagnet, 1, std::nullopt, 1)).fileIndex, 0);
    runTask(service.stopActive());
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/torrents/1/delete") == 1; }));

    std::atomic<int> probes{0};
    server.route("HEAD", "/torrents/1/stream/*", [&probes](const RecordedRequest &) {
        ++probes;
        return FakeResponse::withStatus(503);
    });
    server.clearRequests();
    try {
        runTask(service.resolveToStream(kMagnet, 1, std::nullopt, 1));
        FAIL() << "a stream that never answers must not be handed on";
    } catch (const TorrentTimeoutError &e) {
        EXPECT_TRUE(e.message().startsWith("Torrent stream did not become readable in time")) << e.message().toStdString();
    }
    EXPECT_GT(probes.load(), 1);
    EXPECT_FALSE(service.activeTorrentId());
    EXPECT_EQ(server.requestCount("/torrents/1/delete"), 1);
}

TEST_F(TorrentStreamServiceTest, OfflineJobKeepsItsTorrent) {
    runTask(service.resolveToStream(kMagnet, 2, std::nullopt, 1));
    service.offlineTorrentIds().insert("job-1", 1);
    runTask(service.stopActive());
    test::spinFor(100ms);
    EXPECT_EQ(server.requestCount("/torrents/1/delete"), 0);
    EXPECT_EQ(server.requestCount("/torrents/1/forget"), 0);
    EXPECT_FALSE(service.activeTorrentId());
}

TEST_F(TorrentStreamServiceTest, ProxyReachesTheEngine) {
    ProxySettings socks;
    socks.enabled = true;
    socks.type = ProxyType::socks5;
    socks.host = "127.0.0.1";
    socks.port = 1080;
    socks.username = "me";
    socks.password = "p@ss";
    service.applyProxySettings(socks);
    EXPECT_EQ(ScriptedLibrary::proxyCalls, 0);
    runTask(service.ensureInitialized());
    EXPECT_EQ(ScriptedLibrary::proxy, "socks5://me:p%40ss@127.0.0.1:1080");

    ProxySettings http = socks;
    http.type = ProxyType::http;
    service.applyProxySettings(http);
    EXPECT_EQ(ScriptedLibrary::proxy, std::nullopt);
    socks.routeTorrents = false;
    service.applyProxySettings(socks);
    EXPECT_EQ(ScriptedLibrary::proxy, std::nullopt);
    EXPECT_EQ(torrent_io::socksProxyUrl(), std::nullopt);
}

TEST_F(TorrentStreamServiceTest, TrackersJoinMagnetsOnceTheyArrive) {
    FakeHttpServer trackers;
    FakeResponse list = FakeResponse::text("udp://tracker.example:1337/announce\n");
    list.delayMs = 300;
    trackers.route("GET", "/trackers_best.txt", list);
    qputenv("KIVO_PUBLIC_TRACKERS_URL", trackers.url("/trackers_best.txt").toUtf8());
    runTask(service.resolveToStream(kMagnet, 1, std::nullopt, 1));
    EXPECT_EQ(server.lastRequest("/torrents")->body, kMagnet);
    ASSERT_TRUE(runUntil([] { return !torrent_io::extraTrackers().isEmpty(); }));
    runTask(service.resolveToStream(kMagnet, 1, std::nullopt, 1));
    EXPECT_EQ(server.lastRequest("/torrents")->body,
              QByteArray(kMagnet) + "&tr=udp%3A%2F%2Ftracker.example%3A1337%2Fannounce");
}

TEST_F(TorrentStreamServiceTest, TorrentFilesAndMissingOnes) {
    test::TempDir dir;
    const QString path = dir.write("Pack.TORRENT", "d4:infod4:name4:Packee");
    runTask(service.resolveToStream("  " + path + " ", std::nullopt, QString("S01E01"), std::nullopt));
    EXPECT_EQ(server.lastRequest("/torrents")->body, "d4:infod4:name4:Packee");
    EXPECT_FALSE(server.lastRequest("/torrents")->query.hasQueryItem("is_url"));

    server.clearRequests();
    EXPECT_TRUE(failureOf(service.resolveToStream(dir.filePath("missing.torrent"))).contains("missing.torrent"));
    EXPECT_EQ(server.requestCount("/torrents"), 0);
}

TEST(TorrentLinksTest, Recognition) {
    struct Case {
        const char *text;
        bool magnet;
        bool torrentPath;
    };
    const Case cases[] = {
        {"  MAGNET:?xt=urn:btih:abc", true, false},
        {"magnet:?xt=urn:btih:abc", true, false},
        {"/home/me/Show.TORRENT", false, true},
        {" C:\\Films\\a.torrent ", false, true},
        {"https://example.com/a.torrent", false, false},
        {"HTTP://example.com/a.torrent", false, false},
        {"https://example.com/video.mkv", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isMagnetUri(c.text), c.magnet) << c.text;
        EXPECT_EQ(isTorrentPath(c.text), c.torrentPath) << c.text;
        EXPECT_EQ(looksLikeTorrentPlayUrl(c.text), c.magnet || c.torrentPath) << c.text;
    }
}

} // namespace
} // namespace kivo
