#include "services/ui/window_geometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

void pump() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(WindowGeometry, TextFormAndWhatItRefuses) {
    const WindowGeometry kept{QRect(40, 50, 1100, 700), true};
    const std::optional<WindowGeometry> back = WindowGeometry::fromText(kept.toText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->normal, kept.normal);
    EXPECT_TRUE(back->maximized);
    for (const char *text :
         {"", "[]", "{\"x\":1,\"y\":2,\"width\":300}", "{\"x\":1,\"y\":2,\"width\":0,\"height\":9}",
          "{\"x\":\"1\",\"y\":2,\"width\":300,\"height\":200}", "not json"})
        EXPECT_FALSE(WindowGeometry::fromText(QString::fromLatin1(text))) << text;
}

TEST(WindowGeometry, FittedToTheScreens) {
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QSize minimum(960, 600);
    const struct {
        QRect saved;
        QRect expected;
        const char *why;
    } cases[] = {
        {QRect(100, 80, 1280, 720), QRect(100, 80, 1280, 720), "fits: kept"},
        {QRect(2000, 100, 1100, 700), QRect(2000, 100, 1100, 700), "on the second screen"},
        {QRect(1800, 100, 1100, 700), QRect(1920, 100, 1100, 700),
         "mostly on the second screen: moved onto it"},
        {QRect(-300, -200, 1280, 720), QRect(0, 0, 1280, 720), "partly off the left and top"},
        {QRect(5000, 5000, 1280, 720), QRect(320, 180, 1280, 720), "on no screen: centred on the first"},
        {QRect(10, 10, 4000, 3000), QRect(0, 0, 1920, 1080), "larger than its screen"},
        {QRect(10, 10, 300, 200), QRect(10, 10, 960, 600), "below the minimum"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowGeometry::fitted(c.saved, screens, minimum), c.expected) << c.why;
    EXPECT_EQ(WindowGeometry::fitted(QRect(1, 2, 3, 4), {}, minimum), QRect(1, 2, 3, 4));
}

TEST(WindowGeometryKeeper, SavesOnceTheWindowSettlesAndRestoresIt) {
    ManualClock clock;
    std::optional<QString> stored;
    int saves = 0;
    bool transient = false;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect place(screen.x() + 30, screen.y() + 20, 700, 500);
    WindowGeometryKeeper::Options options;
    options.load = [&] { return stored; };
    options.save = [&](const QString &text) {
        stored = text;
        ++saves;
    };
    options.transient = [&] { return transient; };
    options.clock = &clock;
    {
        QWindow window;
        window.setMinimumSize(QSize(320, 240));
        window.setGeometry(screen.x() + 10, screen.y() + 10, 640, 480);
        window.show();
        pump();
        WindowGeometryKeeper keeper(&window, options);
        EXPECT_FALSE(keeper.restore()) << "nothing stored yet";

        // A move in the mini player is not kept.
        transient = true;
        window.setGeometry(place);
        pump();
        clock.advanceMs(WindowGeometryKeeper::kSettleMs);
        EXPECT_EQ(saves, 0);

        // Back to normal: saved once the window has been still long enough.
        transient = false;
        window.setGeometry(place.adjusted(0, 0, 1, 0));
        pump();
        window.setGeometry(place);
        pump();
        clock.advanceMs(WindowGeometryKeeper::kSettleMs - 1);
        EXPECT_EQ(saves, 0);
        clock.advanceMs(1);
        ASSERT_EQ(saves, 1);
        ASSERT_TRUE(stored);
        const std::optional<WindowGeometry> saved = WindowGeometry::fromText(*stored);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->normal, place);
        EXPECT_FALSE(saved->maximized);
        // The same place again writes nothing.
        keeper.saveNow();
        EXPECT_EQ(saves, 1);
    }

    // The next start opens where the window was left.
    QWindow next;
    next.setMinimumSize(QSize(320, 240));
    next.setGeometry(screen.x(), screen.y(), 1280, 720);
    next.show();
    pump();
    WindowGeometryKeeper keeper(&next, options);
    ASSERT_TRUE(keeper.restore());
    pump();
    EXPECT_EQ(next.geometry(), place);
    clock.advanceMs(WindowGeometryKeeper::kSettleMs);
    EXPECT_EQ(saves, 1) << "restoring is no change to save";
}
