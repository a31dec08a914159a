#include "services/network/app_http_client.h"
#include "services/network/fallback_http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/proxy_errors.h"
#include "services/network/proxy_probe.h"

#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

const QString kHandshakeText = QStringLiteral(
    "Proxy authentication failed. Check the username/password in Settings \u2192 Network, or turn the proxy off for "
    "this traffic.");

quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A non-loopback address of this machine, so that requests really go through
// the proxy (loopback ones never do).
QString outwardAddress() {
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
            return a.toString();
    return {};
}

// Listens on an outward address and pipes every connection to a loopback port.
class Forwarder : public QTcpServer {
public:
    Forwarder(const QString &address, quint16 target) : m_target(target) { listen(QHostAddress(address), 0); }

protected:
    void incomingConnection(qintptr handle) override {
        auto *in = new QTcpSocket(this);
        in->setSocketDescriptor(handle);
        auto *out = new QTcpSocket(this);
        out->connectToHost(QHostAddress::LocalHost, m_target);
        connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
    }

private:
    quint16 m_target;
};

// A proxy program on loopback, stopped with the test.
class ProxyProcess {
public:
    ~ProxyProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start(const QString &program, const QStringList &args, quint16 port) {
        m_process.setProgram(findProgram(program));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(50))
                return true;
            QThread::msleep(30);
        }
        return false;
    }
    QByteArray output() { return m_process.readAll(); }

private:
    QProcess m_process;
};

ProxySettings settingsFor(ProxyType type, int port, const QString &user, const QString &password) {
    ProxySettings s;
    s.enabled = true;
    s.type = type;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.username = user;
    s.password = password;
    s.routeIptv = true;
    return s;
}

struct ProxyCase {
    const char *name;
    ProxyType type;
};

class ProxyTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    void SetUp() override {
        m_address = outwardAddress();
        if (m_address.isEmpty())
            GTEST_SKIP() << "needs a non-loopback address to reach through the proxy";
        m_server.route("GET", "/hello", FakeResponse::text("hello through"));
        m_server.route("GET", "/generate_204", FakeResponse::withStatus(204));
        FakeResponse stall;
        stall.stall = true;
        m_server.route("GET", "/stall", stall);
        m_forwarder = std::make_unique<Forwarder>(m_address, m_server.port());
        m_port = freePort();
        if (GetParam().type == ProxyType::http) {
            if (findProgram("tinyproxy").isEmpty())
                GTEST_SKIP() << "needs the program 'tinyproxy', which is not installed";
            QFile conf(m_dir.path() + "/tinyproxy.conf");
            conf.open(QIODevice::WriteOnly);
            conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                      "BasicAuth kivo s3cret-pass\nLogLevel Critical\nDisableViaHeader Yes\n")
                           .arg(m_port)
                           .toUtf8());
            conf.close();
            ASSERT_TRUE(m_proxy.start("tinyproxy", {"-d", "-c", conf.fileName()}, m_port)) << m_proxy.output().constData();
        } else {
            if (findProgram("microsocks").isEmpty())
                GTEST_SKIP() << "needs the program 'microsocks', which is not installed";
            ASSERT_TRUE(m_proxy.start("microsocks",
                                      {"-i", "127.0.0.1", "-p", QString::number(m_port), "-u", "kivo", "-P", "s3cret-pass"},
                                      m_port));
        }
    }

    QUrl target(const QString &path) const {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(m_address).arg(m_forwarder->serverPort()).arg(path));
    }
    ProxySettings settings(const QString &password) const {
        return settingsFor(GetParam().type, m_port, "kivo", password);
    }
    NetworkSettings network() const {
        NetworkSettings n;
        n.connectivityCheckUrl = target("/generate_204");
        return n;
    }

    TempDir m_dir;
    FakeHttpServer m_server;
    QString m_address;
    std::unique_ptr<Forwarder> m_forwarder;
    quint16 m_port = 0;
    ProxyProcess m_proxy;
};

