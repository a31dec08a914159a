/*
 * Sends requests through real proxy programs on loopback and checks routing, refused logins, the
 * direct fallback, the probe and the error texts. The fixture builds a chain: the client talks to
 * the proxy, the proxy connects to a forwarder on the test LAN address, and the forwarder leads to
 * the plain or the TLS server. The request counts of those servers show whether anything got past
 * the proxy. The parameterised tests return at once when the fixture found no test LAN. The plain
 * tests at the end need no proxy program.
 */
#include "services/network/app_http_client.h"
#include "services/network/fallback_http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/proxy_errors.h"
#include "services/network/proxy_probe.h"

#include "support/tls_test_server.h"

#include "support/fake_http_server.h"
#include "support/proxy_peers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_netns.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Compared as a whole with what the proxy error functions return, so a change of wording there has
// to be made here too.
const QString kHandshakeText = QStringLiteral(
    "Proxy authentication failed. Check the username/password in Settings \u2192 Network, or turn the proxy off for "
    "this traffic.");

// Port 0 lets the system choose. The listener closes on return, so nothing listens on the number
// afterwards: a proxy can be started on it, or it can stand for a proxy that is down.
quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A proxy program on loopback, stopped with the test.
class ProxyProcess {
public:
    // Asks the program to end and gives it 3 seconds before killing it. The second wait collects
    // the killed process, so that the QProcess is not destroyed while it still runs.
    ~ProxyProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    // Returns true once the port accepts a connection, since a started process may not be
    // listening yet. Each of the 300 rounds waits up to 50 ms for the connection and then sleeps
    // 30 ms, so the loop gives up after about 24 seconds at most.
    bool start(const QString &program, const QStringList &args, quint16 port) {
        m_process.setProgram(findProgram(program));
        m_process.setArguments(args);
        // With both channels merged, output() also holds what the program wrote to its error
        // stream, which startProxy puts into its failure text.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 300 && m_process.state() == QProcess::Running; ++i) {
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

// The proxy programs the tests run: tinyproxy answers a refused password
// with 401 rather than 407, so squid is the HTTP proxy of the login tests.
enum class Peer { tinyproxy, squid, microsocks };

// One parameter set of the proxy tests. The name becomes part of the test name, and the proxy type
// follows from the program, so the two cannot disagree.
struct ProxyCase {
    const char *name;
    Peer peer;
    bool auth;
    ProxyType type() const { return peer == Peer::microsocks ? ProxyType::socks5 : ProxyType::http; }
};

const char kUser[] = "kivo";
const char kPassword[] = "s3cret-pass";

QString writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Closing flushes the bytes, so the program that is given this path finds the whole file.
    f.close();
    // Squid started as root reads its files as its own user.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return path;
}

// Returns an empty string on success and a reason otherwise. A reason that begins with "needs "
// means a missing program and makes SetUp skip the test; any other text makes it fail. Keep that
// prefix in step with SetUp.
QString startProxy(ProxyProcess &proxy, const ProxyCase &c, quint16 port, const TempDir &dir) {
    const QString program = c.peer == Peer::tinyproxy ? "tinyproxy" : c.peer == Peer::squid ? "squid" : "microsocks";
    if (findProgram(program).isEmpty())
        return "needs the program '" + program + "', which is not installed";
    bool started = false;
    if (c.peer == Peer::tinyproxy) {
        const QString conf = writeFile(dir.filePath("tinyproxy.conf"),
                                       QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                                      "LogLevel Critical\nDisableViaHeader Yes\n%2")
                                           .arg(port)
                                           .arg(c.auth ? QStringLiteral("BasicAuth %1 %2\n").arg(kUser, kPassword) : QString())
                                           .toUtf8());
        // The -d option keeps tinyproxy in the foreground. If it went to the background, the
        // QProcess would see its child end and could not stop the proxy later.
        started = proxy.start(program, {"-d", "-c", conf}, port);
    } else if (c.peer == Peer::squid) {
        if (findProgram("openssl").isEmpty())
            return "needs the program 'openssl', which is not installed";
        // Squid's login helper reads a file of user names and password hashes, so the plain
        // password is hashed first. The hash comes with a line end, which is trimmed to leave one
        // line of the form kivo:hash.
        QProcess hash;
        hash.start(findProgram("openssl"), {"passwd", "-apr1", kPassword});
        hash.waitForFinished(10000);
        // Squid's own user must be able to enter the directory as well as read the files in it,
        // hence the execute bits for group and others.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        const QString passwd = writeFile(dir.filePath("squid.passwd"), kUser + (":" + hash.readAll().trimmed()) + "\n");
        // The rules allow logged-in users and deny everyone else. The auth flag of the case is not
        // read in this branch: squid asks for a login either way, and the squid cases of both
        // suites set the flag to true.
        const QString conf = writeFile(
            dir.filePath("squid.conf"),
            QStringLiteral("http_port 127.0.0.1:%1\npid_filename none\ncache_log /dev/null\naccess_log none\n"
                           "coredump_dir none\nnetdb_filename none\npinger_enable off\ncache deny all\ncache_mem 0 MB\n"
                           "shutdown_lifetime 0 seconds\n"
                           "auth_param basic program /usr/lib/squid/basic_ncsa_auth %2\n"
                           "auth_param basic children 1 startup=1 idle=1\nauth_param basic realm kivo\n"
                           "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n")
                .arg(port)
                .arg(passwd)
                .toUtf8());
        // With -N squid stays a single foreground process that the QProcess can stop. The service
        // name contains the port, which keeps instances on different ports apart.
        started = proxy.start(program, {"-N", "-d", "1", "-n", QStringLiteral("kivotest%1").arg(port), "-f", conf}, port);
    } else {
        // Without the user and password options microsocks accepts clients that do not log in,
        // which gives the open case.
        QStringList args{"-i", "127.0.0.1", "-p", QString::number(port)};
        if (c.auth)
            args << "-u" << kUser << "-P" << kPassword;
        started = proxy.start(program, args, port);
    }
    return started ? QString() : program + " did not start: " + QString::fromUtf8(proxy.output());
}

