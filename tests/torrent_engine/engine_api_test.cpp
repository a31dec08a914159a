// The engine library through its C entry points and its loopback HTTP API,
// against a loopback tracker and seeder.

#include "engine_checks.h"
#include "loopback_swarm.h"
#include "services/network/platform_http_client.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "torrent_session.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTcpSocket>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

struct EngineLibrary {
    QLibrary library{rqbitEnginePath()};
    int32_t (*start)(const char *, const char *) = nullptr;
    int32_t (*setSocksProxy)(const char *) = nullptr;
    const char *(*lastError)() = nullptr;
    int32_t (*port)() = nullptr;
    void (*stop)() = nullptr;
    const char *(*accessToken)() = nullptr;

    static EngineLibrary &get() {
        static EngineLibrary e;
        return e;
    }
    bool loaded() const { return start && setSocksProxy && lastError && port && stop && accessToken; }
    QByteArray token() const {
        const char *text = accessToken();
        return text ? QByteArray(text) : QByteArray();
    }
    QString error() const {
        const char *text = lastError();
        return text ? QString::fromUtf8(text) : QString();
    }

private:
    EngineLibrary() {
        qputenv("KIVO_TORRENT_LOOPBACK_ONLY", "1");
        if (!library.load())
            return;
        start = reinterpret_cast<decltype(start)>(library.resolve("rqbit_engine_start"));
        setSocksProxy = reinterpret_cast<decltype(setSocksProxy)>(library.resolve("rqbit_engine_set_socks_proxy"));
        lastError = reinterpret_cast<decltype(lastError)>(library.resolve("rqbit_engine_last_error"));
        port = reinterpret_cast<decltype(port)>(library.resolve("rqbit_engine_port"));
        stop = reinterpret_cast<decltype(stop)>(library.resolve("rqbit_engine_stop"));
        accessToken = reinterpret_cast<decltype(accessToken)>(library.resolve("rqbit_engine_access_token"));
    }
};

struct Reply {
    int status = 0;
    QByteArray body;
    HttpHeaders headers;
    Json json() const { return body.isEmpty() ? Json::object() : Json::parse(body.toStdString()); }
};

class EngineApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EngineLibrary::get().loaded()) << EngineLibrary::get().library.errorString().toStdString();
        m_folder = m_dir.mkdir("engine");
        m_port = engine().start(m_folder.toUtf8().constData(), nullptr);
        ASSERT_GT(m_port, 0) << engine().error().toStdString();
    }

    // A fresh engine for every test: torrents of one test keep calling their
    // old peers' ports, which a later test's seeder may hold.
    void TearDown() override {
        m_http->close();
        if (engine().loaded())
            engine().stop();
        EXPECT_EQ(engine().port(), 0);
    }

    static EngineLibrary &engine() { return EngineLibrary::get(); }

    std::unique_ptr<LoopbackSwarm> swarm(LoopbackSwarm::Options options) {
        QString reason;
        auto s = LoopbackSwarm::start(m_dir.mkdir("swarm"), options, &reason);
        if (!s)
            m_skip = reason;
        return s;
    }

    // With the engine's access token unless `withToken` is false.
    Reply call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
               HttpHeaders headers = {}, bool withToken = true) {
        if (withToken)
            headers.set("X-Kivo-Engine-Token", engine().token());
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
        request.body = body;
        request.headers = std::move(headers);
        request.options.timeout = 60s;
        auto result = runTask(m_http->fetch(std::move(request)), 70s);
        return {result.status, result.body, result.headers};
    }

    Json stats(int id) { return call("GET", QStringLiteral("/torrents/%1/stats/v1").arg(id)).json(); }

    // Polls until `done` holds for the stats (or the time-out passes).
    Json waitForStats(int id, const std::function<bool(const Json &)> &done, std::chrono::seconds timeout = 60s) {
        Json last;
        runUntil([&] {
            last = stats(id);
            if (done(last))
                return true;
            spinFor(100ms);
            return false;
        }, timeout);
        return last;
    }

    int addMagnet(const QString &magnet, const QString &outputFolder = {}) {
        QString query = "/torrents?overwrite=true&is_url=true";
        if (!outputFolder.isEmpty())
            query += "&output_folder=" + QString::fromUtf8(QUrl::toPercentEncoding(outputFolder));
        const Reply r = call("POST", query, magnet.toUtf8());
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.json().value("id", 0);
    }

    TempDir m_dir;
    QString m_folder;
    int m_port = 0;
    QString m_skip;
    std::shared_ptr<HttpClient> m_http = createPlatformHttpClient();
};

