#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "theme/app_theme.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>

#include <algorithm>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const QList<QSize> kWindowSizes{QSize(1280, 720), QSize(1920, 1080)};

// The most frequent colour inside `area`, and the best contrast any pixel
// there has on it: the ground of a title and how far its text stands out.
struct TextOnGround {
    QColor ground;
    double contrast = 1;
};

TextOnGround textOnGround(const QImage &image, const QRect &area) {
    const QRect inside = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    if (counts.isEmpty())
        return {};
    const auto mode = std::max_element(counts.begin(), counts.end());
    TextOnGround out{QColor::fromRgb(mode.key()), 1};
    for (auto it = counts.begin(); it != counts.end(); ++it)
        out.contrast = std::max(out.contrast, contrastRatio(QColor::fromRgb(it.key()), out.ground));
    return out;
}

} // namespace

// A newcomer's first screens, at the two common window sizes: the welcome
// screen, the type picker, the M3U form, the live TV list, the sources
// screen and a channel that fails to open. The grabs stay in the build tree
// (test-artefacts/first-screens); the type picker's titles must stand out
// from their tiles by the AA contrast, and the failure must say why.
TEST(Program, FirstScreensAtBothWindowSizesUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 1; i <= 40; ++i)
        playlist += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"" +
                    (i % 2 ? "News" : "Sports") + "\",Channel " + QByteArray::number(i) + "\n" +
                    server.url("/live/c" + QString::number(i) + ".ts").toUtf8() + "\n";
    playlist.replace("Channel 1\n", "Broken Channel\n");
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/live/c1.ts", FakeResponse::withStatus(404));

    TempDir dir;
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/first-screens");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    // The window at `size`, once `settled` (an item's name) lies still at it.
    const auto resize = [&](QSize size, const QString &settled) {
        if (!p.input().resizeWindow(p.windowId(), size.width(), size.height()))
            return false;
        return pollUntil([&] {
                   const auto s = p.stateOf(QStringLiteral("-"));
                   const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
                   return w.value("width").toInt() == size.width() &&
                          w.value("height").toInt() == size.height();
               }) &&
               p.waitForItem(settled, named(settled));
    };
    // Grabs the window at each size into the artefacts; `check` looks at each grab.
    const auto shoot = [&](const QString &name, const QString &settled,
                           const std::function<void(const QImage &, QSize)> &check) {
        for (const QSize size : kWindowSizes) {
            SCOPED_TRACE(
                (name + QStringLiteral(" at %1x%2").arg(size.width()).arg(size.height())).toStdString());
            ASSERT_TRUE(resize(size, settled)) << p.dump();
            const QString file = p.grab();
            ASSERT_FALSE(file.isEmpty()) << p.dump();
            const QImage image(file);
            ASSERT_EQ(image.size(), size);
            const QString kept = QDir(artefacts).filePath(
                QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
            ASSERT_TRUE(image.save(kept)) << kept.toStdString();
            if (check)
                check(image, size);
        }
    };

    // The welcome screen.
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    shoot("welcome", "welcomeAddSource", nullptr);
    ASSERT_TRUE(resize(kWindowSizes.first(), "welcomeAddSource"));
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();

    // The type picker: each IPTV title stands out from its tile.
    ASSERT_TRUE(p.waitForItem("typeTile:", named("typeTile:m3u"))) << p.dump();
    // The pointer off the tiles, so that none shows hovered.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", "0", "0"}));
    shoot("type-picker", "typeTile:m3u", [&](const QImage &image, QSize) {
        const auto s = p.stateOf("typeTile:");
        ASSERT_TRUE(s);
        int tiles = 0;
        for (const QJsonObject &tile : itemsOf(*s)) {
            if (!tile.value("visible").toBool())
                continue;
            const QString kind = tile.value("name").toString().mid(9);
            if (kind != u"xtream" && kind != u"stalker" && kind != u"m3u")
                continue;
            ++tiles;
            // The title's line: the upper half of the tile, right of the icon.
            QRect area = rectOf(tile);
            area = QRect(area.x() + 48, area.y() + 8, area.width() / 2, area.height() / 2 - 8);
            const TextOnGround look = textOnGround(image, area);
            EXPECT_GE(look.contrast, 4.5)
                << kind.toStdString() << " title on " << look.ground.name().toStdString();
            EXPECT_LT(relativeLuminance(look.ground), 0.1) << kind.toStdString() << " tile is light";
        }
        EXPECT_EQ(tiles, 3);
    });
    ASSERT_TRUE(resize(kWindowSizes.first(), "typeTile:m3u"));
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:m3u"))) << p.dump();

    // The M3U form, filled in and saved.
    ASSERT_TRUE(p.waitForItem("nameField", named("nameField"))) << p.dump();
    shoot("m3u-form", "nameField", nullptr);
    ASSERT_TRUE(resize(kWindowSizes.first(), "nameField"));
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    const QString playlistUrl = server.url("/lists/tv.m3u");
    ASSERT_TRUE(p.typeInto("playlistField:input", playlistUrl)) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();

    // The live TV list.
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    const auto isBroken = [](const QJsonObject &row) { return textsOf(row).contains("Broken Channel"); };
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", isBroken)) << p.dump();
    shoot("live-tv", "tvTabs", nullptr);

    // The sources screen, and back.
    ASSERT_TRUE(resize(kWindowSizes.first(), "tvAction:sources"));
    ASSERT_TRUE(p.click("tvAction:sources")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourcesBack", named("sourcesBack"))) << p.dump();
    shoot("sources", "sourcesBack", nullptr);
    ASSERT_TRUE(resize(kWindowSizes.first(), "sourcesBack"));
    ASSERT_TRUE(p.click("sourcesBack")) << p.dump();

    // A channel whose address answers 404: the failure replaces the stage and says why.
    ASSERT_TRUE(p.click("tvChannelRow:", isBroken)) << p.dump();
    QJsonObject message;
    ASSERT_TRUE(p.waitForItem("playerErrorMessage", named("playerErrorMessage"), &message)) << p.dump();
    EXPECT_TRUE(message.value("text").toString().contains("404")) << p.dump();
    shoot("failed-channel", "playerErrorRetry", [&](const QImage &image, QSize) {
        // Only the overlay's own texts: its ground covers the whole picture
        // beside the browse panel.
        const auto s = p.stateOf("playerErrorGround");
        ASSERT_TRUE(s);
        const QList<QJsonObject> grounds = itemsOf(*s);
        ASSERT_FALSE(grounds.isEmpty());
        const QRect area = rectOf(grounds.first());
        const auto video = p.stateOf("playerVideoStack");
        ASSERT_TRUE(video);
        ASSERT_FALSE(itemsOf(*video).isEmpty());
        const QRect picture = rectOf(itemsOf(*video).first());
        EXPECT_TRUE(area.contains(picture.adjusted(0, 0, -1, -1)));
        EXPECT_GE(area.height(), image.height() - 1);
        const auto panel = p.stateOf("playerBrowsePanel");
        ASSERT_TRUE(panel);
        ASSERT_FALSE(itemsOf(*panel).isEmpty());
        EXPECT_GE(area.width() + rectOf(itemsOf(*panel).first()).width(), image.width() - 1);
    });
    EXPECT_TRUE(p.running()) << "the program ended";
}