// The port is an int and is stored unchecked, so that a test can pass 65536, which a quint16 would
// turn into 0.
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

// Targets on the test LAN (plain and TLS), so that requests to them really
// go through the proxy under test.
class ProxyTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    // The order matters. The LAN address comes first because the certificate is issued for it, and
    // each server exists before the forwarder that needs its port. The proxy starts last, so a
    // skipped or failed start leaves no later step undone.
    void SetUp() override {
        // Loopback never goes through a proxy: the targets listen on a LAN of
        // the test's own network namespace.
        if (!onTheTestLan()) {
            m_outside = true;
            return;
        }
        m_address = testLanAddress();
        QString error;
        auto pki = TestPki::create(m_dir.path(), {"IP:" + m_address}, &error);
        if (!pki)
            GTEST_SKIP() << error.toStdString();
        m_pki = std::move(*pki);
        // This handler gives the same answer for whatever path is asked, so the TLS tests tell
        // success by the body and by the list of requests the server saw.
        m_tls = std::make_unique<TlsTestServer>(m_pki, [](const TlsRequest &) {
            return TlsTestServer::answer(200, "hello over tls");
        });
        m_tlsForwarder = std::make_unique<LanForwarder>(m_address, m_tls->port());
        m_server.route("GET", "/hello", FakeResponse::text("hello through"));
        m_server.route("GET", "/generate_204", FakeResponse::withStatus(204));
        m_server.route("GET", "/broken", FakeResponse::text("upstream trouble", 500));
        m_forwarder = std::make_unique<LanForwarder>(m_address, m_server.port());
        m_port = freePort();
        error = startProxy(m_proxy, GetParam(), m_port, m_dir);
        if (error.startsWith("needs "))
            GTEST_SKIP() << error.toStdString();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Uses the forwarder's port on the LAN address, not the server's own address, because a
    // loopback target would bypass the proxy.
    QUrl target(const QString &path) const {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(m_address).arg(m_forwarder->serverPort()).arg(path));
    }
    QUrl tlsTarget() const {
        return QUrl(QStringLiteral("https://%1:%2/hello").arg(m_address).arg(m_tlsForwarder->serverPort()));
    }
    // An open proxy gets an empty user name even though the password is still filled in, so the
    // same call serves both kinds of case.
    ProxySettings settings(const QString &password) const {
        return settingsFor(GetParam().type(), m_port, GetParam().auth ? kUser : "", password);
    }
    // The test authority's certificate is added so that the TLS target can be verified. The check
    // address is a LAN target too, which makes the probe travel through the proxy.
    NetworkSettings network(const QString &checkPath = "/generate_204") const {
        NetworkSettings n;
        n.connectivityCheckUrl = target(checkPath);
        n.caCertificatesPem = {m_pki.caPem};
        return n;
    }

    // Members are destroyed in reverse order: the proxy stops first, then the forwarders and
    // servers go, and the directory with the proxy's configuration is the last to be removed.
    TempDir m_dir;
    TestPki m_pki;
    FakeHttpServer m_server;
    QString m_address;
    std::unique_ptr<TlsTestServer> m_tls;
    std::unique_ptr<LanForwarder> m_tlsForwarder;
    std::unique_ptr<LanForwarder> m_forwarder;
    quint16 m_port = 0;
    ProxyProcess m_proxy;
    // Ran again inside the namespace, which reported its outcome.
    bool m_outside = false;
};

