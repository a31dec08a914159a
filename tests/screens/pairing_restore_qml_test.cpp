/*
 * Shows the restore screen, the pairing client and the transfer dialog in a real QML window and
 * checks that their parts fit at 1280x720 and 1920x1080. A test pushes a model's page with
 * showModelPage() or shows a dialog through host, opens the window with openStack(), waits for
 * items by object name and measures them in scene coordinates. Clicks and keys then drive the
 * models, and the tests check what comes back, such as the page's result or the dialog's answer.
 * The window has to go before the router and the models that its QML points to.
 */
#include "app/kivo_router.h"
#include "core/clock.h"
#include "l10n/texts.h"
#include "screens/model_page.h"
#include "screens/onboarding/sync_restore_screen_model.h"
#include "screens/pairing/device_pair_client_model.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "widgets/app_modal.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>

using namespace kivo;
using namespace kivo::test;

namespace {

// The restore screen, the pairing client screen and the transfer dialog in
// a window under the offscreen platform, at both window sizes; any QML
// warning fails the test. KIVO_TEST_GRABS names a folder to keep grabs in.
class PairingRestoreQmlTest : public WidgetGalleryTest {
protected:
    // English is set because the tests compare whole sentences. /genres is the page underneath,
    // and coming back to it shows that a screen has left.
    void SetUp() override {
        WidgetGalleryTest::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->go(QStringLiteral("/genres"));
    }
    // The window's QML holds plain pointers to the router, the texts and the model, so it is
    // destroyed and settled before the base fixture is torn down, and the router goes last.
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTest::TearDown();
        router.reset();
    }
    // The objects reach the QML as properties of root and stay owned by the fixture. The modal
    // layer is declared after the route stack, so the dialogs of host are drawn above the pages.
    QQuickWindow *openStack() {
        return open(R"(
    RouteStack {
        anchors.fill: parent
        router: root.router
        shell: root.shell
        texts: root.texts
        scope: -1
    }
    AppModalLayer { host: root.host })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)},
                     {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}});
    }
    // Visibility here includes that of the parents, as Qt Quick computes it, so an item on a
    // hidden page is not found. It says nothing of where the item lies, which the rectangle checks
    // cover.
    QQuickItem *shown(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    QRectF rectOf(const QString &name) const {
        QQuickItem *i = shown(name);
        EXPECT_TRUE(i) << name.toStdString();
        // A missing item has already failed the expectation; the empty rectangle lets the test go
        // on and then fails the containment check too.
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    bool waitShown(const QString &name) {
        return runUntil(
            [&] {
                settle();
                return shown(name) != nullptr;
            },
            std::chrono::seconds(10));
    }
    // The pushed page has slid into place.
    bool waitPlaced(const QString &name) {
        return runUntil(
            [&] {
                settle();
                QQuickItem *i = shown(name);
                // Less than half a pixel from the left edge counts as placed. Measuring during the
                // slide would give rectangles partly outside the window.
                return i && std::abs(i->mapToScene(QPointF(0, 0)).x()) < 0.5;
            },
            std::chrono::seconds(10));
    }
    // The named items lie inside the window, one below the other.
    void expectStacked(const QStringList &names, const QSize &size) {
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        // Starts empty with its bottom at 0, so the first item just has to lie inside the window.
        // After that half a pixel of overlap is allowed: below a bottom of 120, a top of 119.5
        // passes and 119 fails.
        QRectF previous;
        for (const QString &name : names) {
            const QRectF r = rectOf(name);
            EXPECT_TRUE(whole.contains(r)) << name.toStdString() << " at " << size.width();
            EXPECT_GE(r.top() + 0.5, previous.bottom()) << name.toStdString() << " at " << size.width();
            previous = r;
        }
    }
    void grab(const QString &name) {
        const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
        if (keep.isEmpty())
            return;
        QDir().mkpath(keep);
        window->grabWindow().save(QDir(keep).filePath(name + QStringLiteral(".png")));
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(PairingRestoreQmlTest, RestoreConnectAndPickStepsFitAtBothSizes) {
    SyncRestoreServices services;
    services.texts = &texts;
    services.clock = &clock;
    services.folderOffered = true;
    // Not deleted here: the page takes the model over, and the QPointer turns null once it is
    // gone, which the end of the test checks.
    auto *restore = new SyncRestoreScreenModel(services, false);
    QPointer<SyncRestoreScreenModel> alive(restore);
    // Pushed before the window opens: no transition to wait for.
    auto page = showModelPage(router.get(), QStringLiteral("/sync-restore"), restore);
    ASSERT_TRUE(openStack());
    ASSERT_TRUE(waitShown(QStringLiteral("syncRestoreConnect")));
    ASSERT_TRUE(waitPlaced(QStringLiteral("syncRestoreScreen")));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        expectStacked({"syncRestoreTitle", "syncRestoreBlurb", "restoreTarget:folder", "restoreTarget:webdav",
                       "restoreFolderRow", "lookForProfiles"},
                      size);
        grab(QStringLiteral("restore-connect-%1").arg(size.width()));
    }
    restore->chooseBackend(QStringLiteral("webdav"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("restoreWebdavUrl")));
    EXPECT_FALSE(shown(QStringLiteral("restoreFolderRow")));

    // The profile times are set back from the fixture's clock, which the model was also given: 90
    // seconds for the first and 25 hours for the second.
    const DateTime now = DateTime::fromUsSinceEpoch(clock.nowUs());
    restore->showProfiles({{QStringLiteral("a"), QStringLiteral("Anna"), now.addMs(-90'000)},
                           {QStringLiteral("b"), QStringLiteral("Ben with a rather long profile name"),
                            now.addMs(-25LL * 3600 * 1000)}});
    ASSERT_TRUE(waitShown(QStringLiteral("restoreProfile:b")));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        expectStacked({"syncRestoreBlurb", "restorePickHeading", "restoreProfile:a", "restoreProfile:b",
                       "restorePickDifferent"},
                      size);
        grab(QStringLiteral("restore-pick-%1").arg(size.width()));
    }
    EXPECT_EQ(shown(QStringLiteral("restorePickHeading"))->property("text").toString(), u"Found 2 profiles");
    EXPECT_FALSE(shown(QStringLiteral("syncRestoreConnect")));

    // Back leaves with nothing restored and the model goes.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return router->location() == u"/genres";
        },
        std::chrono::seconds(10)));
    // Leaving by Back ends the page's task with no value. The task is moved in because it cannot
    // be copied.
    EXPECT_FALSE(runTask(std::move(page)).has_value());
    settle();
    EXPECT_FALSE(alive);
}

