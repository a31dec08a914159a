/*
 * Tests the model behind the TV pairing screen without any QML. The fixture builds a model over
 * fake host and profile backends, start() opens a real HTTP server on loopback, and curl plays the
 * phone. The server answers on the test's own thread, so waits for a reply must turn the event
 * loop through runUntil instead of blocking. Timeouts and the automatic Continue follow a manual
 * clock that a test steps forward, so they can be checked to the millisecond. The last test needs
 * no server: it checks what the code that opened the page gets back from the router.
 */
#include "../services/pairing/pairing_fakes.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "screens/tv/tv_pairing_screen_model.h"
#include "services/storage/sources_export.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// curl against the screen's server, running while the test turns the event
// loop (the server answers on this thread).
class Curl {
public:
    // Returns as soon as curl is started, so a test can act while the request hangs. The body goes
    // to /dev/null and -w prints the status code, which leaves the code as the whole of standard
    // output. The limit of 50 seconds is shorter than the 60 in status(), so a stuck request ends
    // in curl before the wait does.
    Curl(const QString &url, const QByteArray &body) {
        m_process.start(findProgram(QStringLiteral("curl")),
                        {"-s", "--max-time", "50", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H",
                         "Content-Type: application/json", "--data-binary", QString::fromUtf8(body), url});
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    // Waits by turning the event loop. A blocking waitForFinished would keep the server on this
    // thread from ever answering. A request without any HTTP reply prints "000", which becomes 0
    // here.
    int status() {
        EXPECT_TRUE(runUntil([this] { return finished(); }, std::chrono::seconds(60)));
        // Output can be read from the process only once, so the code is kept for later calls; -1
        // means not read yet.
        if (m_status < 0)
            m_status = m_process.readAllStandardOutput().toInt();
        return m_status;
    }

private:
    QProcess m_process;
    int m_status = -1;
};

class TvPairingScreenModelTest : public ::testing::Test {
protected:
    // English is set because the tests compare whole sentences. Tests that need other interfaces
    // or ports call makeModel again before start().
    void SetUp() override {
        KIVO_REQUIRE_PROGRAM("curl");
        texts.setLanguageCode(QStringLiteral("en"));
        makeModel();
    }
    // Replaces the current model, if there is one, with a fresh one that is not started. With
    // firstPort 0 the port isn't known beforehand, so tests read it from server() after start().
    void makeModel(QList<PairingInterface> interfaces = {{"eth0", {"192.168.1.20"}}}, int firstPort = 0,
                   int portCount = 20) {
        model = std::make_unique<TvPairingScreenModel>();
        model->setTextsObject(&texts);
        TvPairingScreenModel::Backends b;
        b.host = &host;
        b.profiles = &profiles;
        // Reads the flag at the time of the call, so a test can still change onboarded after SetUp
        // has built the model.
        b.onboardingCompleted = [this] { return onboarded; };
        model->setBackends(b);
        SourcePairingServer::Options o;
        o.clock = &clock;
        o.firstPort = firstPort;
        o.portCount = portCount;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.interfaces = [interfaces] { return interfaces; };
        model->setServerOptions(o);
        model->setOnContinue([this] { ++continued; });
        // Plays a sync setup screen in which the user succeeds: it stores complete settings before
        // it returns true, so the profile has sync when the model looks again.
        model->setSyncSetupOpener([this]() -> QCoro::Task<bool> {
            ++syncSetups;
            profiles.settings = configuredSync();
            co_return true;
        });
    }
    static SyncSettings configuredSync() {
        SyncSettings s;
        s.backend = SyncBackend::webdav;
        s.webdavUrl = QStringLiteral("http://192.168.1.30/dav");
        s.username = QStringLiteral("me");
        s.password = QStringLiteral("pw");
        return s;
    }
    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(model->server()->port()).arg(path);
    }
    // Splices the current token in front of the given members: "a":1 becomes {"token":"T","a":1}.
    // The argument carries no outer braces and must not be empty, or a comma would be left
    // dangling. The server must be running, and the token is read on each call, so a body built
    // before newCode() keeps the old one.
    QByteArray withToken(const QByteArray &rest) const {
        return "{\"token\":\"" + model->server()->token()->toUtf8() + "\"," + rest + "}";
    }
    // Builds an import body the way a phone would, with the sources' secrets omitted, and runs the
    // asynchronous create() to its end.
    QByteArray documentOf(QList<IptvSource> sources) {
        const SourcesExportDocument doc =
            runTask(SourcesExportDocument::create(std::nullopt, SourcesSecretsMode::omitted, sources));
        return QByteArray::fromStdString(doc.toJson().dump());
    }
    // Returns only once the reply is there, so it suits requests that are answered without a
    // question. One that prompts would wait here with nobody to call answerPrompt; those tests
    // keep a Curl object instead.
    int post(const QString &path, const QByteArray &rest) { return Curl(url(path), withToken(rest)).status(); }

