#include "services/playback/mpv_engine.h"
#include "services/playback/video/mpv_video_item.h"
#include "support/run_task.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QStringList>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

constexpr const char *kUprightPicture =
    "av://lavfi:color=c=red:size=160x120:rate=25,drawbox=x=0:y=60:w=160:h=60:color=blue:t=fill";

// Red above, blue below: the picture stands the right way up.
bool showsUprightPicture(QQuickWindow &window) {
    const QImage frame = window.grabWindow();
    if (frame.isNull())
        return false;
    const QColor top = frame.pixelColor(80, 20);
    const QColor bottom = frame.pixelColor(80, 100);
    return top.red() > 200 && top.blue() < 60 && bottom.blue() > 200 && bottom.red() < 60;
}

// Why the picture cannot be tested here, or empty.
QString pictureTestUnavailable() {
    // Offscreen windows do not draw the item's framebuffer into their grabs.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs an X display with OpenGL (run with QT_QPA_PLATFORM=xcb)");
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return QStringLiteral("the scene graph does not use OpenGL here");
    QOpenGLContext probe;
    if (!probe.create())
        return QStringLiteral("no OpenGL context on this display");
    return {};
}

// Whether the item's render context in `window` has taken the core's output
// and drawn a few frames.
bool outputTakenAndDrawn(QQuickWindow &window, MpvEngine &engine) {
    const bool taken = test::runUntil(
        [&] {
            (void)window.grabWindow();
            return engine.propertyText("vo") == QLatin1String("libmpv");
        },
        std::chrono::seconds(20));
    for (int i = 0; taken && i < 20; ++i) {
        (void)window.grabWindow();
        QCoreApplication::processEvents();
    }
    return taken;
}

} // namespace

// The item draws the engine's picture through libmpv's render API.
TEST(MpvVideoItem, DrawsThePictureOfTheEngine) {
    if (const QString why = pictureTestUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";
    QQuickWindow window;
    window.resize(160, 120);
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    window.show();
    // The media opens once the item's render context has taken the core's
    // output and drawn a few frames, the order the player screen gives.
    ASSERT_TRUE(outputTakenAndDrawn(window, engine));
    test::runTask(engine.open({.url = kUprightPicture}));
    EXPECT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 60s));
    item.setEngine(nullptr);
    test::runTask(engine.release());
}

// The player's view leaving the window while the picture runs (the player
// docked) and coming back shows the picture again, and the media plays on.
TEST(MpvVideoItem, AViewThatLeavesTheWindowAndReturnsShowsThePictureAgain) {
    if (const QString why = pictureTestUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";
    QQuickWindow window;
    window.resize(160, 120);
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    window.show();
    ASSERT_TRUE(outputTakenAndDrawn(window, engine));
    test::runTask(engine.open({.url = kUprightPicture}));
    ASSERT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 60s));

    item.setParentItem(nullptr);
    ASSERT_TRUE(test::runUntil(
        [&] {
            (void)window.grabWindow();
            return engine.propertyText("current-vo") == QLatin1String("null");
        },
        20s));
    EXPECT_FALSE(engine.completed());
    item.setParentItem(window.contentItem());
    EXPECT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 20s));
    EXPECT_FALSE(engine.completed());
    item.setEngine(nullptr);
    test::runTask(engine.release());
}

// An item that attaches while the engine already plays on the null output
// gets the picture (the window's first grabs make and drop a context).
TEST(MpvVideoItem, AttachingWhileThePictureRunsShowsIt) {
    if (const QString why = pictureTestUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";
    test::runTask(engine.open({.url = kUprightPicture}));
    ASSERT_TRUE(test::runUntil([&] { return engine.propertyText("time-pos").toDouble() > 0.5; }, 20s));
    QQuickWindow window;
    window.resize(160, 120);
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    window.show();
    EXPECT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 20s));
    item.setEngine(nullptr);
    test::runTask(engine.release());
}

// A view hidden in its window (the player docked, its view kept for the next
// surface) keeps the core's output: the media plays on, the output stays the
// render context's, and the picture is there again once the view shows.
TEST(MpvVideoItem, AHiddenViewKeepsTheOutputAndShowsThePictureAgain) {
    if (const QString why = pictureTestUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";
    QQuickWindow window;
    window.resize(160, 120);
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    window.show();
    ASSERT_TRUE(outputTakenAndDrawn(window, engine));
    test::runTask(engine.open({.url = kUprightPicture}));
    ASSERT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 60s));

    item.setVisible(false);
    EXPECT_TRUE(test::runUntil([&] { return !showsUprightPicture(window); }, 20s));
    const double hiddenAt = engine.propertyText("time-pos").toDouble();
    bool outputKept = true;
    EXPECT_TRUE(test::runUntil(
        [&] {
            (void)window.grabWindow();
            outputKept = outputKept && engine.propertyText("current-vo") == QLatin1String("libmpv");
            return engine.propertyText("time-pos").toDouble() > hiddenAt + 1.0;
        },
        20s));
    EXPECT_TRUE(outputKept);
    item.setVisible(true);
    EXPECT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 20s));
    EXPECT_FALSE(engine.completed());
    item.setEngine(nullptr);
    test::runTask(engine.release());
}

// A media opened while the item's render context is not made yet (a busy
// machine draws the player's first frame late) waits for the context: its
// picture opens on the item's output once, never first on the null output
// (libmpv can stall for good when it reopens the picture on the new output).
TEST(MpvVideoItem, AMediaOpenedBeforeTheFirstFrameOpensOnTheItemsOutput) {
    if (const QString why = pictureTestUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";
    engine.setLogLevel(QStringLiteral("info"));
    QStringList outputs;
    QObject::connect(&engine, &MpvEngine::logMessage, [&](const QString &prefix, const QString &text) {
        if (prefix == u"cplayer" && text.startsWith(QLatin1String("VO: [")))
            outputs << text;
    });
    QQuickWindow window;
    window.resize(160, 120);
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    test::runTask(engine.open({.url = kUprightPicture}));
    // The file's tracks are known: without the wait its picture opens now.
    ASSERT_TRUE(test::runUntil([&] { return !engine.tracks().video.isEmpty(); }, 20s));
    window.show();
    EXPECT_TRUE(test::runUntil([&] { return showsUprightPicture(window); }, 60s));
    EXPECT_EQ(outputs.size(), 1) << outputs.join(u'\n').toStdString();
    EXPECT_TRUE(outputs.value(0).startsWith(QLatin1String("VO: [libmpv]"))) << outputs.join(u'\n').toStdString();
    item.setEngine(nullptr);
    test::runTask(engine.release());
}

// An item that never draws (its window not shown) holds a media only
// briefly: it plays on the null output.
TEST(MpvVideoItem, AnItemThatNeverDrawsHoldsTheMediaOnlyBriefly) {
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";
    QQuickWindow window;
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    test::runTask(engine.open({.url = kUprightPicture}));
    EXPECT_TRUE(test::runUntil([&] { return engine.propertyText("time-pos").toDouble() > 0.5; }, 30s));
    item.setEngine(nullptr);
    test::runTask(engine.release());
}
