/*
 * Checks how a window's size, position and maximized flag become text, are read back, placed on
 * the screens and kept up to date as the window changes. The first tests feed fixed strings to the
 * two readers and to the placement rule. The keeper tests join these steps on a real QWindow: load
 * hands over the stored text, restore applies it, and later changes reach save through a settle
 * delay. A ManualClock drives that delay while pump delivers window events, so a test has to move
 * both on by hand.
 */
#include "services/ui/window_geometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Runs several rounds because handling one window event can post another. It does not move a
// ManualClock, so no settle delay runs out here.
void pump() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(WindowGeometry, StoredTextAndWhatItRefuses) {
    // The fields are x, y, width, height and the maximized flag, in that order.
    const std::optional<WindowGeometry> kept = WindowGeometry::fromText(QStringLiteral("100.5,80,1400,900,0"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size, QSizeF(1400, 900));
    EXPECT_EQ(kept->position, QPointF(100.5, 80));
    EXPECT_FALSE(kept->maximized);
    // Numbers are written with one decimal, so 80 comes back as 80.0, while the flag stays a bare
    // digit.
    EXPECT_EQ(kept->toText(), QStringLiteral("100.5,80.0,1400.0,900.0,0"));
    // A flag of 1 means maximized. The word true is not refused, but it counts as not maximized.
    EXPECT_EQ(WindowGeometry::fromText(QStringLiteral("1,2,960,600,1"))->maximized, true);
    EXPECT_EQ(WindowGeometry::fromText(QStringLiteral("1,2,960,600,true"))->maximized, false);

    // A position out of range alone is dropped.
    for (const char *text : {"-2500,10,1280,720,0", "10,20000,1280,720,0", "-2000,0,1280,720,0"}) {
        // An x of -2000 is already out of range, so the lower bound is exclusive. The size
        // survives, which still lets the window open at 1280 by 720.
        const auto g = WindowGeometry::fromText(QString::fromLatin1(text));
        ASSERT_TRUE(g) << text;
        EXPECT_FALSE(g->position) << text;
        EXPECT_EQ(g->size, QSizeF(1280, 720)) << text;
    }
    // A wrong field count, an unreadable or non-finite number or a bad size refuses the whole
    // text. 800 and 599.9 fall below the 960 by 600 minimum, and 20001 is too large.
    for (const char *text : {"", "1,2,1280,720", "1,2,1280,720,0,0", "a,2,1280,720,0", "1,2,nan,720,0",
                             "1,inf,1280,720,0", "1,2,800,720,0", "1,2,1280,599.9,0", "1,2,20001,720,0",
                             "{\"x\":1,\"y\":2,\"width\":1280,\"height\":720}"})
        EXPECT_FALSE(WindowGeometry::fromText(QString::fromLatin1(text))) << text;
}

// The JSON object of earlier versions is read by the same rules, so a
// window opens where it was left before the update.
TEST(WindowGeometry, TheEarlierJsonFormIsReadOnce) {
    const auto kept = WindowGeometry::fromEarlierJson(
        QStringLiteral(R"({"x":120,"y":-40,"width":1500,"height":900,"maximized":true})"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->toText(), QStringLiteral("120.0,-40.0,1500.0,900.0,1"));
    EXPECT_FALSE(WindowGeometry::fromEarlierJson(QStringLiteral(R"({"x":1,"y":2,"width":1280,"height":720})"))
                     ->maximized);
    // Coordinates have to be JSON numbers, so "1" in quotes is refused, as are the newer comma
    // form and an array.
    for (const char *text : {"", "1,2,1280,720,0", R"({"x":1,"y":2,"width":800,"height":720})",
                             R"({"x":"1","y":2,"width":1280,"height":720})", "[1,2,1280,720]"})
        EXPECT_FALSE(WindowGeometry::fromEarlierJson(QString::fromLatin1(text))) << text;
}

TEST(WindowPlacement, StoredPositionOnlyWhenMostOfTheWindowIsOnAScreen) {
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // Unreadable text reaches the placement as an empty optional, which has to give the default
    // size rather than fail.
    const auto place = [&](const char *text) {
        return WindowPlacement::of(WindowGeometry::fromText(QString::fromLatin1(text)), screens);
    };
    // Centring uses the first screen: 1400 by 900 lands at (1920-1400)/2 = 260 and (1080-900)/2 =
    // 90. The window at 2500,600 shows 700 by 424 of its 1100 by 700 on the second screen, about
    // 39 percent, so its position is given up but its size is kept. In the first case x is rounded
    // from 100.5 to 101.
    const struct {
        const char *stored;
        QRect expected;
        const char *why;
    } cases[] = {
        {"100.5,80,1400,900,0", QRect(101, 80, 1400, 900), "kept"},
        {"1800,100,1100,700,0", QRect(1800, 100, 1100, 700), "across both screens"},
        {"2500,600,1100,700,0", QRect(410, 190, 1100, 700),
         "mostly below the second screen: centred"},
        {"5000,80,1400,900,0", QRect(260, 90, 1400, 900), "on no screen: centred"},
        {"-2500,80,1400,900,0", QRect(260, 90, 1400, 900), "out of range: centred"},
        {"1,2,800,600,0", QRect(320, 180, 1280, 720), "too narrow: the default, centred"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(place(c.stored).rect(screens), c.expected) << c.why;
    EXPECT_EQ(WindowPlacement::of(std::nullopt, screens).rect(screens), QRect(320, 180, 1280, 720));
    EXPECT_TRUE(place("1,2,960,600,1").maximized);
}

TEST(WindowGeometryKeeper, SavesOnceTheWindowSettlesAndRestoresIt) {
    // The clock and the captured variables are declared before the keepers that use them, so they
    // outlive both.
    ManualClock clock;
    std::optional<QString> stored;
    int saves = 0;
    bool transient = false;
    QStringList events;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect place(screen.x() + 30, screen.y() + 20, 1000, 650);
    WindowGeometryKeeper::Options options;
    options.load = [&] { return stored; };
    options.save = [&](const QString &text) {
        stored = text;
        ++saves;
    };
    options.transient = [&] { return transient; };
    options.noteEvent = [&](const QString &event) { events << event; };
    options.clock = &clock;
    {
        QWindow window;
        window.show();
        pump();
        WindowGeometryKeeper keeper(&window, options);
        // False means that no stored place was found. The default size and the minimum size are
        // applied all the same.
        EXPECT_FALSE(keeper.restore()) << "nothing stored yet";
        pump();
        EXPECT_EQ(window.size(), QSize(1280, 720));
        EXPECT_EQ(window.minimumSize(), QSize(960, 600));
        // Lets any save caused by the restore itself run out, then clears its traces, so the
        // counts below belong to the moves alone.
        clock.advanceMs(WindowGeometryKeeper::kSettleMs);
        saves = 0;
        stored.reset();

        // A move in the mini player is not kept.
        transient = true;
        window.setGeometry(place);
        pump();
        clock.advanceMs(WindowGeometryKeeper::kSettleMs);
        EXPECT_EQ(saves, 0);

        // Back to normal: saved once, 600 ms after the last change.
        transient = false;
        // Two different bounds in a row have to end in a single save that holds the second one.
        window.setGeometry(place.adjusted(0, 0, 1, 0));
        pump();
        window.setGeometry(place);
        pump();
        clock.advanceMs(WindowGeometryKeeper::kSettleMs - 1);
        EXPECT_EQ(saves, 0);
        clock.advanceMs(1);
        ASSERT_EQ(saves, 1);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, QStringLiteral("%1.0,%2.0,1000.0,650.0,0").arg(place.x()).arg(place.y()));
        // The same place again writes nothing.
        keeper.saveNow();
        EXPECT_EQ(saves, 1);
    }

    // The next start opens where the window was left.
    QWindow next;
    next.show();
    pump();
    // The first keeper is gone by now; the text it left in stored is all that links the two
    // windows.
    WindowGeometryKeeper keeper(&next, options);
    ASSERT_TRUE(keeper.restore());
    pump();
    EXPECT_EQ(next.geometry(), place);
}

TEST(WindowGeometryKeeper, AMaximisedWindowKeepsItsLastNormalBounds) {
    ManualClock clock;
    std::optional<QString> stored = QStringLiteral("40.0,50.0,1100.0,700.0,0");
    QStringList events;
    WindowGeometryKeeper::Options options;
    options.load = [&] { return stored; };
    options.save = [&](const QString &text) { stored = text; };
    options.noteEvent = [&](const QString &event) { events << event; };
    options.clock = &clock;
    QWindow window;
    window.show();
    pump();
    WindowGeometryKeeper keeper(&window, options);
    ASSERT_TRUE(keeper.restore());
    // The clock is not advanced after this, so the save seen below cannot come from the settle
    // delay.
    window.setWindowState(Qt::WindowMaximized);
    pump();
    // At once, with the bounds it had before.
    EXPECT_EQ(stored, QStringLiteral("40.0,50.0,1100.0,700.0,1"));
    EXPECT_TRUE(events.contains(QStringLiteral("maximize")));

    // Shrunk below the minimum (as some systems do while minimising): nothing stored.
    window.setWindowState(Qt::WindowNoState);
    pump();
    stored = QStringLiteral("40.0,50.0,1100.0,700.0,0");
    // The keeper sets a minimum of 960 by 600, so it is lowered first to let the 500 by 400 size
    // stand where the platform enforces it.
    window.setMinimumSize(QSize(100, 100));
    window.resize(500, 400);
    pump();
    clock.advanceMs(WindowGeometryKeeper::kSettleMs);
    EXPECT_EQ(stored, QStringLiteral("40.0,50.0,1100.0,700.0,0"));
}