    // The model holds raw pointers to the clock, texts and fakes. Members are destroyed in reverse
    // order, so the model has to stay declared last to go first.
    ManualClock clock;
    Texts texts;
    FakePairingHost host;
    FakePairingProfiles profiles;
    bool onboarded = true;
    int continued = 0;
    int syncSetups = 0;
    std::unique_ptr<TvPairingScreenModel> model;
};

} // namespace

TEST_F(TvPairingScreenModelTest, ShowsHowToReachTheServer) {
    EXPECT_TRUE(model->starting());
    model->start();
    // No event loop turn comes between start() and this check: the start is complete when the call
    // returns.
    ASSERT_FALSE(model->starting());
    ASSERT_TRUE(model->error().isEmpty()) << model->error().toStdString();
    const int port = model->server()->port();
    EXPECT_EQ(model->heading(), QStringLiteral("Scan with your phone"));
    EXPECT_TRUE(model->help().startsWith(u"Scan with a phone that has KIVO"));
    EXPECT_TRUE(model->showQr());
    EXPECT_FALSE(model->emulator());
    EXPECT_TRUE(model->adbCommand().isEmpty());
    EXPECT_EQ(model->qrPayload(), model->server()->qrPayloadUri()->toString());
    EXPECT_TRUE(model->qrSource().startsWith(u"image://qr/"));
    EXPECT_EQ(model->hostPort(), QStringLiteral("192.168.1.20:%1").arg(port));
    EXPECT_EQ(model->homeUri(), QStringLiteral("http://192.168.1.20:%1/").arg(port));
    EXPECT_EQ(model->pin().size(), 6);

    // Copy URL copies the home address, not the pair link.
    model->copyUrl();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model->homeUri());
    EXPECT_EQ(model->notice(), QStringLiteral("Copied"));

    // New code: another PIN, and the old token no longer opens the session.
    const QString pin = model->pin();
    // Pin and token are copied first, because newCode() replaces both.
    const QString token = *model->server()->token();
    model->newCode();
    EXPECT_NE(model->pin(), pin);
    EXPECT_NE(*model->server()->token(), token);
    EXPECT_EQ(model->notice(), QStringLiteral("New code ready"));
}

TEST_F(TvPairingScreenModelTest, EmulatorNetworkShowsTheAdbCommandInsteadOfTheCode) {
    makeModel({{"eth0", {"10.0.2.15"}}});
    model->start();
    ASSERT_TRUE(model->error().isEmpty()) << model->error().toStdString();
    EXPECT_TRUE(model->emulator());
    EXPECT_FALSE(model->showQr());
    EXPECT_EQ(model->heading(), QStringLiteral("Emulator pairing"));
    EXPECT_TRUE(model->adbCommand().startsWith(u"adb forward tcp:")) << model->adbCommand().toStdString();
    model->copyAdbCommand();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model->adbCommand());
}