TEST_F(PairingRestoreQmlTest, TransferDialogFitsAtBothSizesAndChoosesReplace) {
    ASSERT_TRUE(openStack());
    PairTransferRequest request;
    request.push = false;
    request.count = 3;
    request.merge = SourcesImportPreview{SourcesImportMode::merge, 3, 0, 0, 5};
    request.replace = SourcesImportPreview{SourcesImportMode::replace, 3, 0, 5, 0};
    // Offering the sync is not choosing it: includeSync() is still false below when Transfer is
    // pressed.
    request.syncOffered = true;
    PairTransferConfirmModel dialog(request, &texts);
    std::optional<QVariant> answered;
    dialog.setCloser([&](const QVariant &value) { answered = value; });
    // The underscore keeps this local from hiding the fixture's shown(), which the lines below
    // call.
    auto shown_ = host.show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/pairing/PairTransferConfirmDialog.qml")), &dialog);
    ASSERT_TRUE(waitShown(QStringLiteral("pairMode:replace")));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        expectStacked({"pairConfirmTitle", "pairConfirmBody", "pairMode:merge", "pairMode:replace", "pairIncludeSync"},
                      size);
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        EXPECT_TRUE(whole.contains(rectOf(QStringLiteral("pairConfirmTransfer"))));
        // These two are left out of the stacked list, so they may share a line; they just must not
        // overlap.
        EXPECT_FALSE(rectOf(QStringLiteral("pairConfirmCancel")).intersects(rectOf(QStringLiteral("pairConfirmTransfer"))));
        grab(QStringLiteral("pair-confirm-%1").arg(size.width()));
    }
    EXPECT_FALSE(shown(QStringLiteral("pairConfirmWarning")));
    click(shown(QStringLiteral("pairMode:replace")));
    EXPECT_EQ(dialog.mode(), SourcesImportMode::replace);
    ASSERT_TRUE(waitShown(QStringLiteral("pairConfirmWarning")));
    EXPECT_EQ(shown(QStringLiteral("pairConfirmWarning"))->property("text").toString(),
              u"Replace will delete 5 sources that are only on this device.");
    grab(QStringLiteral("pair-confirm-replace"));
    EXPECT_FALSE(dialog.includeSync());
    click(shown(QStringLiteral("pairConfirmTransfer")));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->toMap().value(QStringLiteral("mode")).toString(), u"replace");
    EXPECT_FALSE(answered->toMap().value(QStringLiteral("includeSync")).toBool());
    // dialog is a local that dies before TearDown() runs, so the window bound to it is closed
    // here.
    window.reset();
    settle();
}

