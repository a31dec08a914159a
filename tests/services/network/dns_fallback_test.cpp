/*
 * Runs the DNS-over-HTTPS lookup against local TLS servers that play both the resolver and the
 * media host. The fixture makes a certificate authority for each test, with a certificate that
 * covers the media and the resolver name, and turns servers into settings that trust it. The tests
 * then go through the whole client, through the lookup alone, and through the host resolution that
 * can do without a resolver. The requests the servers record show which resolver was asked, how
 * often and with which query.
 */
#include "services/network/dns_fallback_http_client.h"

#include "support/tls_test_server.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Names under the reserved ".test" domain: the system resolver finds none of them.
const QString kMediaHost = QStringLiteral("media.kivo.test");
const QString kResolverHost = QStringLiteral("doh.kivo.test");

QByteArray aRecords(const QByteArray &address) {
    return R"({"Status":0,"Answer":[{"name":"x","type":5,"data":"alias.kivo.test"},{"type":1,"data":"  )" +
           address + R"(  "}]})";
}

class DohTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        auto pki = TestPki::create(m_dir.path(), {"DNS:" + kMediaHost, "DNS:" + kResolverHost}, &error);
        // Where the certificates cannot be made, the tests are skipped, not failed. A skip in
        // SetUp also keeps the test body from running, so the bodies use m_pki without checking
        // it.
        if (!pki)
            GTEST_SKIP() << error.toStdString();
        m_pki = std::move(*pki);
    }

    // The resolver is reached by address but checked by name: the certificate has an entry for
    // kResolverHost and none for 127.0.0.1.
    DohResolver resolverAt(const TlsTestServer &server,
                           const QString &path = QStringLiteral("/resolve")) const {
        return DohResolver{QStringLiteral("127.0.0.1"), server.port(), path, kResolverHost};
    }
    NetworkSettings trusting(QList<DohResolver> resolvers) const {
        NetworkSettings s;
        s.dohResolvers = std::move(resolvers);
        s.caCertificatesPem = {m_pki.caPem};
        return s;
    }

    // Members are destroyed in reverse order, so this directory outlives m_pki, which was created
    // with its path. Keep it declared first.
    TempDir m_dir;
    TestPki m_pki;
};

NetworkError lookupFailure(QCoro::Task<QString> task) {
    try {
        ADD_FAILURE() << "resolved to " << runTask(std::move(task)).toStdString();
    } catch (const NetworkError &e) {
        return e;
    }
    return NetworkError(NetworkErrorKind::other, QString());
}

} // namespace

TEST_F(DohTest, AnUnresolvableHostIsReachedThroughTheResolverWithTlsVerifiedForItsName) {
    // Whatever name is asked for, the answer is the loopback address. An A record holds no port,
    // so the port in the URL decides which local server is reached.
    TlsTestServer resolver(
        m_pki, [](const TlsRequest &) { return TlsTestServer::answer(200, aRecords("127.0.0.1")); });
    TlsTestServer media(
        m_pki, [](const TlsRequest &r) { return TlsTestServer::answer(200, "secure hello " + r.host); });
    auto client = createDnsFallbackHttpClient(trusting({resolverAt(resolver)}));

    const QString origin = QStringLiteral("https://%1:%2").arg(kMediaHost).arg(media.port());
    HttpResult res = runTask(client->get(QUrl(origin + "/hello")));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "secure hello " + QStringLiteral("%1:%2").arg(kMediaHost).arg(media.port()).toUtf8());
    ASSERT_EQ(resolver.requests().size(), 1);
    EXPECT_EQ(resolver.requests()[0].requestLine, "GET /resolve?name=media.kivo.test&type=A HTTP/1.0");
    EXPECT_EQ(resolver.requests()[0].host, kResolverHost.toUtf8());

    // Every request resolves again: nothing is cached.
    EXPECT_EQ(runTask(client->get(QUrl(origin + "/again"))).status, 200);
    EXPECT_EQ(resolver.requests().size(), 2);

    // The certificate is checked against the host's own name, not the address.
    TlsTestServer other(m_pki,
                        [](const TlsRequest &) { return TlsTestServer::answer(200, "must not be read"); });
    try {
        runTask(client->get(QUrl(QStringLiteral("https://other.kivo.test:%1/").arg(other.port()))));
        ADD_FAILURE() << "a certificate for other names was accepted";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.kind(), NetworkErrorKind::tls) << e.message().toStdString();
    }
    EXPECT_TRUE(other.requests().isEmpty());

    // Without the test authority neither the resolver nor the host is trusted.
    NetworkSettings untrusted = trusting({resolverAt(resolver)});
    // The resolver is the one that worked above, so only the missing authority makes the
    // difference. The lookup comes first and fails first, hence hostLookup here and not tls.
    untrusted.caCertificatesPem.clear();
    auto strict = createDnsFallbackHttpClient(untrusted);
    try {
        runTask(strict->get(QUrl(origin + "/hello")));
        ADD_FAILURE() << "an untrusted resolver was used";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.kind(), NetworkErrorKind::hostLookup) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(
            "Failed host lookup: 'media.kivo.test' (DoH connection to doh.kivo.test failed"))
            << e.message().toStdString();
    }
}