TEST_F(TvPairingScreenModelTest, StartFailuresReplaceTheBody) {
    // No LAN address and no advertised host.
    makeModel({});
    model->start();
    EXPECT_FALSE(model->starting());
    EXPECT_EQ(model->error(), QStringLiteral("Could not find a LAN IP. Connect Ethernet/Wi\u2011Fi and try again."));

    // The only port is taken.
    QTcpServer taken;
    // Without a port argument the system picks a free one, and the socket holds it until the test
    // ends. It has to be on the address the pairing server binds to, or the two would not collide.
    ASSERT_TRUE(taken.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    // A count of 1 leaves the server no next port to try.
    makeModel({{"eth0", {"192.168.1.20"}}}, taken.serverPort(), 1);
    model->start();
    EXPECT_FALSE(model->starting());
    EXPECT_TRUE(model->error().startsWith(u"Could not start pairing: Bad state: Could not bind pairing port"))
        << model->error().toStdString();
    // After a failed bind there is no server, so url() and withToken() can't be used on this
    // model.
    EXPECT_EQ(model->server(), nullptr);
}

TEST_F(TvPairingScreenModelTest, ASourceAddedDuringOnboardingLeavesByItself) {
    onboarded = false;
    model->start();
    ASSERT_EQ(post(QStringLiteral("/api/add"), R"("type":"m3u","url":"http://tv/list.m3u","name":"Living room")"),
              200);
    // curl may have its reply before the model has taken in the new source, so the landing is
    // awaited separately.
    ASSERT_TRUE(runUntil([this] { return model->landed(); }));
    EXPECT_EQ(model->readyMessage(), QStringLiteral("Added \"Living room\" — syncing on this device"));
    EXPECT_FALSE(model->offerSyncSetup());
    // Stops one millisecond short of the limit, then steps the last one, which pins the timer to
    // exactly kAutoContinueMs after the landing.
    clock.advanceMs(TvPairingScreenModel::kAutoContinueMs - 1);
    EXPECT_EQ(continued, 0);
    clock.advanceMs(1);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(model->result(), std::optional<bool>(true));
}

TEST_F(TvPairingScreenModelTest, AfterOnboardingTheReadyPaneWaitsForContinue) {
    model->start();
    ASSERT_EQ(post(QStringLiteral("/api/add"), R"("type":"m3u","url":"http://tv/list.m3u","name":"Den")"), 200);
    ASSERT_TRUE(runUntil([this] { return model->landed(); }));
    // The landing is the same as in the onboarding test; only the onboarded flag differs, and it
    // keeps the pane open for this whole minute.
    clock.advanceMs(60'000);
    EXPECT_EQ(continued, 0);
    EXPECT_FALSE(model->result());
    model->continueOn();
    // A second press must not leave twice: the count stays at 1.
    model->continueOn();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(model->result(), std::optional<bool>(true));
}

TEST_F(TvPairingScreenModelTest, ImportsOfferSyncSetupOnlyIntoTheCurrentProfile) {
    // During onboarding a landing would normally leave by itself, so here it is the sync offer
    // that holds the screen.
    onboarded = false;
    model->start();
    const QByteArray doc = documentOf({pairingSource("a", "A"), pairingSource("b", "B")});

    // Into the current profile without sync: both tiles, and no leaving by itself.
    ASSERT_EQ(post(QStringLiteral("/api/import"), "\"document\":" + doc), 200);
    ASSERT_TRUE(runUntil([this] { return model->landed(); }));
    EXPECT_EQ(model->readyMessage(), QStringLiteral("Imported 2 sources from phone"));
    EXPECT_TRUE(model->offerSyncSetup());
    clock.advanceMs(5'000);
    EXPECT_EQ(continued, 0);
    // Sync set up meanwhile: only Continue remains.
    model->openSyncSetup();
    // The opener is a coroutine, so the offer disappears some time after the call, once the stored
    // settings have been seen.
    ASSERT_TRUE(runUntil([this] { return !model->offerSyncSetup(); }));
    EXPECT_EQ(syncSetups, 1);

    // Into a new profile: only Continue, whatever the sync state.
    profiles.settings = SyncSettings();
    ASSERT_EQ(post(QStringLiteral("/api/import"), "\"addAsNewProfile\":true,\"profileName\":\"Kids\",\"document\":" + doc),
              200);
    // landed() is still true from the first import and would end the wait at once, so the wait is
    // for the new profile's name in the message.
    ASSERT_TRUE(runUntil([this] { return model->readyMessage().contains(u"Kids"); }));
    EXPECT_EQ(model->readyMessage(),
              QStringLiteral("Added profile Kids from phone — switch to it when you\u2019re ready"));
    EXPECT_FALSE(model->offerSyncSetup());
    // A new landing restarts the timer under the same rule.
    clock.advanceMs(TvPairingScreenModel::kAutoContinueMs);
    EXPECT_EQ(continued, 1);
}

TEST_F(TvPairingScreenModelTest, WithoutASyncSetupScreenOnlyContinueIsOffered) {
    // An empty function stands for an app without that screen. The import below goes into the
    // current profile without sync, which is the case that would otherwise bring the offer.
    model->setSyncSetupOpener({});
    model->start();
    ASSERT_EQ(post(QStringLiteral("/api/import"), "\"document\":" + documentOf({pairingSource("a", "A")})), 200);
    ASSERT_TRUE(runUntil([this] { return model->landed(); }));
    EXPECT_FALSE(model->offerSyncSetup());
}

TEST_F(TvPairingScreenModelTest, QuestionsAreAnsweredOnScreen) {
    host.list = {pairingSource("a", "A"), pairingSource("b", "B"), pairingSource("c", "C")};
    model->start();

    struct Case {
        const char *name;
        QString path;
        QByteArray body;
        PairingQuestion::Kind kind;
        int count;
        const char *text;
    };
    const QByteArray two = documentOf({pairingSource("x", "X"), pairingSource("y", "Y")});
    const QList<Case> cases = {
        {"export", "/api/export", R"("sealSecrets":true)", PairingQuestion::Kind::exportSources, 3,
         "A device at 127.0.0.1 asks for 3 sources and their passwords. Send them?"},
        // The count is what the phone brings, not what this device holds.
        {"replace", "/api/import", "\"mode\":\"replace\",\"document\":" + two, PairingQuestion::Kind::replaceSources,
         2, "A device at 127.0.0.1 wants to replace all sources on this device with 2 sources. Replace them?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Refuses first and allows second, so each case shows that a refusal doesn't block the
        // next request.
        for (const bool yes : {false, true}) {
            // The reply is held back until the question is answered, so curl has to run beside the
            // test; its status is read after answerPrompt.
            Curl curl(url(c.path), withToken(c.body));
            ASSERT_TRUE(runUntil([this] { return model->prompting(); }));
            ASSERT_TRUE(model->currentQuestion());
            EXPECT_EQ(model->currentQuestion()->kind, c.kind);
            EXPECT_EQ(model->currentQuestion()->sourceCount, c.count);
            EXPECT_EQ(model->promptText(), QString::fromUtf8(c.text));
            model->answerPrompt(yes);
            EXPECT_FALSE(model->prompting());
            EXPECT_EQ(curl.status(), yes ? 200 : 403);
        }
    }
    // Each request was sent twice but reached the host once: the refused ones, answered with 403,
    // never got there.
    EXPECT_EQ(host.exports.size(), 1);
    ASSERT_EQ(host.imports.size(), 1);
    EXPECT_EQ(host.imports[0].first, SourcesImportMode::replace);

    // Pushed sync settings ask too.
    Curl sync(url(QStringLiteral("/api/import")),
              withToken("\"syncSettings\":" + QByteArray::fromStdString(configuredSync().toPlainJson().dump()) +
                        ",\"document\":" + two));
    ASSERT_TRUE(runUntil([this] { return model->prompting(); }));
    EXPECT_EQ(model->promptText(),
              QStringLiteral("A device at 127.0.0.1 sent profile sync settings. Apply them on this device?"));
    model->answerPrompt(false);
    EXPECT_EQ(sync.status(), 403);
    // Refusing means nothing was written to the profile, not even the settings without the
    // sources.
    EXPECT_TRUE(profiles.stored.isEmpty());
}

TEST_F(TvPairingScreenModelTest, UnansweredQuestionsAreDeclined) {
    host.list = {pairingSource("a", "A")};
    model->start();

    // Left alone, a question is declined after its time.
    Curl late(url(QStringLiteral("/api/export")), withToken(R"("sealSecrets":true)"));
    ASSERT_TRUE(runUntil([this] { return model->prompting(); }));
    // The same edge as for the automatic Continue: still asked at one millisecond before the
    // limit, declined on it.
    clock.advanceMs(TvPairingScreenModel::kPromptTimeoutMs - 1);
    EXPECT_TRUE(model->prompting());
    clock.advanceMs(1);
    EXPECT_FALSE(model->prompting());
    EXPECT_EQ(late.status(), 403);

    // Two at once are asked one after the other.
    Curl first(url(QStringLiteral("/api/export")), withToken(R"("sealSecrets":true)"));
    // pendingQuestions() includes the one on screen. Waiting for 1 before starting the second curl
    // fixes the order; two processes started together could arrive either way round.
    ASSERT_TRUE(runUntil([this] { return model->pendingQuestions() == 1; }));
    Curl second(url(QStringLiteral("/api/export")), withToken(R"("sealSecrets":true)"));
    ASSERT_TRUE(runUntil([this] { return model->pendingQuestions() == 2; }));
    // Answers only the question on screen, which is the first; the second then takes its place and
    // keeps prompting.
    model->answerPrompt(true);
    EXPECT_EQ(first.status(), 200);
    EXPECT_TRUE(model->prompting());

    // Leaving the screen declines what is still asked.
    model.reset();
    // The server goes away together with the model, so the test asks only that the request did not
    // succeed, not for a certain code.
    EXPECT_NE(second.status(), 200);
    // Three exports were requested and only the allowed one was carried out.
    EXPECT_EQ(host.exports.size(), 1);
}

TEST_F(TvPairingScreenModelTest, LeavingEndsThePairing) {
    model->start();
    // Built before the reset, since url() reads the port from the model's server.
    const QString home = url(QStringLiteral("/"));
    model.reset();
    QProcess curl;
    curl.start(findProgram(QStringLiteral("curl")), {"-s", "-o", "/dev/null", "-w", "%{http_code}", home});
    // Blocking is fine here, as no server is left on this thread to answer. curl prints 000 when
    // it got no HTTP reply.
    ASSERT_TRUE(curl.waitForFinished(60'000));
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("000"));
}

// The opener waits for the screen it pushed and gets true only when the
// user went on.
TEST(TvPairingEntry, TheOpenerGetsTheScreensResult) {
    KivoRouter router{RouterOptions{}};
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn);
        router.go(QStringLiteral("/genres"));
        // The outer optional tells whether the waiting coroutine has finished, the inner one is
        // the result it got. A plain optional could not tell "not back yet" from "left without an
        // answer".
        auto opened = std::make_shared<std::optional<std::optional<bool>>>();
        // Takes parameters instead of captures: the lambda is a temporary that is gone after this
        // statement, while parameters are copied into the coroutine's frame. The task runs at once
        // up to its co_await, so the page is already on top when the next line looks.
        auto waiting = [](QPointer<KivoRouter> r,
                          std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<> {
            auto opening = TvPairingEntry::openPage(r);
            *out = co_await opening;
        }(&router, opened);
        ASSERT_EQ(router.topPage()->path, TvPairingEntry::kRoute);
        auto screen = std::make_unique<TvPairingScreenModel>();
        screen->setRouterObject(&router);
        if (goOn) {
            screen->continueOn();
            EXPECT_EQ(router.topPage()->path, QStringLiteral("/genres"));
        }
        // Even when continueOn() has taken the page off the stack, the opener hasn't been resumed
        // at this point.
        EXPECT_FALSE(opened->has_value());
        // With goOn false this is the only thing that ends the wait, and the opener then gets an
        // empty result, not false.
        screen.reset();
        runTask(std::move(waiting));
        ASSERT_TRUE(opened->has_value());
        EXPECT_EQ(**opened, goOn ? std::optional<bool>(true) : std::nullopt);
    }
}
