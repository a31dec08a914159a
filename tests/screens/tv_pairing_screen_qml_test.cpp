/*
 * Puts the pairing page into an offscreen window and checks what a viewer sees and can do:
 * geometry, texts, focus and keys. A test calls useInterfaces first and openScreen second, because
 * the page brings its own model and that model takes its backends from static defaults. curl plays
 * the phone against the page's server while runUntil and settle keep the event loop turning, so
 * requests and the user interface advance together. Items are found by object name, and only while
 * visible.
 */
#include "../services/pairing/pairing_fakes.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "screens/tv/tv_pairing_screen_model.h"
#include "support/run_task.h"
#include "support/test_env.h"
#include "widgets/qr_code_image_provider.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QProcess>

using namespace kivo;
using namespace kivo::test;

namespace {

// "/pair-device" in the root navigator of a window under the offscreen
// platform, its server on loopback over an in-memory library; any QML
// warning fails the test. KIVO_TEST_GRABS names a folder to keep the grabs in.
class TvPairingQmlTest : public WidgetGalleryTest {
protected:
    void SetUp() override {
        KIVO_REQUIRE_PROGRAM("curl");
        WidgetGalleryTest::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        engine.addImageProvider(QrCodeImageProvider::kName, new QrCodeImageProvider);
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    // The order matters: the window goes first because its items use the router and texts through
    // raw pointers. The defaults are static and point into this fixture, so they are cleared
    // before the fakes die, and the router is released last.
    void TearDown() override {
        window.reset();
        settle();
        TvPairingScreenModel::setDefaultBackends({}, {});
        WidgetGalleryTest::TearDown();
        router.reset();
    }
    // Must come before openScreen(); a model that already exists would not be set up by it.
    // Onboarding counts as completed, so the ready pane stays until Continue is pressed.
    void useInterfaces(QList<PairingInterface> interfaces) {
        TvPairingScreenModel::Backends b;
        b.host = &host;
        b.profiles = &profiles;
        b.onboardingCompleted = [] { return true; };
        SourcePairingServer::Options o;
        o.clock = &clock;
        o.firstPort = 0;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.interfaces = [interfaces] { return interfaces; };
        TvPairingScreenModel::setDefaultBackends(b, o);
    }
    // Goes to /genres before pushing the page, so that leaving has a place to return to. The
    // result can be null when the page never showed up, so callers assert it before use.
    TvPairingScreenModel *openScreen() {
        router->go(QStringLiteral("/genres"));
        router->push(TvPairingEntry::kRoute);
        // The objects are handed over as raw pointers and stay owned by the fixture. The model
        // passed as shell belongs to the base fixture and isn't the pairing model, which is read
        // from the page below.
        open(R"(
    RouteStack {
        anchors.fill: parent
        router: root.router
        shell: root.shell
        texts: root.texts
        scope: -1
    })",
             {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
              {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
              {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}});
        TvPairingScreenModel *m = nullptr;
        EXPECT_TRUE(runUntil([&] {
            settle();
            QQuickItem *screen = shown(QStringLiteral("tvPairingScreen"));
            m = screen ? qobject_cast<TvPairingScreenModel *>(screen->property("model").value<QObject *>())
                       : nullptr;
            // A failed start also ends the starting state, so a returned model may carry an error.
            return m && !m->starting();
        }, std::chrono::seconds(10)));
        return m;
    }
    // isVisible() also takes hidden parents into account, so an item inside a hidden pane gives
    // null. Tests use that null to show that something is absent.
    QQuickItem *shown(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    // Maps to scene coordinates, so items with different parents can be compared. A missing item
    // is recorded as a failure and gives an empty rectangle, and the test goes on.
    QRectF rectOf(const QString &name) const {
        QQuickItem *i = shown(name);
        EXPECT_TRUE(i) << name.toStdString();
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    bool focused(const QString &name) const {
        QQuickItem *i = shown(name);
        return i && i->hasActiveFocus();
    }
    void key(Qt::Key k) {
        QTest::keyClick(window.get(), k);
        settle();
    }
    // Without the environment variable the image goes to the fixture's temporary folder. The path
    // is returned so that the picture can be decoded.
    QString grab(const QString &name) {
        const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
        const QString folder = keep.isEmpty() ? dir.path() : keep;
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(name);
        EXPECT_TRUE(window->grabWindow().save(file));
        return file;
    }
    // With --raw zbarimg prints only the decoded text, and trimming removes the line break after
    // it. Blocking is fine, as zbarimg only reads a file and needs nothing from this thread.
    static QString decodeQr(const QString &file) {
        QProcess zbar;
        zbar.start(findProgram(QStringLiteral("zbarimg")), {"--raw", "-q", file});
        zbar.waitForFinished(60'000);
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }
    // The members come without outer braces, as in {"token":"T","sealSecrets":true}, and the
    // server must be running.
    static QByteArray bodyWithToken(TvPairingScreenModel &m, const QByteArray &rest) {
        return "{\"token\":\"" + m.server()->token()->toUtf8() + "\"," + rest + "}";
    }

    Texts texts;
    FakePairingHost host;
    FakePairingProfiles profiles;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

// At both window sizes the QR card takes the left half and the information
// the right, inside the window; the code reads back as the payload; the
// Copy URL tile has the focus.
TEST_F(TvPairingQmlTest, TheCodeAndTheWayInAtBothWindowSizes) {
    useInterfaces({{"eth0", {"192.168.1.20"}}});
    TvPairingScreenModel *m = openScreen();
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->error().isEmpty()) << m->error().toStdString();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return focused(QStringLiteral("tvPairingCopyUrl"));
    }));
    // zbarimg is optional: without it only the reading back of the code is skipped, while the
    // layout checks still run.
    const bool zbar = !findProgram(QStringLiteral("zbarimg")).isEmpty();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF card = rectOf(QStringLiteral("tvPairingQrCard"));
        const QRectF info = rectOf(QStringLiteral("tvPairingInfo"));
        // No overlap, and each centre on its own side of the middle, which is 640 at the smaller
        // width and 960 at the larger.
        EXPECT_LT(card.right(), info.left());
        EXPECT_LT(card.center().x(), size.width() / 2.0);
        EXPECT_GT(info.center().x(), size.width() / 2.0);
        EXPECT_TRUE(whole.contains(card));
        EXPECT_LE(info.right(), size.width());
        EXPECT_FALSE(rectOf(QStringLiteral("tvPairingTitle")).intersects(card));
        EXPECT_EQ(shown(QStringLiteral("tvPairingPin"))->property("text").toString(), m->pin());
        EXPECT_EQ(shown(QStringLiteral("tvPairingHomeUri"))->property("text").toString(), m->homeUri());
        const QString file = grab(QStringLiteral("pairing-%1.png").arg(size.width()));
        if (zbar)
            EXPECT_EQ(decodeQr(file), m->qrPayload());
    }
    // Down reaches New code, whose notice shows in the column.
    key(Qt::Key_Down);
    EXPECT_TRUE(focused(QStringLiteral("tvPairingNewCode")));
    const QString pin = m->pin();
    key(Qt::Key_Return);
    EXPECT_NE(m->pin(), pin);
    EXPECT_EQ(shown(QStringLiteral("tvPairingNotice"))->property("text").toString(), u"New code ready");
    // Compares the item with the model's new PIN, so a text that was set only once when the page
    // loaded would fail here.
    EXPECT_EQ(shown(QStringLiteral("tvPairingPin"))->property("text").toString(), m->pin());
}

// A phone's export asks on screen: the prompt takes the focus on Cancel,
// Right and Enter allow it; Back declines the next one.
TEST_F(TvPairingQmlTest, TheQuestionIsAnsweredByKeys) {
    useInterfaces({{"eth0", {"192.168.1.20"}}});
    host.list = {pairingSource("a", "A")};
    TvPairingScreenModel *m = openScreen();
    ASSERT_TRUE(m);
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/export").arg(m->server()->port());
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        QProcess curl;
        // The request stays open until the question is answered, so curl runs beside the test. The
        // token is read anew for each pass.
        curl.start(findProgram(QStringLiteral("curl")),
                   {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "--data-binary",
                    QString::fromUtf8(bodyWithToken(*m, R"("sealSecrets":true)")), url});
        // Turning the loop is what lets the server take the request and the prompt appear. Waiting
        // for the focus, not just for the item, makes sure the key presses below reach the prompt.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return focused(QStringLiteral("tvPairingPromptDecline"));
        }));
        EXPECT_EQ(shown(QStringLiteral("tvPairingPromptText"))->property("text").toString(),
                  u"A device at 127.0.0.1 asks for 1 sources and their passwords. Send them?");
        // Resizes while the question is open; the key presses that follow then also show that the
        // focus survived it.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            window->resize(size);
            settle();
            grab(QStringLiteral("pairing-prompt-%1.png").arg(size.width()));
        }
        if (allow) {
            key(Qt::Key_Right);
            EXPECT_TRUE(focused(QStringLiteral("tvPairingPromptAllow")));
            key(Qt::Key_Return);
        } else {
            key(Qt::Key_Escape);
        }
        // The answer still has to be sent by this thread, so the wait turns the loop instead of
        // blocking on the process.
        ASSERT_TRUE(runUntil([&] { return curl.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        EXPECT_EQ(curl.readAllStandardOutput(), allow ? QByteArray("200") : QByteArray("403"));
        settle();
        EXPECT_FALSE(shown(QStringLiteral("tvPairingPrompt")));
        // Back answered the question; the screen stays.
        EXPECT_EQ(router->topPage()->path, TvPairingEntry::kRoute);
    }
}

// Sources pushed from the phone: the ready pane, Continue focused, and
// Continue leaves the screen.
TEST_F(TvPairingQmlTest, TheReadyPaneAfterASourceLanded) {
    useInterfaces({{"eth0", {"192.168.1.20"}}});
    TvPairingScreenModel *m = openScreen();
    ASSERT_TRUE(m);
    QProcess curl;
    curl.start(findProgram(QStringLiteral("curl")),
               {"-s", "-o", "/dev/null", "-X", "POST", "--data-binary",
                QString::fromUtf8(bodyWithToken(*m, R"("type":"m3u","url":"http://tv/a.m3u","name":"Den")")),
                QStringLiteral("http://127.0.0.1:%1/api/add").arg(m->server()->port())});
    // curl's status isn't printed here; the focused Continue tile is the proof that the source has
    // landed.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return focused(QStringLiteral("tvPairingContinue"));
    }, std::chrono::seconds(60)));
    EXPECT_FALSE(shown(QStringLiteral("tvPairingPane")));
    // The sync tile is not offered for a single added source, even though the profile has no sync
    // set up by the test.
    EXPECT_FALSE(shown(QStringLiteral("tvPairingSetupSync")));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        const QRectF message = rectOf(QStringLiteral("tvPairingReadyMessage"));
        // The text is kept to 560 wide at both sizes, and its centre may be off by up to 8: from
        // 632 to 648 at width 1280.
        EXPECT_LE(message.width(), 560);
        EXPECT_NEAR(message.center().x(), size.width() / 2.0, 8);
        EXPECT_LT(message.bottom(), rectOf(QStringLiteral("tvPairingContinue")).top());
        grab(QStringLiteral("pairing-ready-%1.png").arg(size.width()));
    }
    EXPECT_EQ(shown(QStringLiteral("tvPairingReadyMessage"))->property("text").toString(),
              u"Added \"Den\" — syncing on this device");
    key(Qt::Key_Return);
    EXPECT_EQ(router->topPage()->path, QStringLiteral("/genres"));
    // Destroying a QProcess that still runs would kill it, so curl is given time to end first.
    curl.waitForFinished(60'000);
}

// On an emulator network: no code, the adb command and its tile focused.
TEST_F(TvPairingQmlTest, AnEmulatorNetworkShowsTheAdbCommand) {
    useInterfaces({{"eth0", {"10.0.2.15"}}});
    TvPairingScreenModel *m = openScreen();
    ASSERT_TRUE(m);
    // The focus shows that the page has settled on the emulator layout, so the check for the
    // missing QR card doesn't simply run too early.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return focused(QStringLiteral("tvPairingCopyAdb"));
    }));
    EXPECT_FALSE(shown(QStringLiteral("tvPairingQrCard")));
    EXPECT_EQ(shown(QStringLiteral("tvPairingHeading"))->property("text").toString(), u"Emulator pairing");
    EXPECT_EQ(shown(QStringLiteral("tvPairingAdb"))->property("text").toString(), m->adbCommand());
    grab(QStringLiteral("pairing-emulator-1280.png"));
}