const Json kLive = "live";

bool isFinished(const Json &s) { return s.value("finished", false); }

TEST(EngineChecksTest, SocksUrls) {
    struct Case {
        const char *url;
        bool ok;
        const char *host;
        int port;
        const char *user;
        const char *password;
    };
    const Case cases[] = {
        {"socks5://127.0.0.1:1080", true, "127.0.0.1", 1080, "", ""},
        {"SOCKS5://proxy.example:9050", true, "proxy.example", 9050, "", ""},
        {"socks5://us%3Aer:p%40ss%3Aword@host:1", true, "host", 1, "us:er", "p@ss:word"},
        {"socks5://::1:1080", true, "::1", 1080, "", ""},
        {"socks5://a@b:pw@host:2000", true, "host", 2000, "a@b", "pw"},
        {"socks5://host:0", false, "", 0, "", ""},
        {"socks5://host:65536", false, "", 0, "", ""},
        {"socks5://host", false, "", 0, "", ""},
        {"socks5://u:%zz@host:1", false, "", 0, "", ""},
        {"http://host:8080", false, "", 0, "", ""},
    };
    for (const auto &c : cases) {
        std::string error;
        const auto proxy = rqbit::parseSocksUrl(c.url, error);
        ASSERT_EQ(proxy.has_value(), c.ok) << c.url << " " << error;
        if (!proxy)
            continue;
        EXPECT_EQ(proxy->host, c.host) << c.url;
        EXPECT_EQ(proxy->port, c.port) << c.url;
        EXPECT_EQ(proxy->user, c.user) << c.url;
        EXPECT_EQ(proxy->password, c.password) << c.url;
    }
}

TEST(EngineChecksTest, FoldersAndHosts) {
    std::string error;
    EXPECT_FALSE(rqbit::checkedFolder("", error));
    EXPECT_FALSE(rqbit::checkedFolder("relative/dir", error));
    EXPECT_FALSE(rqbit::checkedFolder("/tmp/a/../../etc", error));
    EXPECT_EQ(rqbit::checkedFolder("/tmp/a/./b/", error).value_or(""), "/tmp/a/b");

    TempDir dir;
    const std::string root = dir.mkdir("root").toStdString();
    dir.mkdir("rootless");
    EXPECT_TRUE(rqbit::isUnderRoots(root, {root}));
    EXPECT_TRUE(rqbit::isUnderRoots(root + "/torrent-1/x", {"/elsewhere", root}));
    EXPECT_FALSE(rqbit::isUnderRoots(dir.path().toStdString() + "/rootless", {root}));
    EXPECT_FALSE(rqbit::isUnderRoots("/etc", {root}));
    // A link inside a root that leads out of it does not count as inside.
    ASSERT_TRUE(QFile::link(dir.path() + "/rootless", QString::fromStdString(root) + "/escape"));
    EXPECT_FALSE(rqbit::isUnderRoots(root + "/escape/x", {root}));

    EXPECT_TRUE(rqbit::isAllowedHost("127.0.0.1:4000", 4000));
    EXPECT_TRUE(rqbit::isAllowedHost("localhost:4000", 4000));
    EXPECT_FALSE(rqbit::isAllowedHost("127.0.0.1:4001", 4000));
    EXPECT_FALSE(rqbit::isAllowedHost("evil.example:4000", 4000));
    EXPECT_FALSE(rqbit::isAllowedHost("", 4000));
}

