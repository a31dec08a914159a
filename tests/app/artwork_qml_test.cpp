/*
 * Checks the KivoArt and GlowProgressBar QML components in a real QML engine, with images fetched
 * over HTTP from a fake server. The fixture wires one KivoImageCache and one DecodedImageCache
 * into the engine's image provider, so an address set on an item is loaded through them. Tests
 * build items from QML snippets with create, find their parts by objectName and wait in runUntil
 * for loads to arrive.
 */
#include "core/clock.h"
#include "services/images/kivo_image_cache.h"
#include "services/images/kivo_image_provider.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/image_data.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

// Once per test binary: registers the Kivo QML module for every test in it.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;
using namespace kivo::test;

namespace {

class ArtworkQmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache.setHttpClient(createPlatformHttpClient());
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImageProvider(QStringLiteral("kivo"), createKivoImageProvider(cache, decoded));
    }
    // Items go before the engine that created them, and the short spin runs while the caches and
    // the server are still alive.
    void TearDown() override {
        items.clear();
        engine.reset();
        spinFor(std::chrono::milliseconds(20)); // loads that were under way end
    }
    // The fixture keeps ownership, so the pointer is valid until TearDown. A root that is not a
    // QQuickItem is destroyed on return and gives null; a component error also fails the test.
    QQuickItem *create(const QString &qml) {
        QQmlComponent component(engine.get());
        component.setData(("import QtQuick\nimport Kivo\n" + qml).toUtf8(), QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (item)
            items.emplace_back(object.release());
        return item;
    }
    // An item of the visual tree below `root` (loaded items have no QObject parent).
    static QQuickItem *child(QQuickItem *root, const QString &name) {
        // Depth first: a match deeper inside one child is found before that child's later
        // siblings.
        for (QQuickItem *item : root->childItems()) {
            if (item->objectName() == name)
                return item;
            if (QQuickItem *found = child(item, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem *shown(QQuickItem *art) {
        return qvariant_cast<QQuickItem *>(art->property("shownImage"));
    }
    // The shown image once it displays the picture of `path`.
    bool showsSize(QQuickItem *art, QSize size) {
        // Polls because loading is asynchronous, and looks up shownImage afresh, as it can change
        // to another item. Status 1 is Ready in Qt Quick's Image.
        return runUntil([&] {
            QQuickItem *image = shown(art);
            return image && image->isVisible() && image->property("status").toInt() == 1 &&
                   QSize(int(image->implicitWidth()), int(image->implicitHeight())) == size;
        });
    }

    FakeHttpServer server;
    TempDir dir;
    ManualClock clock;
    // Declared after dir and clock, which it uses, and before engine, so that it is destroyed
    // between them.
    KivoImageCache cache{dir.path(), &clock};
    DecodedImageCache decoded;
    std::unique_ptr<QQmlEngine> engine;
    std::vector<std::unique_ptr<QObject>> items;
};

const QString kPlaceholder =
    QStringLiteral("placeholder: Component { Rectangle { objectName: \"ph\"; color: \"grey\" } }\n");

TEST_F(ArtworkQmlTest, ABlankAddressShowsOnlyThePlaceholder) {
    for (const QString &url : {QStringLiteral("   "), QString()}) {
        QQuickItem *art = create(
            QStringLiteral("KivoArt { width: 80; height: 120; url: \"%1\"\n%2}").arg(url, kPlaceholder));
        ASSERT_TRUE(art);
        spinFor(std::chrono::milliseconds(30));
        EXPECT_FALSE(art->property("hasArtwork").toBool());
        EXPECT_TRUE(child(art, QStringLiteral("ph")));
        EXPECT_FALSE(child(art, QStringLiteral("artImage0"))->isVisible());
        EXPECT_FALSE(child(art, QStringLiteral("artImage1"))->isVisible());
    }
    // With no placeholder component given either, artPlaceholder stays inactive.
    QQuickItem *bare = create(QStringLiteral("KivoArt { url: \" \" }"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(child(bare, QStringLiteral("artPlaceholder"))->property("active").toBool());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ArtworkQmlTest, ArtworkIsDecodedAtTheCacheWidthAndReplacedWithoutAGap) {
    server.route("GET", QStringLiteral("/poster.png"),
                 FakeResponse::text(pngData(400, 200), 200, "image/png"));
    // The delay leaves time to see the old picture still shown after the address changes.
    FakeResponse slow = FakeResponse::text(pngData(300, 300), 200, "image/png");
    slow.delayMs = 300;
    server.route("GET", QStringLiteral("/next.png"), slow);
    const QString poster = server.url(QStringLiteral("/poster.png?size=big&api_key=k"));
    // The address is padded with spaces, which must not stop the load. The 400 x 200 picture at
    // cacheWidth 100 is decoded as 100 x 50, and the 300 x 300 one later as 100 x 100.
    QQuickItem *art = create(
        QStringLiteral("KivoArt { width: 50; height: 25; cacheWidth: 100; fadeIn: true; url: \" %1 \"\n%2}")
            .arg(poster, kPlaceholder));
    ASSERT_TRUE(art);
    ASSERT_TRUE(showsSize(art, QSize(100, 50)));
    EXPECT_EQ(server.lastRequest(QStringLiteral("/poster.png"))->queryValue(QStringLiteral("api_key")),
              QStringLiteral("k"));
    ASSERT_TRUE(runUntil([&] { return shown(art)->opacity() == 1.0; })); // faded in
    QQuickItem *before = shown(art);

    art->setProperty("url", server.url(QStringLiteral("/next.png")));
    EXPECT_EQ(shown(art), before); // the old picture stays while the new one loads
    EXPECT_TRUE(before->isVisible());
    ASSERT_TRUE(showsSize(art, QSize(100, 100)));
    // The new picture comes up in a different image item, so the old one could stay visible
    // meanwhile.
    EXPECT_NE(shown(art), before);
    EXPECT_FALSE(before->isVisible());

    // Back to the first address: its decode is kept, nothing is downloaded.
    art->setProperty("url", poster);
    ASSERT_TRUE(showsSize(art, QSize(100, 50)));
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.png")), 1);
}

TEST_F(ArtworkQmlTest, AFailedLoadDrawsNothingOverThePlaceholder) {
    // No route is set for this path. The pixel shown instead must not enter the decoded cache,
    // hence the count of 0.
    QQuickItem *art =
        create(QStringLiteral("KivoArt { width: 50; height: 50; cacheWidth: 100; url: \"%1\"\n%2}")
                   .arg(server.url(QStringLiteral("/missing.png")), kPlaceholder));
    ASSERT_TRUE(art);
    ASSERT_TRUE(showsSize(art, QSize(1, 1))); // the transparent pixel
    EXPECT_TRUE(child(art, QStringLiteral("ph"))->isVisible());
    EXPECT_EQ(decoded.count(), 0);
}

TEST_F(ArtworkQmlTest, TheProgressBarClampsItsFillAndGlowsFromHeightFour) {
    // The fill is the value clamped to 0..1 times the width of 200: 1.4 gives 200, 0.25 gives 50,
    // -0.5 gives 0. The third case is high enough but has no fill, so no glow; the last has a fill
    // but is only 3 high.
    const struct {
        double value;
        int height;
        double fill;
        bool glow;
    } cases[] = {
        {1.4, 4, 200, true},
        {0.25, 6, 50, true},
        {-0.5, 4, 0, false},
        {0.5, 3, 100, false},
    };
    for (const auto &c : cases) {
        QQuickItem *bar = create(QStringLiteral("GlowProgressBar { width: 200; height: %1; value: %2; "
                                                "trackColor: \"#33FFFFFF\"; color: \"#E11D48\" }")
                                     .arg(c.height)
                                     .arg(c.value));
        ASSERT_TRUE(bar);
        EXPECT_DOUBLE_EQ(child(bar, QStringLiteral("progressFill"))->width(), c.fill) << c.value;
        EXPECT_EQ(child(bar, QStringLiteral("progressGlow"))->isVisible(), c.glow)
            << c.value << " " << c.height;
    }
}

} // namespace
