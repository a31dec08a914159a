/*
 * Drives the real program with keys under a virtual display and judges the TV shell by two
 * sources: the item state it reports and the pixels of a grabbed window. Both tests write a
 * profile to a temporary directory first and start the program on that same directory, so the TV
 * layout is in place at launch. Item rectangles from the state then tell where in the grab to look
 * for the focus ring. This holds only while state and grab describe the same window size, hence
 * the waits before each measurement.
 */
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The largest size equals the virtual display of the first test, so a larger entry needs a larger
// display there too.
const QList<QSize> kTvWindowSizes{QSize(1280, 720), QSize(1920, 1080)};

// Pure white pixels along the top edge of `area` (the focus ring's band).
int whiteOnTopEdge(const QImage &image, const QRect &area) {
    // Nine rows are scanned, from 5 above the edge to 3 below, leaving out 12 pixels at each end.
    // For an area 88 wide at left 12, right() is 99, so x runs from 24 to 87 and one solid white
    // row counts 64. The mask drops alpha; blended, nearly white pixels do not count.
    int white = 0;
    for (int y = area.top() - 5; y <= area.top() + 3; ++y)
        for (int x = area.left() + 12; x <= area.right() - 12; ++x)
            if (image.rect().contains(x, y) && (image.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu)
                ++white;
    return white;
}

// A profile past onboarding that chose the TV layout.
void seedTvProfile(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    // Load comes before the changes and flush after them, so the file is complete before the
    // program starts and reads it.
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.setString(QStringLiteral("kivo_display_settings"), QStringLiteral(R"({"layoutMode":"tv"})")));
    runTask(prefs.flush());
}

} // namespace

// The saved TV layout: the program starts to the TV shell, whose rail the
// keyboard drives like a remote. Grabs at both window sizes stay in the build
// tree (test-artefacts/tv-shell).
TEST(Program, TvShellRailTakesRemoteKeysUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir dir;
    seedTvProfile(dir);
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-shell");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    // The name is captured by value because the returned matcher outlives the call that made it.
    const auto focused = [](const QString &name) {
        return [name](const QJsonObject &i) {
            return i.value("name").toString() == name && i.value("activeFocus").toBool();
        };
    };
    ASSERT_TRUE(p.waitForItem("tvRailItem0", focused("tvRailItem0"))) << p.dump();

    for (const QSize size : kTvWindowSizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject rail, content, home;
        // A resize takes effect some time after the request. Waiting until the reported window has
        // the new size keeps rectangles of the previous layout out of the checks below.
        ASSERT_TRUE(p.waitForItem(
            "tvRail",
            [&](const QJsonObject &i) {
                const auto s = p.last.value("window").toObject();
                return i.value("name").toString() == "tvRail" && s.value("width").toInt() == size.width() &&
                       s.value("height").toInt() == size.height();
            },
            &rail))
            << p.dump();
        ASSERT_TRUE(p.waitForItem("tvContent", named("tvContent"), &content)) << p.dump();
        // Fetched anew in each round, since this rectangle places the ring scan in the grab.
        ASSERT_TRUE(p.waitForItem("tvRailItem0", focused("tvRailItem0"), &home)) << p.dump();
        EXPECT_EQ(rail.value("width").toDouble(), 112);
        // Rail and content side by side, inside the window.
        EXPECT_FALSE(rectOf(rail).intersects(rectOf(content)));
        // QRect::right() is left + width - 1, so content flush with a 1280 wide window gives 1279.
        EXPECT_LE(rectOf(content).right(), size.width());
        EXPECT_LE(rectOf(rail).bottom(), size.height());
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        const QImage image(file);
        ASSERT_EQ(image.size(), size);
        image.save(
            QDir(artefacts).filePath(QStringLiteral("rail-%1x%2.png").arg(size.width()).arg(size.height())));
        // The focused item's white ring shows.
        EXPECT_GT(whiteOnTopEdge(image, rectOf(home)), 40);
    }

    // Down and Return choose live TV; Ctrl+S opens the search from anywhere.
    ASSERT_TRUE(p.input().run({"key", "Down"}));
    // Return acts on the focused item, so the focus must have arrived before the key is sent.
    ASSERT_TRUE(p.waitForItem("tvRailItem1", focused("tvRailItem1"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "ctrl+s"}));
    ASSERT_TRUE(p.waitForRoute("/search")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// Reduced motion asked for by the environment (as the desktop's setting
// would): the program reports it, and the TV rail's focus ring shows at once.
TEST(Program, TvShellHonoursReducedMotionUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir dir;
    seedTvProfile(dir);
    qputenv("KIVO_REDUCED_MOTION", "1");
    // The destructor also runs when an assertion or a skip returns early, so the variable does not
    // leak into later tests of this process.
    struct Unset {
        ~Unset() { qunsetenv("KIVO_REDUCED_MOTION"); }
    } unset;
    DrivenProgram p(dir, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    const auto s = p.stateOf(QStringLiteral("-"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->value("motion").toObject().value("reduced").toBool()) << p.dump();
    QJsonObject home;
    ASSERT_TRUE(p.waitForItem("tvRailItem0",
                              [](const QJsonObject &i) {
                                  return i.value("name").toString() == "tvRailItem0" &&
                                         i.value("activeFocus").toBool();
                              },
                              &home))
        << p.dump();
    // Moving away and back makes the ring appear afresh before the grab. A ring still fading in
    // would be blended with the background and miss the pure white count.
    ASSERT_TRUE(p.input().run({"key", "Down"}));
    ASSERT_TRUE(p.input().run({"key", "Up"}));
    ASSERT_TRUE(p.waitForItem("tvRailItem0",
                              [](const QJsonObject &i) { return i.value("activeFocus").toBool(); }, &home))
        << p.dump();
    const QImage image(p.grab());
    ASSERT_FALSE(image.isNull()) << p.dump();
    EXPECT_GT(whiteOnTopEdge(image, rectOf(home)), 40);
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