TEST_F(EngineApiTest, BadStartsFailWithLastError) {
    TempDir dir;
    const QString file = dir.write("plain-file", "x");
    const QByteArray fileChild = (file + "/inside").toUtf8();
    const QByteArray folder = m_folder.toUtf8();
    struct Case {
        const char *folder;
        const char *proxy;
    };
    const Case cases[] = {
        {nullptr, nullptr},        {"", nullptr}, {"relative/folder", nullptr}, {"/tmp/x/../y", nullptr},
        {fileChild.constData(), nullptr}, {folder.constData(), "socks5://host"},
        {folder.constData(), "http://127.0.0.1:8080"},
    };
    for (const auto &c : cases) {
        EXPECT_LE(engine().start(c.folder, c.proxy), 0) << (c.folder ? c.folder : "(null)");
        EXPECT_FALSE(engine().error().isEmpty());
    }
    EXPECT_LE(engine().setSocksProxy("socks5://no-port"), 0);
    EXPECT_TRUE(engine().error().contains("SOCKS"));
    // The running engine kept its port and still answers.
    EXPECT_EQ(engine().port(), m_port);
    EXPECT_EQ(call("GET", "/torrents/999/stats/v1").status, 404);
}

TEST_F(EngineApiTest, RestartKeepsWorkingAndProxyChangeGivesPort) {
    const QString other = m_dir.mkdir("other");
    const int again = engine().start(other.toUtf8().constData(), "socks5://127.0.0.1:1");
    ASSERT_GT(again, 0) << engine().error().toStdString();
    m_port = again;
    EXPECT_EQ(engine().port(), again);
    EXPECT_EQ(engine().setSocksProxy(nullptr), again);
    EXPECT_EQ(engine().setSocksProxy(""), again);
    // New torrents land in the new folder.
    const Reply added = call("POST", "/torrents?overwrite=true&is_url=true",
                             "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
    ASSERT_EQ(added.status, 200);
    EXPECT_EQ(QString::fromStdString(added.json()["output_folder"].get<std::string>()), other);
}

TEST_F(EngineApiTest, RefusesForeignHostsAndFolders) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /torrents/1 HTTP/1.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.toStdString();

    const QByteArray magnet = "magnet:?xt=urn:btih:1123456789abcdef0123456789abcdef01234567";
    for (const QString &folder : {QStringLiteral("relative"), m_folder + "/../escape", QStringLiteral("/etc"),
                                 m_dir.mkdir("beside")}) {
        const Reply r = call("POST",
                             "/torrents?overwrite=true&is_url=true&output_folder="
                                 + QString::fromUtf8(QUrl::toPercentEncoding(folder)),
                             magnet);
        EXPECT_EQ(r.status, 400) << folder.toStdString() << " " << r.body.toStdString();
    }
    EXPECT_EQ(call("POST", "/torrents?is_url=true", "http://example.com/a.torrent").status, 400);
    EXPECT_EQ(call("POST", "/torrents", "not bencoded").status, 400);
    const Reply inside = call(
        "POST", "/torrents?overwrite=true&is_url=true&output_folder=" + QUrl::toPercentEncoding(m_folder + "/job-1"),
        magnet);
    EXPECT_EQ(inside.status, 200) << inside.body.toStdString();
    EXPECT_TRUE(QDir(m_folder + "/job-1").exists());
}