// A class of its own lets the login tests run with a different list of proxies from the one
// ProxyTest uses.
class ProxyLoginTest : public ProxyTest {};

// Runs the task to its end and hands back what it threw, or null when it succeeded. The result
// itself is dropped.
std::exception_ptr failureOf(QCoro::Task<HttpResult> task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The fixed text for null makes a request that wrongly succeeded show up as a readable mismatch in
// the comparison.
QString failureText(std::exception_ptr failure) {
    return failure ? describeProxyError(failure) : QStringLiteral("no failure");
}

// A listener that takes connections and never says a word.
class SilentListener : public QTcpServer {
public:
    SilentListener() { listen(QHostAddress::LocalHost, 0); }

protected:
    // Taking the descriptor here gives the connection an owner: the socket is a child of the
    // listener and stays open until the listener is destroyed. The client therefore sees a
    // connection that neither answers nor closes.
    void incomingConnection(qintptr handle) override {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
    }
};

} // namespace

TEST_P(ProxyTest, RequestsGoThroughTheProxyAndLoopbackBypassesIt) {
    if (m_outside)
        return;
    auto client = runTask(createAppHttpClient(settings(kPassword), network()));
    HttpResult res = runTask(client->get(target("/hello")));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello through");
    const auto seen = m_server.lastRequest("/hello");
    ASSERT_TRUE(seen);
    // The login is meant for the proxy alone; a header that arrived here would have handed the
    // password to the target.
    EXPECT_FALSE(seen->hasHeader("Proxy-Authorization"));

    // TLS runs inside the tunnel and is verified against the target.
    HttpResult secure = runTask(client->get(tlsTarget()));
    EXPECT_EQ(secure.status, 200);
    EXPECT_EQ(secure.body, "hello over tls");

    // A proxy that is down does not matter for loopback addresses.
    ProxySettings dead = settingsFor(GetParam().type(), freePort(), kUser, kPassword);
    auto deadClient = runTask(createAppHttpClient(dead));
    EXPECT_EQ(runTask(deadClient->get(QUrl(m_server.url("/hello")))).body, "hello through");
}

// Only a failed proxy handshake may lead to a direct attempt. A refused connection is not one, so
// the error comes back although a working direct client is at hand.
TEST_P(ProxyTest, AnUnreachableProxyIsNeverRetriedDirectly) {
    if (m_outside)
        return;
    ProxySettings dead = settingsFor(GetParam().type(), freePort(), kUser, kPassword);
    auto proxied = runTask(createAppHttpClient(dead));
    int calls = 0;
    // The counter would show a reported handshake failure, and the server's count further down
    // would show a direct request that went out silently.
    FallbackHttpClient client(proxied, createPlatformHttpClient(), [&](const QString &, std::exception_ptr) { ++calls; });
    std::exception_ptr failure = failureOf(client.get(target("/hello")));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(isProxyHandshakeFailure(failure));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m_server.requestCount("/hello"), 0);
}