TEST_F(PairingRestoreQmlTest, PairClientChooserAndReceiveListFitAtBothSizes) {
    // Answers the session request with two sources, on a port that is read back below through
    // port().
    FakeHttpServer fake;
    fake.route("POST", QStringLiteral("/api/session"),
               FakeResponse::json(R"({"ok":true,"sourceCount":2,"sources":[)"
                                  R"({"id":"a","name":"Living room playlist","type":"m3u"},)"
                                  R"({"id":"b","name":"Jellyfin at home","type":"jellyfin"}]})"));
    // No local sources are supplied, and the chooser's hint below says there is nothing to push.
    DevicePairServices services;
    services.texts = &texts;
    KivoPairRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = fake.port();
    request.code = QStringLiteral("ABC123");
    auto *pair = new DevicePairClientModel(request, services);
    auto page = showModelPage(router.get(), QStringLiteral("/pair/client"), pair);
    ASSERT_TRUE(openStack());
    ASSERT_TRUE(waitShown(QStringLiteral("devicePairChooser")));
    ASSERT_TRUE(waitPlaced(QStringLiteral("devicePairClientScreen")));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        expectStacked({"devicePairAddress", "devicePairHostCount", "devicePairLocalCount",
                       "devicePairDirection:send", "devicePairDirection:receive", "devicePairChooserHint"},
                      size);
        grab(QStringLiteral("pair-chooser-%1").arg(size.width()));
    }
    EXPECT_EQ(shown(QStringLiteral("devicePairChooserHint"))->property("text").toString(),
              u"No sources on this device to push");
    click(shown(QStringLiteral("devicePairDirection:receive")));
    ASSERT_TRUE(waitShown(QStringLiteral("devicePairSource:b")));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        expectStacked({"devicePairSelectedCount", "devicePairSource:a", "devicePairSource:b", "devicePairPull"},
                      size);
        grab(QStringLiteral("pair-receive-%1").arg(size.width()));
    }
    // Both received sources are selected from the start, without a click.
    EXPECT_EQ(shown(QStringLiteral("devicePairSelectedCount"))->property("text").toString(), u"2 of 2 selected");
    // Back returns to the chooser first, then leaves.
    click(shown(QStringLiteral("devicePairBack")));
    // Both steps use the same back button, so the second click has to wait until the chooser is
    // shown again.
    ASSERT_TRUE(waitShown(QStringLiteral("devicePairChooser")));
    click(shown(QStringLiteral("devicePairBack")));
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return router->location() == u"/genres";
        },
        std::chrono::seconds(10)));
    // Lets the page's task finish while the server is still alive.
    runTask(std::move(page));
}