TEST_F(DohTest, ResolverAnswersThatGiveNoAddressMoveOnToTheNextResolver) {
    struct Case {
        const char *name;
        QByteArray firstAnswer;
        QString expected; // empty: the second resolver answers
    };
    const Case cases[] = {
        {"plain answer, blanks trimmed", TlsTestServer::answer(200, aRecords("10.1.2.3")), "10.1.2.3"},
        {"chunked answer", TlsTestServer::answer(200, aRecords("10.1.2.4"), true), "10.1.2.4"},
        {"HTTP error", TlsTestServer::answer(503, aRecords("10.9.9.9")), {}},
        {"not JSON", TlsTestServer::answer(200, "<html>"), {}},
        {"JSON list", TlsTestServer::answer(200, "[1]"), {}},
        {"no Answer", TlsTestServer::answer(200, R"({"Status":3})"), {}},
        {"no A record",
         TlsTestServer::answer(200, R"({"Answer":[{"type":1,"data":"nope"},{"type":28,"data":"::1"}]})"),
         {}},
        {"no head end", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", {}},
    };
    QByteArray firstAnswer;
    // The handler reads firstAnswer by reference, so each case changes the reply without a new
    // server. It must be set before the lookup starts.
    TlsTestServer first(m_pki, [&](const TlsRequest &) { return firstAnswer; });
    TlsTestServer second(m_pki,
                         [](const TlsRequest &) { return TlsTestServer::answer(200, aRecords("10.0.0.2")); });
    const NetworkSettings settings = trusting({resolverAt(first), resolverAt(second, "/dns-query")});
    for (const Case &c : cases) {
        firstAnswer = c.firstAnswer;
        const QString address = runTask(lookupIpv4ViaDoh(kMediaHost, settings));
        EXPECT_EQ(address, c.expected.isEmpty() ? QStringLiteral("10.0.0.2") : c.expected) << c.name;
    }
    EXPECT_EQ(second.requests().last().requestLine, "GET /dns-query?name=media.kivo.test&type=A HTTP/1.0");
}

TEST_F(DohTest, AHostNoResolverKnowsFailsWithTheLastResolversReason) {
    TlsTestServer first(m_pki, [](const TlsRequest &) { return TlsTestServer::answer(500, "{}"); });
    TlsTestServer second(m_pki,
                         [](const TlsRequest &) { return TlsTestServer::answer(200, R"({"Answer":[]})"); });
    const NetworkSettings settings = trusting({resolverAt(first), resolverAt(second)});

    // Both resolvers fail in different ways, a 500 and an empty list. Only the second reason may
    // show up in the message.
    const NetworkError e = lookupFailure(resolveHostIpv4(kMediaHost, settings));
    EXPECT_EQ(e.kind(), NetworkErrorKind::hostLookup);
    EXPECT_EQ(e.message(), "Failed host lookup: 'media.kivo.test' (DoH has no A record for media.kivo.test)");

    // Literal addresses and names the system knows never reach a resolver.
    EXPECT_EQ(runTask(resolveHostIpv4("10.20.30.40", settings)), "10.20.30.40");
    EXPECT_EQ(runTask(resolveHostIpv4("localhost", settings)), "127.0.0.1");
    // The failed lookup asked each resolver once, 1 + 1 = 2. A query for the literal address or
    // for localhost would raise the sum.
    EXPECT_EQ(first.requests().size() + second.requests().size(), 2);
}