// What a web page can send to a loopback port without a preflight: no
// request without the engine's token changes anything.
TEST_F(EngineApiTest, RequestsWithoutTheAccessTokenAreRefused) {
    const QByteArray token = engine().token();
    ASSERT_EQ(token.size(), 64);
    const auto raw = [&](const QByteArray &head, const QByteArray &body) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(head + "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer;
    };
    const QByteArray magnet = "magnet:?xt=urn:btih:3123456789abcdef0123456789abcdef01234567";
    const QByteArray kept = "magnet:?xt=urn:btih:4123456789abcdef0123456789abcdef01234567";
    const int keptId = addMagnet(QString::fromLatin1(kept));
    ASSERT_EQ(keptId, 1);

    struct Case {
        const char *what;
        QByteArray head;
        QByteArray body;
    };
    const QByteArray deletePath = "/torrents/" + QByteArray::number(keptId) + "/delete";
    const Case cases[] = {
        {"text/plain add", "POST /torrents?is_url=true HTTP/1.1\r\nContent-Type: text/plain\r\n", magnet},
        {"form add",
         "POST /torrents?is_url=true HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n",
         magnet},
        {"empty delete", "POST " + deletePath + " HTTP/1.1\r\n", {}},
        {"delete with the token in its query",
         "POST " + deletePath + "?token=" + token + " HTTP/1.1\r\n",
         {}},
        {"wrong token",
         "POST " + deletePath + " HTTP/1.1\r\nX-Kivo-Engine-Token: " + QByteArray(64, '0') + "\r\n",
         {}},
        {"short token",
         "POST " + deletePath + " HTTP/1.1\r\nX-Kivo-Engine-Token: " + token.left(63) + "\r\n",
         {}},
        {"preflight",
         "OPTIONS " + deletePath +
             " HTTP/1.1\r\nOrigin: http://evil.example\r\n"
             "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: x-kivo-engine-token\r\n",
         {}},
        {"details", "GET /torrents/" + QByteArray::number(keptId) + " HTTP/1.1\r\n", {}},
    };
    for (const auto &c : cases) {
        const QByteArray answer = raw(c.head, c.body);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << c.what << ": " << answer.toStdString();
        EXPECT_FALSE(answer.toLower().contains("access-control-allow")) << c.what;
    }

    // The kept torrent is still there and the refused magnet was never added:
    // added now it takes the next id.
    EXPECT_EQ(call("GET", QStringLiteral("/torrents/%1/stats/v1").arg(keptId)).status, 200);
    EXPECT_EQ(addMagnet(QString::fromLatin1(magnet)), keptId + 1);
    // A restart of the running engine keeps its token.
    EXPECT_GT(engine().start(m_folder.toUtf8().constData(), nullptr), 0);
    EXPECT_EQ(engine().token(), token);
}

TEST(EnginePeerNetworkTest, NeverMapsPortsOnTheRouter) {
    rqbit::SessionSettings open;
    EXPECT_FALSE(rqbit::peerNetworkOf(open).portMapping);
    EXPECT_TRUE(rqbit::peerNetworkOf(open).dht);
    rqbit::SessionSettings proxied;
    proxied.proxy = rqbit::SocksProxy{"127.0.0.1", 1080, {}, {}};
    EXPECT_FALSE(rqbit::peerNetworkOf(proxied).portMapping);
    EXPECT_FALSE(rqbit::peerNetworkOf(proxied).dht);
    rqbit::SessionSettings loopback;
    loopback.loopbackOnly = true;
    EXPECT_EQ(rqbit::peerNetworkOf(loopback).listenInterfaces, "127.0.0.1:0");
    EXPECT_FALSE(rqbit::peerNetworkOf(loopback).portMapping);
}

TEST(EngineChecksTest, AccessTokens) {
    const std::string a = rqbit::randomToken();
    const std::string b = rqbit::randomToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(rqbit::tokenMatches(a, a));
    EXPECT_FALSE(rqbit::tokenMatches(b, a));
    EXPECT_FALSE(rqbit::tokenMatches(a.substr(0, 63), a));
    EXPECT_FALSE(rqbit::tokenMatches("", ""));
}

