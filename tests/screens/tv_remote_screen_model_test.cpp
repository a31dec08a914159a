/*
 * Drives the phone remote screen's model from the inside, by running commands directly, and from
 * the outside, by fetching its page with curl and with a headless browser. The fixture wires one
 * model to the library, playback and texts, and its server options must be set before start().
 * Commands go through run(), which turns the event loop and plays the part of the engine until the
 * command is done. The server lives on the test's own thread, so a test that waits for an outside
 * process has to keep processing events meanwhile. What a command did is read back from the
 * model's notice, the library's local media and the current playback session.
 */
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/playback/playback_live_tuning.h"
#include "screens/tv/tv_remote_screen_model.h"
#include "support/test_env.h"

#include "support/temp_dir.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>

using namespace kivo;
using namespace kivo::test;

namespace {

// The phone remote screen's model over a real library and playback holder,
// its server on a loopback port.
class TvRemoteScreenModelTest : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // Engines report playing as soon as they open, so a channel command can run to its end
        // without a real player.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
        model = std::make_unique<TvRemoteScreenModel>();
        model->setLibraryObject(lib);
        model->setPlaybackObject(playback.get());
        model->setTextsObject(&texts);
        model->setServerOptions(options());
    }
    void TearDown() override {
        // The model was given plain pointers to the library and the playback holder, so it goes
        // before the base class takes those down.
        model.reset();
        PlaybackFixture::TearDown();
    }
    // The address offered to the phone comes from `interfaces`, while the server itself listens on
    // loopback. The lambda keeps its own copy of the list, so the options may outlive the
    // argument. With `firstPort` 0 the tests don't rely on a fixed number and ask the running
    // server for its port.
    TvRemoteServer::Options options(QList<PairingInterface> interfaces = {{"eth0", {"192.168.1.20"}}}) {
        TvRemoteServer::Options o;
        o.clock = &clock;
        o.firstPort = 0;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.interfaces = [interfaces] { return interfaces; };
        return o;
    }
    // Runs one command to its end, moving the playback clock.
    void run(TvRemoteCommandKind kind, const QString &value) {
        auto r = start(model->runCommand({kind, value}));
        ASSERT_TRUE(driveUntilDone(r, [this] {
            // Commands such as a search open no engine, so there may be none to drive.
            if (ScriptedPlaybackEngine *e = engines.last()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }));
        // An exception from the command would otherwise stay in the result unseen; rethrowing it
        // here fails the calling test.
        if (r->error)
            std::rethrow_exception(r->error);
    }

    // Declared before the model, so it is destroyed after the model that points to it.
    Texts texts;
    std::unique_ptr<TvRemoteScreenModel> model;
};

} // namespace

