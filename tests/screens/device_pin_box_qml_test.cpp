// The device code box under the offscreen platform: where its QR code goes
// for the width it has, no QR code for an address without a scheme, and no
// buttons in the TV shell.
#include "widgets/qr_code_image_provider.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Each test opens one box, measures it through item() and sceneRect(), then resets the window and
// settles before it opens another.
class DevicePinBoxQml : public QmlWindowTestOn<> {
protected:
    void open(double width, const QString &scanUri, bool showQr, bool tvShell) {
        // The engine takes ownership of the provider, so nothing here deletes it.
        engine.addImageProvider(QrCodeImageProvider::kName, new QrCodeImageProvider);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Kivo
Window {
    id: root
    width: 1000
    height: 700
    visible: true
    required property real boxWidth
    required property string uri
    required property bool qr
    required property bool tv
    color: Theme.scaffold
    DevicePinBox {
        width: root.boxWidth
        code: "KIVO42"
        scanUri: root.uri
        qrSource: root.qr ? "image://qr/" + encodeURIComponent(root.uri) : ""
        showQr: root.qr
        tvShell: root.tv
        texts: ({ scanWithYourPhone: "Scan with your phone", devicePinScanHelp: "Scan to sign in",
                  copy: "Copy", openBrowser: "Open browser" })
    }
})",
                          QUrl(QStringLiteral("qrc:/test/DevicePinBox.qml")));
        // Required properties need their values while the root object is being created, so they
        // are passed in here; without them creation fails and returns null.
        QObject *object = component.createWithInitialProperties({{"boxWidth", width},
                                                                 {"uri", scanUri},
                                                                 {"qr", showQr},
                                                                 {"tv", tvShell}});
        ASSERT_TRUE(object) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(object));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    // Walks the visual tree depth first and returns the first visible match. An item under a
    // hidden parent counts as hidden too, so null means either absent or not shown.
    QQuickItem *item(const QString &name) const {
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *i) -> QQuickItem * {
            if (i->objectName() == name && i->isVisible())
                return i;
            for (QQuickItem *c : i->childItems())
                if (QQuickItem *hit = find(c))
                    return hit;
            return nullptr;
        };
        return find(window->contentItem());
    }
    // Scene coordinates make items with different parents comparable. A missing item gives an
    // empty rectangle of width 0, which fails the width checks.
    QRectF sceneRect(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
};

TEST_F(DevicePinBoxQml, TheQrCodeStandsBesideTheDetailsFrom420OfInnerWidthAndAboveThemBelow) {
    // Both sides of the limit are tried. The box keeps 32 for its sides, so 452 leaves the 420
    // that puts the code beside the details, and 451 leaves 419 and stacks them.
    open(452, QStringLiteral("https://trakt.tv/activate"), true, false);
    ASSERT_TRUE(item("devicePinQr"));
    EXPECT_DOUBLE_EQ(sceneRect("devicePinQr").width(), 168);
    EXPECT_GE(sceneRect("devicePinDetails").left(), sceneRect("devicePinQr").right() + 20 - 0.5);
    EXPECT_TRUE(item("devicePinCopy"));
    window.reset();
    settle();

    open(451, QStringLiteral("https://trakt.tv/activate"), true, false);
    EXPECT_GE(sceneRect("devicePinDetails").top(), sceneRect("devicePinQr").bottom() + 16 - 0.5);
    // Starting no further right than the QR code rules out the layout side by side.
    EXPECT_LE(sceneRect("devicePinDetails").left(), sceneRect("devicePinQr").left() + 0.5);
}

TEST_F(DevicePinBoxQml, TheTvShellShowsALargerCodeAndNoButtonsAndNoSchemeMeansNoQrCode) {
    open(700, QStringLiteral("https://trakt.tv/activate"), true, true);
    EXPECT_DOUBLE_EQ(sceneRect("devicePinQr").width(), 220);
    EXPECT_FALSE(item("devicePinCopy"));
    EXPECT_FALSE(item("devicePinOpenBrowser"));
    window.reset();
    settle();

    // showQr is passed as false here, so the box is checked for obeying that flag, not for
    // noticing the missing scheme; qrSource is empty as well.
    open(700, QStringLiteral("trakt.tv/activate"), false, false);
    EXPECT_FALSE(item("devicePinQr"));
    ASSERT_TRUE(item("devicePinCode"));
    EXPECT_EQ(item("devicePinCode")->property("text").toString(), QStringLiteral("KIVO42"));
    EXPECT_TRUE(item("devicePinCopy"));
}

} // namespace