TEST_F(EngineApiTest, MagnetWithoutPeersStaysInitializing) {
    const QByteArray magnet = "magnet:?xt=urn:btih:2123456789abcdef0123456789abcdef01234567&dn=Nothing";
    const Reply added = call("POST", "/torrents?overwrite=true&is_url=true", magnet);
    ASSERT_EQ(added.status, 200);
    const Json body = added.json();
    const int id = body.value("id", 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(body["details"]["info_hash"], "2123456789abcdef0123456789abcdef01234567");
    EXPECT_TRUE(body["details"]["files"].empty());
    // The same info hash again is the same torrent.
    EXPECT_EQ(call("POST", "/torrents?overwrite=true&is_url=true", " " + magnet + "\n").json().value("id", 0), id);

    EXPECT_EQ(stats(id)["state"], "initializing");
    const Reply select = call("POST", QStringLiteral("/torrents/%1/update_only_files").arg(id), R"({"only_files":[0]})");
    EXPECT_EQ(select.status, 409);
    EXPECT_TRUE(select.body.toLower().contains("initializing"));
    EXPECT_EQ(call("GET", QStringLiteral("/torrents/%1/stream/0").arg(id)).status, 409);

    EXPECT_EQ(call("POST", QStringLiteral("/torrents/%1/forget").arg(id)).status, 200);
    EXPECT_EQ(call("GET", QStringLiteral("/torrents/%1").arg(id)).status, 404);
    EXPECT_EQ(call("POST", QStringLiteral("/torrents/%1/delete").arg(id)).status, 404);
}

TEST_F(EngineApiTest, TorrentFileListsSelectsFinishesAndDeletes) {
    LoopbackSwarm::Options options;
    options.files = {{"Season 1/Show.S01E01.mkv", randomBytes(400 * 1024, 1)},
                     {"Season 1/Show.S01E02.mkv", randomBytes(600 * 1024, 2)},
                     {"notes.txt", randomBytes(5000, 3)}};
    auto s = swarm(options);
    if (!s)
        GTEST_SKIP() << m_skip.toStdString();

    const Reply added = call("POST", "/torrents?overwrite=true", s->torrentBytes());
    ASSERT_EQ(added.status, 200) << added.body.toStdString();
    const int id = added.json().value("id", 0);
    const Json details = call("GET", QStringLiteral("/torrents/%1").arg(id)).json();
    EXPECT_EQ(details["name"], "pack");
    EXPECT_EQ(details["info_hash"], s->infoHash().toStdString());
    ASSERT_EQ(details["files"].size(), 3u);
    // The torrent's own order, paths inside the torrent.
    std::vector<std::string> names;
    for (const auto &f : details["files"])
        names.push_back(f["name"]);
    std::vector<std::string> expected{"Season 1/Show.S01E01.mkv", "Season 1/Show.S01E02.mkv", "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(details["files"][0]["components"], Json::array({"Season 1", "Show.S01E01.mkv"}));
    EXPECT_EQ(details["files"][1]["length"], 600 * 1024);

    ASSERT_EQ(call("POST", QStringLiteral("/torrents/%1/update_only_files").arg(id), R"({"only_files":[1]})").status,
              200);
    EXPECT_EQ(call("POST", QStringLiteral("/torrents/%1/update_only_files").arg(id), R"({"only_files":[7]})").status,
              400);
    // A block lost under load is asked again only after libtorrent's
    // 60-second request time-out, so the wait outlasts it.
    const Json done = waitForStats(id, isFinished, 180s);
    ASSERT_TRUE(isFinished(done)) << done.dump();
    EXPECT_EQ(done["state"], kLive);
    EXPECT_EQ(done["total_bytes"], 600 * 1024);
    EXPECT_EQ(done["progress_bytes"], 600 * 1024);
    EXPECT_EQ(done["file_progress"][1], 600 * 1024);
    const QString episode = m_folder + "/pack/Season 1/Show.S01E02.mkv";
    EXPECT_EQ(readFileBytes(episode), options.files[1].data);

    EXPECT_EQ(call("POST", QStringLiteral("/torrents/%1/delete").arg(id)).status, 200);
    EXPECT_FALSE(QFile::exists(episode));
    EXPECT_EQ(call("GET", QStringLiteral("/torrents/%1/stats/v1").arg(id)).status, 404);
}

TEST_F(EngineApiTest, StreamsRangesWhileDownloading) {
    const QByteArray movie = randomBytes(4 * 1024 * 1024, 7);
    LoopbackSwarm::Options options;
    options.name = "Movie.2024.mkv";
    options.singleFile = true;
    options.files = {{"Movie.2024.mkv", movie}};
    options.rate = 512 * 1024;
    auto s = swarm(options);
    if (!s)
        GTEST_SKIP() << m_skip.toStdString();

    const int id = addMagnet(s->magnet());
    ASSERT_GT(id, 0);
    const Json live = waitForStats(id, [](const Json &j) { return j["state"] == "live"; });
    ASSERT_EQ(live["state"], kLive) << live.dump();
    const QString url = QStringLiteral("/torrents/%1/stream/0").arg(id);

    const qint64 mid = 2 * 1024 * 1024 + 123;
    const Reply part = call("GET", url, {}, {{"Range", QByteArray("bytes=") + QByteArray::number(mid) + "-"
                                                           + QByteArray::number(mid + 99999)}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.headers.valueOr("Content-Range"),
              QByteArray("bytes ") + QByteArray::number(mid) + "-" + QByteArray::number(mid + 99999) + "/"
                  + QByteArray::number(movie.size()));
    EXPECT_TRUE(part.body == movie.mid(mid, 100000));
    EXPECT_FALSE(isFinished(stats(id))) << "the range should come before the whole file";

    // Several readers at once, one of them from the start.
    struct Read {
        qint64 from;
        qint64 to;
    };
    const QList<Read> reads{{0, 300000}, {3 * 1024 * 1024, movie.size() - 1}, {1500000, 1600000}};
    std::vector<QCoro::Task<HttpResult>> tasks;
    for (const auto &r : reads) {
        HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(url)));
        request.headers.set("X-Kivo-Engine-Token", engine().token());
        request.headers.set("Range", "bytes=" + QByteArray::number(r.from) + "-" + QByteArray::number(r.to));
        request.options.timeout = 60s;
        tasks.push_back(m_http->fetch(std::move(request)));
    }
    for (int i = 0; i < reads.size(); ++i) {
        const HttpResult result = runTask(std::move(tasks[static_cast<size_t>(i)]), 70s);
        EXPECT_EQ(result.status, 206);
        EXPECT_TRUE(result.body == movie.mid(reads[i].from, reads[i].to - reads[i].from + 1)) << i;
    }

    HttpRequest head = HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(url)));
    head.method = "HEAD";
    head.headers.set("X-Kivo-Engine-Token", engine().token());
    head.headers.set("Range", "bytes=0-1");
    const HttpResult headResult = runTask(m_http->fetch(std::move(head)), 30s);
    EXPECT_EQ(headResult.status, 206);
    EXPECT_TRUE(headResult.body.isEmpty());

    const Reply past = call("GET", url, {}, {{"Range", "bytes=" + QByteArray::number(movie.size()) + "-"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.headers.valueOr("Content-Range"), "bytes */" + QByteArray::number(movie.size()));
    EXPECT_EQ(call("GET", QStringLiteral("/torrents/%1/stream/1").arg(id)).status, 404);

    const Reply whole = call("GET", url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == movie);

    // A player given the URL alone passes the token in its query.
    const QString tokenQuery = "?token=" + QString::fromLatin1(engine().token());
    const Reply byQuery = call("GET", url + tokenQuery, {}, {{"Range", "bytes=0-9"}}, false);
    EXPECT_EQ(byQuery.status, 206);
    EXPECT_TRUE(byQuery.body == movie.left(10));
    EXPECT_EQ(call("GET", url, {}, {{"Range", "bytes=0-9"}}, false).status, 403);
    EXPECT_EQ(call("GET", url + "?token=" + QString(64, 'a'), {}, {}, false).status, 403);
}

TEST_F(EngineApiTest, SocksProxyCarriesPeersAndTrackers) {
    KIVO_REQUIRE_PROGRAM("microsocks");
    LoopbackSwarm::Options options;
    options.name = "Clip.mkv";
    options.singleFile = true;
    options.files = {{"Clip.mkv", randomBytes(300 * 1024, 9)}};
    auto s = swarm(options);
    if (!s)
        GTEST_SKIP() << m_skip.toStdString();

    // microsocks opens its outgoing connections from 127.0.0.2, so the
    // seeder sees that address only for traffic that went through it.
    const quint16 proxyPort = freeLoopbackPort();
    QProcess proxy;
    proxy.start(findProgram("microsocks"), {"-i", "127.0.0.1", "-p", QString::number(proxyPort), "-b", "127.0.0.2",
                                            "-u", "kivo", "-P", "p@ss:word"});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    ASSERT_TRUE(waitForPort(proxyPort));
    const QByteArray url = "socks5://kivo:p%40ss%3Aword@127.0.0.1:" + QByteArray::number(proxyPort);
    ASSERT_EQ(engine().setSocksProxy(url.constData()), m_port) << engine().error().toStdString();

    const int id = addMagnet(s->magnet());
    const Json done = waitForStats(id, isFinished);
    EXPECT_TRUE(isFinished(done)) << done.dump();
    EXPECT_TRUE(s->peersSeen().contains("127.0.0.2")) << s->peersSeen().join(",").toStdString();
    EXPECT_EQ(engine().setSocksProxy(nullptr), m_port);
    proxy.terminate();
    proxy.waitForFinished(3000);
}

} // namespace
} // namespace kivo::test