// The probe asks whether the proxy carries traffic, not whether the target is well. A 204 and a
// 500 therefore both pass, since either one had to come back through the proxy.
TEST_P(ProxyTest, TheProbePassesForAnyAnswerThroughTheProxy) {
    if (m_outside)
        return;
    for (const char *path : {"/generate_204", "/broken"}) {
        const ProxyProbeResult result = runTask(probeProxy(settings(kPassword), network(path)));
        EXPECT_TRUE(result.passed()) << path << ": " << result.message.value_or("").toStdString();
        EXPECT_FALSE(result.authFailure);
        EXPECT_EQ(m_server.requestCount(path), 1) << path;
    }
}

// Test names may hold letters, digits and underscores, which is why the case names are written
// this way.
INSTANTIATE_TEST_SUITE_P(Proxies, ProxyTest,
                         ::testing::Values(ProxyCase{"tinyproxy_auth", Peer::tinyproxy, true},
                                           ProxyCase{"tinyproxy_open", Peer::tinyproxy, false},
                                           ProxyCase{"squid_auth", Peer::squid, true},
                                           ProxyCase{"socks5_auth", Peer::microsocks, true},
                                           ProxyCase{"socks5_open", Peer::microsocks, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(ProxyLoginTest, AWrongPasswordFailsPromptlyWithTheProxyWording) {
    if (m_outside)
        return;
    auto client = runTask(createAppHttpClient(settings("wrong"), network()));
    // A plain request and a TLS tunnel are refused at different points of the exchange, yet both
    // have to end in the same text.
    for (const QUrl &url : {target("/hello"), tlsTarget()}) {
        std::exception_ptr failure;
        try {
            runTask(client->get(url), std::chrono::seconds(10));
        } catch (const TaskTimeout &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        EXPECT_EQ(failureText(failure), kHandshakeText) << url.toString().toStdString();
        EXPECT_TRUE(isProxyAuthFailure(failure));
    }
    // Neither server saw a request, so the refusal happened at the proxy and nothing was sent
    // around it.
    EXPECT_EQ(m_server.requestCount("/hello"), 0);
    EXPECT_TRUE(m_tls->requests().isEmpty());

    const ProxyProbeResult probe = runTask(probeProxy(settings("wrong"), network()));
    EXPECT_EQ(probe.message, kHandshakeText);
    EXPECT_TRUE(probe.authFailure);
}

// Three clients share one proxied client with a wrong password and one recorder. They differ in
// the direct client: none, a working one and a closed one.
TEST_P(ProxyLoginTest, ARefusedLoginIsRetriedDirectlyOnlyWhenAllowed) {
    if (m_outside)
        return;
    auto proxied = runTask(createAppHttpClient(settings("wrong"), network()));
    QStringList failedHosts;
    auto record = [&](const QString &host, std::exception_ptr error) {
        EXPECT_TRUE(isProxyHandshakeFailure(error));
        failedHosts << host;
    };

    FallbackHttpClient withoutFallback(proxied, nullptr, record);
    EXPECT_EQ(failureText(failureOf(withoutFallback.get(target("/hello")))), kHandshakeText);
    // The host that is recorded is the target's, not the proxy's. The failure is reported even
    // when there is no direct client to fall back on.
    EXPECT_EQ(failedHosts, QStringList{m_address});

    FallbackHttpClient withFallback(proxied, createPlatformHttpClient(), record);
    HttpResult direct = runTask(withFallback.get(target("/hello")));
    EXPECT_EQ(direct.body, "hello through");
    EXPECT_EQ(failedHosts.size(), 2);

    // Closing the client beforehand makes the direct attempt fail without touching the network.
    // The user then still reads the proxy text first, with a sentence about the second failure
    // behind it.
    auto closedDirect = createPlatformHttpClient();
    closedDirect->close();
    FallbackHttpClient failingFallback(proxied, closedDirect, record);
    EXPECT_EQ(failureText(failureOf(failingFallback.get(target("/hello")))),
              kHandshakeText + QStringLiteral(" Direct connection also failed."));
    // Each of the three requests added one entry, but only the middle one reached the server,
    // hence a count of 1 there.
    EXPECT_EQ(failedHosts.size(), 3);
    EXPECT_EQ(m_server.requestCount("/hello"), 1);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyLoginTest,
                         ::testing::Values(ProxyCase{"squid", Peer::squid, true},
                                           ProxyCase{"socks5", Peer::microsocks, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The connection itself succeeds, so just the probe's own limit of 300 ms can end the wait. Both
// proxy types are tried because each speaks first in its own protocol.
TEST(ProxyProbe, AProxyThatNeverAnswersTimesOut) {
    for (ProxyType type : {ProxyType::http, ProxyType::socks5}) {
        SilentListener silent;
        NetworkSettings network;
        // Never reached: the proxy holds the probe.
        network.connectivityCheckUrl = QUrl("http://connectivity.kivo.test/generate_204");
        const ProxyProbeResult result =
            runTask(probeProxy(settingsFor(type, silent.serverPort(), kUser, kPassword), network,
                               std::chrono::milliseconds(300)));
        EXPECT_EQ(result.message, QStringLiteral("Timed out waiting for the proxy")) << int(type);
        EXPECT_FALSE(result.authFailure);
    }
}

TEST(ProxyClient, InactiveSettingsGiveTheDirectClientAndAPassingProbe) {
    FakeHttpServer server;
    server.route("GET", "/x", FakeResponse::text("direct"));
    // Three ways to be inactive: the default settings, and enabled ones with a port just below or
    // just above the valid range of 1 to 65535.
    for (ProxySettings s : {ProxySettings{}, settingsFor(ProxyType::http, 0, "", ""),
                            settingsFor(ProxyType::socks5, 65536, "", "")}) {
        auto client = runTask(createAppHttpClient(s));
        EXPECT_EQ(runTask(client->get(QUrl(server.url("/x")))).body, "direct");
        EXPECT_TRUE(runTask(probeProxy(s)).passed());
    }
    // Enabled and with a valid port, so this case differs from those above: here it is the host
    // name for which the probe has to pass.
    ProxySettings placeholder = settingsFor(ProxyType::http, 8080, "", "");
    placeholder.host = "proxy.example.com";
    EXPECT_TRUE(runTask(probeProxy(placeholder)).passed());
}

TEST(ProxyErrors, ClassifiersAndTexts) {
    // The two flags are independent. A SOCKS version mismatch is a handshake failure without a
    // wrong login, while a bare 407 counts as a login failure but not as a handshake one. The row
    // with 4070 makes sure that 407 is matched as a whole number and not as the start of a longer
    // one.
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

    // Leading error class names are stripped one after another, here three of them. A blank text
    // comes back unchanged, and a prefix with nothing behind it is kept, so the user does not get
    // an empty message.
    EXPECT_EQ(describeProxyError(std::runtime_error("Exception: SocketException: OS Error: Connection reset")),
              "Connection reset");
    EXPECT_EQ(describeProxyError(std::runtime_error("  ")), "  ");
    EXPECT_EQ(describeProxyError(std::runtime_error("Exception:   ")), "Exception:");
    // This function removes a single prefix, so the second "Exception:" survives. For a login
    // failure it returns the caller's localised text instead.
    EXPECT_EQ(describeCaughtError(std::runtime_error("Exception: Exception: bad"), "localised"), "Exception: bad");
    EXPECT_EQ(describeCaughtError(std::runtime_error("Proxy authentication required"), "localised"), "localised");

    // Explaining keeps other errors and an explained one without fallback.
    auto other = std::make_exception_ptr(std::runtime_error("timeout"));
    // Two exception pointers are equal when they refer to the same exception object, so this
    // checks that the error is passed through and not copied or wrapped.
    EXPECT_EQ(explainProxyHandshakeError(other), other);
    auto explained = std::make_exception_ptr(ProxyHandshakeException());
    EXPECT_EQ(explainProxyHandshakeError(explained), explained);
    // With a fallback error as second argument a new exception is made, even for one that was
    // explained before.
    EXPECT_NE(explainProxyHandshakeError(explained, other), explained);
}