TEST_F(TvRemoteScreenModelTest, CommandsAndTheirNotices) {
    model->start();
    ASSERT_FALSE(model->starting());
    ASSERT_TRUE(model->error().isEmpty()) << model->error().toStdString();

    // Live TV never opened: no zap list.
    run(TvRemoteCommandKind::channel, QStringLiteral("5"));
    EXPECT_EQ(model->notice(), QStringLiteral("Channel 5 not in the current list — start Live first"));

    const MediaItem a = channel(QStringLiteral("Alpha"), QStringLiteral("a"));
    const MediaItem b = channel(QStringLiteral("Beta"), QStringLiteral("b"));
    lib->catalog = makeSharedList<MediaItem>({a, b});
    // Channel numbers count from 1 along this list: "1" tunes to Alpha, "2" would be Beta, and "3"
    // is past the end and leaves only a notice.
    playback->live().setLiveZapList({a, b});
    run(TvRemoteCommandKind::channel, QStringLiteral("1"));
    EXPECT_EQ(model->notice(), QStringLiteral("Tuned to channel 1"));
    // Stops here when nothing is playing, since the next line reads through `current`.
    ASSERT_TRUE(playback->session().current);
    EXPECT_EQ(playback->session().current->id, a.id);
    run(TvRemoteCommandKind::channel, QStringLiteral("3"));
    EXPECT_EQ(model->notice(), QStringLiteral("Channel 3 not in the current list — start Live first"));

    // No callback (opened from the live overlay): the notice still shows.
    run(TvRemoteCommandKind::search, QStringLiteral("news"));
    EXPECT_EQ(model->notice(), QStringLiteral("Search: \"news\""));
    QStringList searched;
    model->setSearchHandler([&](QString q) { searched << q; });
    run(TvRemoteCommandKind::search, QStringLiteral("sport"));
    // The handler gets the bare query, without the quotes and prefix of the notice. The earlier
    // "news" is not replayed to a handler set later.
    EXPECT_EQ(searched, QStringList{QStringLiteral("sport")});

    // Addresses go to the library as a LAN caller.
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:fedcba9876543210fedcba9876543210fedcba98");
    run(TvRemoteCommandKind::pasteUrl, magnet);
    EXPECT_EQ(model->notice(), QStringLiteral("URL added from phone"));
    ASSERT_EQ(lib->localMedia->size(), 1u);
    EXPECT_EQ(lib->localMedia->front().playUrl, magnet);
    // The scheme decides: a local file path is refused for a caller on the network. The size check
    // below shows that the magnet link is still the one entry.
    run(TvRemoteCommandKind::pasteUrl, QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(model->notice(), QStringLiteral("Could not add URL: Only http(s) addresses and magnet links can be "
                                              "added from another device"));
    EXPECT_EQ(lib->localMedia->size(), 1u);
}

TEST_F(TvRemoteScreenModelTest, AddressCodesAndLanguage) {
    KIVO_REQUIRE_PROGRAM("curl");
    model->start();
    TvRemoteServer *s = model->server();
    ASSERT_TRUE(s);
    const QString uri = model->remoteUri();
    // The address shows the interface's IP, not the loopback one the server is bound to, which is
    // why fetch() below swaps the host before it connects.
    EXPECT_TRUE(uri.startsWith(QStringLiteral("http://192.168.1.20:%1/remote?t=").arg(s->port())));
    EXPECT_TRUE(model->showQr());
    EXPECT_FALSE(model->emulator());
    EXPECT_TRUE(model->adbCommand().isEmpty());
    EXPECT_EQ(model->heading(), QStringLiteral("Scan with your phone"));
    // The whole address is percent-encoded into the image id, ':' as %3A and '/' as %2F, so its
    // slashes are not read as parts of the image URL.
    EXPECT_TRUE(model->qrSource().startsWith(u"image://qr/http%3A%2F%2F192.168.1.20%3A"));

    model->copyUrl();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), uri);
    EXPECT_EQ(model->notice(), QStringLiteral("Copied"));
    model->newCode();
    EXPECT_EQ(model->notice(), QStringLiteral("New code ready"));
    EXPECT_NE(model->remoteUri(), uri);

    // The page follows the app's language from its next load.
    const auto fetch = [&](QString address) {
        // Waits by processing events instead of blocking in waitForFinished(), because the server
        // that must answer curl runs on this same thread. If curl can't start, the loop ends and
        // the result is empty.
        QProcess curl;
        curl.start(findProgram(QStringLiteral("curl")), {"-s", address.replace("192.168.1.20", "127.0.0.1")});
        while (curl.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return QString::fromUtf8(curl.readAllStandardOutput());
    };
    // `uri` still holds the code from before newCode(), so it gets the expired page, while the
    // model's present address gets the real one.
    EXPECT_TRUE(fetch(uri).contains(u"<title>Session expired · KIVO</title>"));
    EXPECT_TRUE(fetch(model->remoteUri()).contains(u"<html lang=\"en\">"));
    texts.setLanguageCode(QStringLiteral("de"));
    const QString german = fetch(model->remoteUri());
    EXPECT_TRUE(german.contains(u"<html lang=\"de\">"));
    // The title is escaped the same way as in the page, or a translation with a special character
    // would not match.
    EXPECT_TRUE(german.contains(htmlEscape(texts.table().phoneRemoteTitle())));
}