std::exception_ptr failureOf(QCoro::Task<HttpResult> task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST_P(ProxyTest, RequestsGoThroughTheProxyAndLoopbackBypassesIt) {
    auto client = runTask(createAppHttpClient(settings("s3cret-pass")));
    HttpResult res = runTask(client->get(target("/hello")));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello through");
    const auto seen = m_server.lastRequest("/hello");
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->hasHeader("Proxy-Authorization"));

    // A proxy that is down does not matter for loopback addresses.
    ProxySettings dead = settingsFor(GetParam().type, freePort(), "kivo", "s3cret-pass");
    auto deadClient = runTask(createAppHttpClient(dead));
    EXPECT_EQ(runTask(deadClient->get(QUrl(m_server.url("/hello")))).body, "hello through");
}

TEST_P(ProxyTest, AnUnreachableProxyIsNeverRetriedDirectly) {
    ProxySettings dead = settingsFor(GetParam().type, freePort(), "kivo", "s3cret-pass");
    auto proxied = runTask(createAppHttpClient(dead));
    int calls = 0;
    FallbackHttpClient client(proxied, createPlatformHttpClient(), [&](const QString &, std::exception_ptr) { ++calls; });
    std::exception_ptr failure = failureOf(client.get(target("/hello")));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(isProxyHandshakeFailure(failure));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m_server.requestCount("/hello"), 0);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyTest,
                         ::testing::Values(ProxyCase{"http", ProxyType::http}, ProxyCase{"socks5", ProxyType::socks5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProxyClient, InactiveSettingsGiveTheDirectClientAndAPassingProbe) {
    FakeHttpServer server;
    server.route("GET", "/x", FakeResponse::text("direct"));
    for (ProxySettings s : {ProxySettings{}, settingsFor(ProxyType::http, 0, "", ""),
                            settingsFor(ProxyType::socks5, 65536, "", "")}) {
        auto client = runTask(createAppHttpClient(s));
        EXPECT_EQ(runTask(client->get(QUrl(server.url("/x")))).body, "direct");
        EXPECT_TRUE(runTask(probeProxy(s)).passed());
    }
    ProxySettings placeholder = settingsFor(ProxyType::http, 8080, "", "");
    placeholder.host = "proxy.example.com";
    EXPECT_TRUE(runTask(probeProxy(placeholder)).passed());
}

TEST(ProxyErrors, ClassifiersAndTexts) {
    struct Case {
        const char *text;
        bool handshake;
        bool auth;
    };
    const Case cases[] = {
        {"SOCKS5 proxy authentication failed", true, true},
        {"socks authentication version mismatch", true, false},
        {"Proxy Authentication Required", true, true},
        {"Proxy failed to establish tunnel (407)", true, true},
        {"Proxy failed to establish tunnel (4070)", false, false},
        {"HTTP 407 from upstream", false, true},
        {"status 407", false, true},
        {"Connection refused", false, false},
    };
    for (const Case &c : cases) {
        std::runtime_error e(c.text);
        EXPECT_EQ(isProxyHandshakeFailure(e), c.handshake) << c.text;
        EXPECT_EQ(isProxyAuthFailure(e), c.auth) << c.text;
    }
    ProxyHandshakeException ex;
    EXPECT_TRUE(isProxyHandshakeFailure(ex));
    EXPECT_EQ(ex.text(), kHandshakeText);

    EXPECT_EQ(describeProxyError(std::runtime_error("Exception: SocketException: OS Error: Connection reset")),
              "Connection reset");
    EXPECT_EQ(describeProxyError(std::runtime_error("  ")), "  ");
    EXPECT_EQ(describeProxyError(std::runtime_error("Exception:   ")), "Exception:");
    EXPECT_EQ(describeCaughtError(std::runtime_error("Exception: Exception: bad"), "localised"), "Exception: bad");
    EXPECT_EQ(describeCaughtError(std::runtime_error("Proxy authentication required"), "localised"), "localised");

    // Explaining keeps other errors and an explained one without fallback.
    auto other = std::make_exception_ptr(std::runtime_error("timeout"));
    EXPECT_EQ(explainProxyHandshakeError(other), other);
    auto explained = std::make_exception_ptr(ProxyHandshakeException());
    EXPECT_EQ(explainProxyHandshakeError(explained), explained);
    EXPECT_NE(explainProxyHandshakeError(explained, other), explained);
}
