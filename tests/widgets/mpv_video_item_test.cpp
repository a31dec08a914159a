#include "services/playback/mpv_engine.h"
#include "services/playback/video/mpv_video_item.h"
#include "support/run_task.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

// The item draws the engine's picture through libmpv's render API.
TEST(MpvVideoItem, DrawsThePictureOfTheEngine) {
    // Offscreen windows do not draw the item's framebuffer into their grabs.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display with OpenGL (run with QT_QPA_PLATFORM=xcb)";
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        GTEST_SKIP() << "the scene graph does not use OpenGL here";
    QOpenGLContext probe;
    if (!probe.create())
        GTEST_SKIP() << "no OpenGL context on this display";
    MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
    if (!engine.valid())
        GTEST_SKIP() << "libmpv could not start a player";

    QQuickWindow window;
    window.resize(160, 120);
    MpvVideoItem item(window.contentItem());
    item.setSize({160, 120});
    item.setEngine(&engine);
    window.show();

    // Red above, blue below: the picture stands the right way up.
    test::runTask(engine.open(
        {.url =
             "av://lavfi:color=c=red:size=160x120:rate=25,drawbox=x=0:y=60:w=160:h=60:color=blue:t=fill"}));
    const auto upright = [&] {
        const QImage frame = window.grabWindow();
        if (frame.isNull())
            return false;
        const QColor top = frame.pixelColor(80, 20);
        const QColor bottom = frame.pixelColor(80, 100);
        return top.red() > 200 && top.blue() < 60 && bottom.blue() > 200 && bottom.red() < 60;
    };
    EXPECT_TRUE(test::runUntil(upright, 60s));
    item.setEngine(nullptr);
    test::runTask(engine.release());
}
