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

QRect rectOf(const QJsonObject &item) {
    return QRectF(item.value("x").toDouble(), item.value("y").toDouble(), item.value("width").toDouble(),
                  item.value("height").toDouble())
        .toAlignedRect();
}

} // namespace

// A newcomer's first screens, at the two common window sizes: the welcome
// screen, the type picker, the M3U form, the live TV list, the sources
// screen and a channel that fails to open. The grabs stay in the build tree
// (test-artefacts/first-screens); the type picker's titles must stand out
// from their tiles by the AA contrast, and the failure must say why.
TEST(Program, FirstScreensAtBothWindowSizesUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    XServer x(QStringLiteral("1920x1080x24"));
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();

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
    QProcessEnvironment env = isolatedEnvironment(dir);
    for (const char *name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    const QString probeDir = dir.filePath("probe");
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("KIVO_TEST_PROBE", probeDir);
    const QString alsaConfig = dir.filePath("asound.conf");
    {
        QFile conf(alsaConfig);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("pcm.!default {\n    type null\n}\n");
    }
    env.insert("ALSA_CONFIG_PATH", alsaConfig);

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/first-screens");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    QProcess program;
    const QString output = dir.filePath("program.log");
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(output);
    program.setProcessEnvironment(env);
    program.start(kivoExecutable(), {});
    ASSERT_TRUE(program.waitForStarted(10'000));
    struct Ender {
        QProcess &p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.terminate();
                if (!p.waitForFinished(20'000)) {
                    p.kill();
                    p.waitForFinished();
                }
            }
        }
    } ender{program};

    ProgramProbe probe(QDir(probeDir).filePath("probe.socket"));
    XInput input(x.display());
    QJsonObject last;
    const auto waitForItem = [&](const QString &prefix, const std::function<bool(const QJsonObject &)> &match,
                                 QJsonObject *found) {
        QRectF previous;
        int still = 0;
        return pollUntil([&] {
            if (program.state() != QProcess::Running)
                return false;
            const auto s = probe.state(prefix);
            if (!s)
                return false;
            last = *s;
            for (const QJsonObject &item : itemsOf(*s))
                if (item.value("visible").toBool() && item.value("width").toDouble() > 0 && match(item)) {
                    const QRectF rect(item.value("x").toDouble(), item.value("y").toDouble(),
                                      item.value("width").toDouble(), item.value("height").toDouble());
                    still = rect == previous ? still + 1 : 0;
                    previous = rect;
                    *found = item;
                    return still >= 2;
                }
            still = 0;
            return false;
        });
    };
    const auto dump = [&] {
        QFile log(output);
        QByteArray tail;
        if (log.open(QIODevice::ReadOnly))
            tail = log.readAll().right(6000);
        return QJsonDocument(last).toJson().toStdString() + "\nprogram output:\n" + tail.toStdString();
    };
    QString windowId;
    // The window at `size`, once `settled` (an item's name) lies still at it.
    const auto resize = [&](QSize size, const QString &settled) {
        if (!input.run(
                {"windowsize", windowId, QString::number(size.width()), QString::number(size.height())}))
            return false;
        QJsonObject item;
        return pollUntil([&] {
                   const auto s = probe.state(QStringLiteral("-"));
                   const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
                   return w.value("width").toInt() == size.width() &&
                          w.value("height").toInt() == size.height();
               }) &&
               waitForItem(settled, named(settled), &item);
    };
    // Grabs the window at each size into the artefacts; `check` looks at each grab.
    const auto shoot = [&](const QString &name, const QString &settled,
                           const std::function<void(const QImage &, QSize)> &check) {
        for (const QSize size : kWindowSizes) {
            SCOPED_TRACE(
                (name + QStringLiteral(" at %1x%2").arg(size.width()).arg(size.height())).toStdString());
            ASSERT_TRUE(resize(size, settled)) << dump();
            const auto grab = probe.ask({{"ask", "grab"}});
            ASSERT_TRUE(grab && grab->contains("file")) << dump();
            const QImage image(grab->value("file").toString());
            ASSERT_EQ(image.size(), size);
            const QString kept = QDir(artefacts).filePath(
                QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
            ASSERT_TRUE(image.save(kept)) << kept.toStdString();
            if (check)
                check(image, size);
        }
    };

    // The welcome screen.
    QJsonObject addButton;
    ASSERT_TRUE(waitForItem("welcomeAddSource", named("welcomeAddSource"), &addButton)) << dump();
    windowId = last.value("window").toObject().value("id").toString();
    ASSERT_TRUE(input.focusWindow(windowId));
    shoot("welcome", "welcomeAddSource", nullptr);
    ASSERT_TRUE(resize(kWindowSizes.first(), "welcomeAddSource"));
    ASSERT_TRUE(waitForItem("welcomeAddSource", named("welcomeAddSource"), &addButton)) << dump();
    ASSERT_TRUE(input.click(addButton));

    // The type picker: each IPTV title stands out from its tile.
    QJsonObject m3uTile;
    ASSERT_TRUE(waitForItem("typeTile:", named("typeTile:m3u"), &m3uTile)) << dump();
    // The pointer off the tiles, so that none shows hovered.
    ASSERT_TRUE(input.run({"mousemove", "--sync", "0", "0"}));
    shoot("type-picker", "typeTile:m3u", [&](const QImage &image, QSize) {
        const auto s = probe.state("typeTile:");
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
    ASSERT_TRUE(waitForItem("typeTile:", named("typeTile:m3u"), &m3uTile)) << dump();
    ASSERT_TRUE(input.click(m3uTile));

    // The M3U form, filled in and saved.
    QJsonObject nameField;
    ASSERT_TRUE(waitForItem("nameField", named("nameField"), &nameField)) << dump();
    shoot("m3u-form", "nameField", nullptr);
    ASSERT_TRUE(resize(kWindowSizes.first(), "nameField"));
    ASSERT_TRUE(waitForItem("nameField", named("nameField"), &nameField)) << dump();
    ASSERT_TRUE(input.click(nameField));
    ASSERT_TRUE(waitForItem(
        "nameField", [](const QJsonObject &i) { return i.value("activeFocus").toBool(); }, &nameField))
        << dump();
    ASSERT_TRUE(input.type("Loopback TV"));
    QJsonObject urlField;
    ASSERT_TRUE(waitForItem("playlistField:input", named("playlistField:input"), &urlField)) << dump();
    ASSERT_TRUE(input.click(urlField));
    ASSERT_TRUE(waitForItem(
        "playlistField:input", [](const QJsonObject &i) { return i.value("activeFocus").toBool(); },
        &urlField))
        << dump();
    const QString playlistUrl = server.url("/lists/tv.m3u");
    ASSERT_TRUE(input.type(playlistUrl));
    ASSERT_TRUE(waitForItem(
        "playlistField:input",
        [&](const QJsonObject &i) { return i.value("text").toString() == playlistUrl; }, &urlField))
        << dump();
    QJsonObject save;
    ASSERT_TRUE(waitForItem("saveButton", named("saveButton"), &save)) << dump();
    ASSERT_TRUE(input.click(save));

    // The live TV list.
    QJsonObject tvRail;
    ASSERT_TRUE(waitForItem(
        "railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }, &tvRail))
        << dump();
    ASSERT_TRUE(input.click(tvRail));
    QJsonObject channelsTab;
    ASSERT_TRUE(waitForItem("tvTab:1", named("tvTab:1"), &channelsTab)) << dump();
    ASSERT_TRUE(input.click(channelsTab));
    QJsonObject broken;
    ASSERT_TRUE(waitForItem(
        "tvChannelRow:", [](const QJsonObject &row) { return textsOf(row).contains("Broken Channel"); },
        &broken))
        << dump();
    shoot("live-tv", "tvTabs", nullptr);

    // The sources screen, and back.
    ASSERT_TRUE(resize(kWindowSizes.first(), "tvAction:sources"));
    QJsonObject sourcesButton;
    ASSERT_TRUE(waitForItem("tvAction:sources", named("tvAction:sources"), &sourcesButton)) << dump();
    ASSERT_TRUE(input.click(sourcesButton));
    QJsonObject back;
    ASSERT_TRUE(waitForItem("sourcesBack", named("sourcesBack"), &back)) << dump();
    shoot("sources", "sourcesBack", nullptr);
    ASSERT_TRUE(resize(kWindowSizes.first(), "sourcesBack"));
    ASSERT_TRUE(waitForItem("sourcesBack", named("sourcesBack"), &back)) << dump();
    ASSERT_TRUE(input.click(back));

    // A channel whose address answers 404: the failure replaces the stage and says why.
    ASSERT_TRUE(waitForItem(
        "tvChannelRow:", [](const QJsonObject &row) { return textsOf(row).contains("Broken Channel"); },
        &broken))
        << dump();
    ASSERT_TRUE(input.click(broken));
    QJsonObject message;
    ASSERT_TRUE(waitForItem("playerErrorMessage", named("playerErrorMessage"), &message)) << dump();
    EXPECT_TRUE(message.value("text").toString().contains("404")) << dump();
    shoot("failed-channel", "playerErrorRetry", [&](const QImage &image, QSize) {
        // Only the overlay's own texts: its ground covers everything beneath.
        const auto s = probe.state("playerErrorGround");
        ASSERT_TRUE(s);
        const QList<QJsonObject> grounds = itemsOf(*s);
        ASSERT_FALSE(grounds.isEmpty());
        const QRect area = rectOf(grounds.first());
        EXPECT_GE(area.width(), image.width() - 1);
        EXPECT_GE(area.height(), image.height() - 1);
    });
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended";
}
