/*
 * Runs the pairing client against the real pairing server and then against a scripted HTTP server.
 * The first two tests follow sources and sync settings in both directions, and check the fakes
 * behind the server for what was sealed, asked and stored. The last test feeds hand-written
 * answers to the client to fix its error texts and its fallbacks for incomplete replies. Each test
 * calls startServer() before it builds a client, because the target needs the server's port and
 * its PIN or token.
 */
#include "pairing_server_support.h"

#include "services/pairing/device_pairing_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class DevicePairingClientTest : public PairingServerTest {
protected:
    // Left empty, so a test brings the server up by calling startServer() itself.
    void SetUp() override {}
    KivoPairRequest target(QString token, std::optional<QString> code = std::nullopt) const {
        return KivoPairRequest{QStringLiteral("127.0.0.1"), server->port(), std::move(token),
                               std::move(code)};
    }
    // Runs the task to its end and gives back the text of what it threw. Success gives an empty
    // string, so comparing with an expected message also fails when the call unexpectedly works.
    template <typename T> static QString failureOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const DevicePairingError &e) {
            return e.printed();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

} // namespace

TEST_F(DevicePairingClientTest, PullsSourcesWithTheirSecretsSealed) {
    startServer();
    host.list = {pairingSource("a", "A", IptvSourceType::xtream, QStringLiteral("pw-a")),
                 pairingSource("b", "B")};
    profiles.settings.backend = SyncBackend::webdav;
    profiles.settings.webdavUrl = QStringLiteral("https://dav.example/kivo");
    profiles.settings.password = QStringLiteral("dav-pw");
    // Set only to prove that it stays behind: the pull below must bring the WebDAV password but an
    // empty refresh token.
    profiles.settings.googleRefreshToken = QStringLiteral("refresh");

    // A typed PIN, lower case: the code goes as the token.
    DevicePairingClient client(target(QString(), server->pin()->toLower()));
    const DevicePairSession session = runTask(client.fetchSession());
    EXPECT_EQ(session.sourceCount, 2);
    EXPECT_EQ(session.sources, (QList<DevicePairSourceInfo>{{"a", "A", "xtream"}, {"b", "B", "m3u"}}));
    EXPECT_TRUE(session.syncConfigured);

    const DevicePairPullResult pulled = runTask(client.pullSources(true, QSet<QString>{QStringLiteral("a")}));
    // The server sealed the secrets under the session's secret...
    ASSERT_EQ(host.exports.size(), 1);
    EXPECT_EQ(host.exports[0].first, SourcesSecretsMode::encrypted);
    // The client gave the PIN in lower case, yet the passphrase is the server's own spelling. Both
    // ends must use the same spelling, or the password below would not open.
    EXPECT_EQ(host.exports[0].second, *server->pin());
    // ...and the client opened them.
    ASSERT_EQ(pulled.document.sources.size(), 1);
    EXPECT_EQ(pulled.document.sources[0].password, QStringLiteral("pw-a"));
    ASSERT_TRUE(pulled.syncSettings);
    EXPECT_EQ(pulled.syncSettings->password, QStringLiteral("dav-pw"));
    EXPECT_TRUE(pulled.syncSettings->googleRefreshToken.isEmpty());
    // One question covers the whole pull, sync settings included.
    EXPECT_EQ(confirmer.kinds(), QList<PairingQuestion::Kind>{PairingQuestion::Kind::exportSources});

    // An empty selection is refused by the server.
    EXPECT_EQ(failureOf(client.pullSources(false, QSet<QString>{})),
              QStringLiteral("Bad state: No sources selected"));
    // A refused export fails with the server's text.
    confirmer.answer = false;
    EXPECT_EQ(failureOf(client.pullSources()),
              QStringLiteral("Bad state: The export was declined on this device"));
}

TEST_F(DevicePairingClientTest, PushesSourcesSealedAndReportsTheImport) {
    startServer();
    host.list = {pairingSource("x", "X")};
    DevicePairingClient client(target(*server->token()));
    // The document is built in plaintext here; sealing is left to the push, which the passphrase
    // recorded by the host confirms.
    SourcesExportDocument document = runTask(SourcesExportDocument::create(
        std::nullopt, SourcesSecretsMode::plaintext,
        {pairingSource("a", "A", IptvSourceType::xtream, QStringLiteral("pw-a")), pairingSource("b", "B")}));
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = QStringLiteral("https://dav.example/kivo");
    webdav.password = QStringLiteral("dav-pw");

    const DevicePairPushResult pushed =
        runTask(client.pushSources(document, SourcesImportMode::replace, webdav));
    EXPECT_EQ(pushed.count, 2);
    ASSERT_TRUE(pushed.sync);
    EXPECT_EQ(*pushed.sync, (PairingSyncApplyResult{true, false, SyncBackend::webdav}));
    EXPECT_EQ(pushed.profileName, std::nullopt);
    // The import opened the sealed secrets with the session's token.
    ASSERT_EQ(host.imports.size(), 1);
    EXPECT_EQ(host.imports[0].second, *server->token());
    // Only the two pushed sources remain, so "x" was replaced and not merged with them.
    ASSERT_EQ(host.list.size(), 2);
    EXPECT_EQ(host.list[0].password, QStringLiteral("pw-a"));
    ASSERT_EQ(profiles.stored.size(), 1);
    EXPECT_EQ(profiles.stored[0].second.password, QStringLiteral("dav-pw"));
    // A push that both replaces and brings settings asks twice, the replacement first.
    EXPECT_EQ(confirmer.kinds(), (QList<PairingQuestion::Kind>{PairingQuestion::Kind::replaceSources,
                                                               PairingQuestion::Kind::applySyncSettings}));

    const DevicePairPushResult asProfile = runTask(
        client.pushSources(document, SourcesImportMode::merge, std::nullopt, true, QStringLiteral(" Kids ")));
    // The name was sent as " Kids " and comes back trimmed.
    EXPECT_EQ(asProfile.profileName, QStringLiteral("Kids"));
    EXPECT_EQ(asProfile.sync, std::nullopt);
    ASSERT_EQ(profiles.created.size(), 1);
    EXPECT_EQ(profiles.created[0].second.at(0).password, QStringLiteral("pw-a"));

    // A refused replace fails with the server's text and changes nothing.
    confirmer.answer = false;
    EXPECT_EQ(failureOf(client.pushSources(document, SourcesImportMode::replace)),
              QStringLiteral("Bad state: Replacing the sources was declined on this device"));
    // Still the one import from the first push: the profile push went to the profiles instead, and
    // the refused replace never reached the host.
    EXPECT_EQ(host.imports.size(), 1);
}