TEST_F(TvRemoteScreenModelTest, EmulatorNetworkAndStartFailures) {
    model = std::make_unique<TvRemoteScreenModel>();
    model->setTextsObject(&texts);
    model->setServerOptions(options({{"eth0", {"10.0.2.15"}}}));
    model->start();
    EXPECT_TRUE(model->emulator());
    EXPECT_FALSE(model->showQr());
    EXPECT_EQ(model->heading(), QStringLiteral("Emulator remote"));
    EXPECT_TRUE(model->remoteUri().startsWith(u"http://127.0.0.1:"));
    // One arg() fills both places of %1, so host and device use the same port: for port 40123 the
    // command is "adb forward tcp:40123 tcp:40123".
    EXPECT_EQ(model->adbCommand(),
              QStringLiteral("adb forward tcp:%1 tcp:%1").arg(model->server()->port()));
    model->copyAdbCommand();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model->adbCommand());

    TvRemoteScreenModel none;
    none.setTextsObject(&texts);
    none.setServerOptions(options({}));
    none.start();
    EXPECT_EQ(none.error(), QStringLiteral("Could not find a LAN IP. Connect Ethernet/Wi\u2011Fi and try again."));

    // A port that is taken.
    QTcpServer held;
    // `held` stays in scope until the end of the test, so its port is still taken when the model
    // tries to bind it.
    ASSERT_TRUE(held.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    TvRemoteServer::Options taken = options();
    taken.firstPort = held.serverPort();
    // A single port to try leaves the server no next one to move on to, so the start has to fail.
    taken.portCount = 1;
    TvRemoteScreenModel failed;
    // No texts object is set on this model, and its error still comes out in English.
    failed.setServerOptions(taken);
    failed.start();
    EXPECT_FALSE(failed.starting());
    EXPECT_TRUE(failed.error().startsWith(u"Could not start phone remote: Could not bind remote port: "))
        << failed.error().toStdString();
    EXPECT_EQ(failed.server(), nullptr);
}

