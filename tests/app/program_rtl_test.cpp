#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The middle of the first visible item named `name`, in window coordinates.
std::optional<QPointF> middleOf(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (!s)
        return std::nullopt;
    for (const QJsonObject &item : itemsOf(*s))
        if (item.value("name").toString() == name && item.value("visible").toBool())
            return QRectF(rectOf(item)).center();
    return std::nullopt;
}

} // namespace

// With Arabic as the language of the system, the layout mirrors: the rail on
// the right, the live tabs from the right, the player's top bar with its
// minimise button on the right. Grabs of the shell's live list and the
// player's chrome at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/rtl).
TEST(Program, ArabicMirrorsTheShellTheLiveListAndThePlayerUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 1; i <= 12; ++i)
        playlist += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"News\",Channel " +
                    QByteArray::number(i) + "\n" +
                    server.url("/live/c" + QString::number(i) + ".ts").toUtf8() + "\n";
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/live/c1.ts", FakeResponse::withStatus(404));

    TempDir dir;
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES"})
        p.extraEnvironment.insert(QString::fromLatin1(name), QStringLiteral("ar_EG.UTF-8"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/rtl");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    const auto resize = [&](const QSize &size) {
        return p.input().resizeWindow(p.windowId(), size.width(), size.height()) && pollUntil([&] {
                   const auto s = p.stateOf(QStringLiteral("-"));
                   const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
                   return w.value("width").toInt() == size.width() &&
                          w.value("height").toInt() == size.height();
               });
    };
    ASSERT_TRUE(resize(QSize(1280, 720))) << p.dump();
    // A grab at the window's size, kept under `name`.
    const auto grabAs = [&](const QString &name, const QSize &size) {
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        const QImage image(file);
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    };
    // Grabs at 1280x720, then at 1920x1080 once the window has that size, then back.
    const auto shoot = [&](const QString &name) {
        grabAs(name, QSize(1280, 720));
        ASSERT_TRUE(resize(QSize(1920, 1080))) << p.dump();
        grabAs(name, QSize(1920, 1080));
        ASSERT_TRUE(resize(QSize(1280, 720))) << p.dump();
    };

    // A playlist through the M3U form.
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:m3u"))) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();

    // The shell with the live list: the rail on the right, the tabs from the right.
    ASSERT_TRUE(p.click("railItem:1")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &row) {
        return textsOf(row).contains("Channel 12");
    })) << p.dump();
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", "0", "0"}));
    const auto rail = middleOf(p, QStringLiteral("railItem:1"));
    const auto categories = middleOf(p, QStringLiteral("tvTab:0"));
    const auto guide = middleOf(p, QStringLiteral("tvTab:2"));
    ASSERT_TRUE(rail && categories && guide) << p.dump();
    EXPECT_GT(rail->x(), 640) << p.dump();
    EXPECT_GT(categories->x(), guide->x()) << p.dump();
    shoot(QStringLiteral("live-list"));

    // The player's chrome: its minimise button at the right end of the top bar.
    // Channel 1 answers 404: the failure shows over the player, its chrome around it.
    ASSERT_TRUE(p.click("tvChannelRow:", [](const QJsonObject &row) {
        return textsOf(row).contains(QStringLiteral("Channel 1"));
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerErrorRetry", named("playerErrorRetry"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerMinimize", named("playerMinimize"))) << p.dump();
    const auto minimise = middleOf(p, QStringLiteral("playerMinimize"));
    ASSERT_TRUE(minimise) << p.dump();
    EXPECT_GT(minimise->x(), 640) << p.dump();
    shoot(QStringLiteral("player"));
    EXPECT_TRUE(p.running()) << "the program ended";
}