TEST_F(DevicePairingClientTest, FailureTexts) {
    startServer();
    DevicePairingClient wrong(target(QStringLiteral("nope")));
    EXPECT_EQ(failureOf(wrong.fetchSession()), QStringLiteral("Bad state: Invalid or expired token"));

    FakeHttpServer fake;
    KivoPairRequest at{QStringLiteral("127.0.0.1"), int(fake.port()), QStringLiteral("t"), std::nullopt};
    // The rows fix which text wins. An "error" in the JSON is shown as it is, so 503 with "Busy"
    // gives "Busy". Without one, 401 means an expired code whether or not the body is JSON, and
    // other failing statuses name their number. A body that is not JSON gives "Bad response", and
    // "ok" false without a failing status gives the session text.
    const struct {
        FakeResponse answer;
        const char *failure;
    } cases[] = {
        {FakeResponse::text("<html>Bad gateway</html>", 502, "text/html"),
         "Bad state: Bad response from device (502)"},
        {FakeResponse::text("nope", 401), "Bad state: Invalid or expired pairing code"},
        {FakeResponse::json(R"({"ok":false})", 401), "Bad state: Invalid or expired pairing code"},
        {FakeResponse::json(R"({"ok":false})", 418), "Bad state: Request failed (418)"},
        {FakeResponse::json(R"({"ok":false,"error":"Busy"})", 503), "Bad state: Busy"},
        {FakeResponse::json(R"({"ok":false})"), "Bad state: Session check failed"},
    };
    for (const auto &c : cases) {
        fake.route("POST", QStringLiteral("/api/session"), [&](const RecordedRequest &) { return c.answer; });
        DevicePairingClient client(at);
        EXPECT_EQ(failureOf(client.fetchSession()), QString::fromUtf8(c.failure));
    }

    // Counts and entries the session answer gives.
    fake.route("POST", QStringLiteral("/api/session"), [](const RecordedRequest &) {
        return FakeResponse::json(
            R"({"ok":true,"sourceCount":0,"sources":[{"id":"a","name":"A"},{"id":"b"},{"id":"c","name":"C","type":"xtream"},{"id":"d","name":"D"}]})");
    });
    DevicePairingClient client(at);
    const DevicePairSession s = runTask(client.fetchSession());
    // Four entries are sent, but "b" has no name and is dropped. The stated count of 0 gives way
    // to the 3 that are left.
    EXPECT_EQ(s.sourceCount, 3);
    // "a" came without a type and is read as "custom".
    EXPECT_EQ(s.sources.at(0).type, QStringLiteral("custom"));
    fake.route("POST", QStringLiteral("/api/session"),
               [](const RecordedRequest &) { return FakeResponse::json(R"({"ok":true,"sourceCount":5})"); });
    // With no list in the answer, the stated count stands.
    EXPECT_EQ(runTask(client.fetchSession()).sourceCount, 5);

    // Export and import answers the client cannot use.
    fake.route("POST", QStringLiteral("/api/export"),
               [](const RecordedRequest &) { return FakeResponse::json(R"({"ok":true})"); });
    EXPECT_EQ(failureOf(client.pullSources()),
              QStringLiteral("Bad state: Host returned no sources document"));
    fake.route("POST", QStringLiteral("/api/export"), [](const RecordedRequest &) {
        return FakeResponse::json(R"({"ok":true,"document":{"kind":"x"}})");
    });
    EXPECT_EQ(failureOf(client.pullSources()),
              QStringLiteral("Bad state: Host returned an invalid sources document"));
    fake.route("POST", QStringLiteral("/api/import"),
               [](const RecordedRequest &) { return FakeResponse::json(R"({"ok":true})"); });
    const SourcesExportDocument two = runTask(SourcesExportDocument::create(
        std::nullopt, SourcesSecretsMode::omitted, {pairingSource("a", "A"), pairingSource("b", "B")}));
    const DevicePairPushResult r = runTask(client.pushSources(two, SourcesImportMode::merge));
    // The answer holds no count, so the number of sources in the pushed document is used.
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.sync, std::nullopt);

    // A closed client sends nothing more.
    client.close();
    // Only the fact of a failure is checked here, not its wording.
    EXPECT_FALSE(failureOf(client.fetchSession()).isEmpty());
}