// The page in headless chromium against the screen's server: a search, a
// channel and an address reach the screen; the page localises replies and
// follows the TV's language.
TEST_F(TvRemoteScreenModelTest, PageInAHeadlessBrowser) {
    KIVO_REQUIRE_PROGRAM("node");
    KIVO_REQUIRE_PROGRAM("chromium");
    const QString modules =
        QDir(qEnvironmentVariable("KIVO_TEST_NODE_DIR", QStringLiteral("/usr/local/share/kivo/test-node")))
            .filePath(QStringLiteral("node_modules"));
    if (!QFileInfo::exists(QDir(modules).filePath(QStringLiteral("puppeteer-core"))))
        GTEST_SKIP() << "needs puppeteer-core in " << modules.toStdString() << " (scripts/install-deps.sh)";
    const MediaItem a = channel(QStringLiteral("Alpha"), QStringLiteral("a"));
    lib->catalog = makeSharedList<MediaItem>({a});
    playback->live().setLiveZapList({a});
    QStringList searched;
    model->setSearchHandler([&](QString q) { searched << q; });
    model->start();
    ASSERT_TRUE(model->server());
    QStringList notices;
    // Gathers the notices as they pass, since the model shows one at a time. `changed` also fires
    // for other reasons, so empty notices and repeats of the last one are dropped.
    QObject::connect(model.get(), &TvRemoteScreenModel::changed, [&] {
        if (!model->notice().isEmpty() && (notices.isEmpty() || notices.last() != model->notice()))
            notices << model->notice();
    });
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:fedcba9876543210fedcba9876543210fedcba98");

    // Two marker files keep the script and this test in step: the loop below waits for "english"
    // to appear, then switches the language and creates "german" in reply.
    TempDir flags;
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), modules);
    env.insert(QStringLiteral("REMOTE_URL"), model->remoteUri().replace("192.168.1.20", "127.0.0.1"));
    env.insert(QStringLiteral("PASTE_URL"), magnet);
    env.insert(QStringLiteral("CHROMIUM"), findProgram(QStringLiteral("chromium")));
    env.insert(QStringLiteral("ENGLISH_DONE"), flags.filePath(QStringLiteral("english")));
    env.insert(QStringLiteral("GERMAN_READY"), flags.filePath(QStringLiteral("german")));
    node.setProcessEnvironment(env);
    node.start(findProgram(QStringLiteral("node")),
               {QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("pages/tv_remote_page.cjs"))});
    QElapsedTimer waited;
    waited.start();
    // The server answers on this thread; a zap moves the playback clock.
    while (node.state() != QProcess::NotRunning && waited.elapsed() < 150'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Tuning to a channel waits on the fake clock, which stands still unless moved here, one
        // engine poll at a time.
        if (playback->isLoading()) {
            clock.advanceMs(PlaybackProvider::kEnginePollMs);
            if (ScriptedPlaybackEngine *e = engines.last()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }
        if (QFileInfo::exists(flags.filePath(QStringLiteral("english"))) &&
            texts.languageCode() != QStringLiteral("de")) {
            // The language changes before the marker exists, so whoever sees the file finds the
            // server already in German. The check of the language code above makes this happen
            // once.
            texts.setLanguageCode(QStringLiteral("de"));
            QFile ready(flags.filePath(QStringLiteral("german")));
            ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
        }
    }
    ASSERT_EQ(node.state(), QProcess::NotRunning) << "the browser did not finish";
    const QByteArray out = node.readAllStandardOutput();
    // Parsing with exceptions off gives a discarded value for bad output. That is not an object,
    // so the next check fails and prints what the script wrote.
    const Json r = Json::parse(out.toStdString(), nullptr, false);
    ASSERT_TRUE(r.is_object()) << out.toStdString() << node.readAllStandardError().toStdString();
    ASSERT_FALSE(r.contains("failure")) << r.dump(1);
    EXPECT_FALSE(r.contains("pageErrors")) << r.dump(1);

    EXPECT_EQ(r["title"], "Phone remote · KIVO");
    EXPECT_EQ(r["keys"].size(), 11u);
    EXPECT_EQ(r["search"]["status"], "Sent to TV.");
    EXPECT_EQ(r["search"]["kind"], "status ok");
    EXPECT_EQ(r["search"]["last"], "Last sent: news");
    EXPECT_EQ(r["badChannel"]["status"], "Channel number must be a positive integer");
    EXPECT_EQ(r["badChannel"]["kind"], "status err");
    EXPECT_EQ(r["statusAfterTab"], true);
    EXPECT_EQ(r["channel"]["last"], "Last sent: 1");
    EXPECT_EQ(r["paste"]["status"], "Sent to TV.");
    EXPECT_EQ(r["unknownCode"]["status"], "Odd thing");
    EXPECT_EQ(r["notJson"]["status"], "Failed");
    const AppLocalizations de = lookupAppLocalizations(u"de");
    EXPECT_EQ(r["germanLang"], "de");
    EXPECT_EQ(r["germanTitle"], (de.phoneRemoteTitle() + QStringLiteral(" · KIVO")).toStdString());
    EXPECT_EQ(r["germanBadChannel"]["status"], de.phoneRemoteErrorChannelInvalid().toStdString());

    // The screen carried out all three.
    ASSERT_TRUE(runUntil([&] { return notices.size() >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(searched, QStringList{QStringLiteral("news")});
    // Looks for each notice anywhere in the list, so the test does not depend on their order.
    EXPECT_TRUE(notices.contains(QStringLiteral("Search: \"news\""))) << notices.join('|').toStdString();
    EXPECT_TRUE(notices.contains(QStringLiteral("Tuned to channel 1"))) << notices.join('|').toStdString();
    EXPECT_TRUE(notices.contains(QStringLiteral("URL added from phone"))) << notices.join('|').toStdString();
    ASSERT_EQ(lib->localMedia->size(), 1u);
    EXPECT_EQ(lib->localMedia->front().playUrl, magnet);
}
