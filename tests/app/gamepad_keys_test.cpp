/*
 * Carries controller input from a virtual SDL pad, or from actions dispatched by hand, to whatever
 * holds the focus. One route turns the service's actions into key events for the active item of a
 * window; the other moves focus between stops of a desktop window and pops router pages. Time
 * comes from a manual clock, so a change on the pad is seen only after the clock advances by a
 * poll interval. Tests that need the virtual pad are skipped where SDL cannot provide one.
 */
#include "app/gamepad_keys.h"
#include "app/kivo_router.h"
#include "core/clock.h"
#include "screens/tv/gamepad_navigator.h"
#include "screens/tv/tv_focus.h"
#include "services/input/gamepad_service.h"
#include "services/input/xinput_io.h"
#include "support/run_task.h"
#include "support/virtual_gamepad.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Keeps presses and releases in separate lists, so their orders can be compared. An accepted key
// event does not travel on to the parent item.
class KeySink : public QQuickItem {
public:
    std::vector<int> pressed;
    std::vector<int> released;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        pressed.push_back(event->key());
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent *event) override {
        released.push_back(event->key());
        event->accept();
    }
};

TEST(GamepadKeys, ControllerPressesReachTheFocusedItemAsKeys) {
    EXPECT_EQ(GamepadKeyBridge::keyFor(GamepadAction::down), Qt::Key_Down);
    EXPECT_EQ(GamepadKeyBridge::keyFor(GamepadAction::activate), Qt::Key_Return);
    EXPECT_EQ(GamepadKeyBridge::keyFor(GamepadAction::back), Qt::Key_Escape);
    EXPECT_FALSE(GamepadKeyBridge::keyFor(GamepadAction::tertiary));

    // The mapping checks above need no pad, so they run even where the rest is skipped.
    VirtualGamepad pad;
    if (!pad.ok())
        GTEST_SKIP() << "no SDL virtual controller here: " << pad.error();

    QQuickWindow window;
    window.resize(320, 200);
    KeySink sink;
    sink.setParentItem(window.contentItem());
    sink.setSize(QSizeF(100, 100));
    sink.setFocus(true);
    window.show();
    // setFocus only marks the item within its focus scope; it becomes the active item once the
    // shown window gains focus, which arrives through the event loop.
    ASSERT_TRUE(runUntil([&] { return window.activeFocusItem() == &sink; }))
        << "focus never reached the item";

    ManualClock clock;
    GamepadService::Options options;
    options.clock = &clock;
    GamepadService service(options); // the platform's reader
    // Built before the screen's handler is added, which leaves that handler above the bridge.
    GamepadKeyBridge bridge(service, [&window] { return &window; });
    // A screen's own handler on top takes what it wants; the rest goes on to keys.
    service.addHandler([](GamepadAction a) { return a == GamepadAction::secondary; });
    service.start();
    ASSERT_TRUE(service.polling());
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_TRUE(service.connected());

    // Press and release each get a poll of their own; changed together between two polls, the
    // button would read as never pressed.
    auto press = [&](SDL_GameControllerButton b) {
        pad.button(b, true);
        clock.advanceMs(GamepadService::kPollMs);
        pad.button(b, false);
        clock.advanceMs(GamepadService::kPollMs);
    };
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(SDL_CONTROLLER_BUTTON_A);
    press(SDL_CONTROLLER_BUTTON_X); // taken by the screen's handler
    press(SDL_CONTROLLER_BUTTON_B);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -30000); // stick left
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_EQ(sink.pressed, (std::vector<int>{Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Left}));
    // The stick is still held left here, yet Key_Left is already among the releases: a release
    // follows its press without waiting for the stick to centre.
    EXPECT_EQ(sink.released, sink.pressed);

    // Without a window nothing is taken.
    GamepadKeyBridge none(service, [] { return nullptr; });
    EXPECT_FALSE(none.deliver(GamepadAction::down));
    service.dispose();
}

} // namespace

namespace {

// Needs no pad: actions enter through dispatch, which offers them to the handlers, or straight
// through handle, whose result tells whether the navigator took them.
TEST(GamepadNavigatorTest, PadMovesFocusOnTheDesktopAndLeavesRootBackUnused) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Kivo\nWindow {\n    width: 400; height: 200; visible: true\n"
        "    property int picks: 0\n"
        "    TvFocusable { objectName: 'a'; width: 100; height: 100 }\n"
        "    TvFocusable { objectName: 'b'; x: 200; width: 100; height: 100; onSelected: picks++ }\n"
        "}\n",
        QUrl(QStringLiteral("file:///gamepad-navigator.qml")));
    // The caller owns what create() returns. Declared after the engine, the window is destroyed
    // before it.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto named = [&](const char *name) { return window->findChild<QQuickItem *>(name); };

    ManualClock clock;
    GamepadService::Options serviceOptions;
    serviceOptions.clock = &clock;
    // Without a reader, a pad plugged into the test machine cannot make the navigator directional.
    serviceOptions.openReader = [] { return std::unique_ptr<XInputReader>(); };
    GamepadService service(serviceOptions);
    RouterOptions routerOptions;
    KivoRouter router(routerOptions);
    router.start(QStringLiteral("/home"));
    GamepadNavigator::Options options;
    options.service = &service;
    options.window = [&] { return window.get(); };
    options.router = [&] { return &router; };
    GamepadNavigator navigator(options);
    EXPECT_FALSE(navigator.directional()); // no pad connected
    EXPECT_FALSE(TvNavigationMode::directional());

    // Nothing focused: the first stop; then right to the next one, which A selects.
    EXPECT_TRUE(service.dispatch(GamepadAction::down));
    EXPECT_TRUE(named("a")->hasActiveFocus());
    EXPECT_TRUE(service.dispatch(GamepadAction::right));
    EXPECT_TRUE(named("b")->hasActiveFocus());
    EXPECT_FALSE(navigator.handle(GamepadAction::right)); // nothing further: left to the keys
    EXPECT_TRUE(service.dispatch(GamepadAction::activate));
    EXPECT_EQ(window->property("picks").toInt(), 1);
    // Back pops a page, and on the root route it is not used.
    router.push(QStringLiteral("/search"));
    EXPECT_TRUE(navigator.handle(GamepadAction::back));
    EXPECT_FALSE(navigator.handle(GamepadAction::back));
    EXPECT_FALSE(navigator.handle(GamepadAction::secondary));

    // In the TV layout it takes nothing.
    GamepadNavigator::Options tv = options;
    tv.tvLayout = true;
    GamepadNavigator none(tv);
    EXPECT_FALSE(none.handle(GamepadAction::down));
    EXPECT_FALSE(none.directional());
    service.dispose();
}

TEST(GamepadNavigatorTest, ConnectedPadMakesTheDesktopDirectional) {
    VirtualGamepad pad;
    if (!pad.ok())
        GTEST_SKIP() << "no SDL virtual controller here: " << pad.error();
    ManualClock clock;
    GamepadService::Options serviceOptions;
    serviceOptions.clock = &clock;
    GamepadService service(serviceOptions);
    GamepadNavigator::Options options;
    options.service = &service;
    GamepadNavigator navigator(options);
    int changes = 0;
    // Connected before the first poll, so the one change that finding the pad causes is counted.
    QObject::connect(&navigator, &GamepadNavigator::directionalChanged, [&] { ++changes; });
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_TRUE(navigator.directional());
    EXPECT_TRUE(TvNavigationMode::directional()) << "disabled tiles may now take focus";
    EXPECT_EQ(changes, 1);
    service.dispose();
}

} // namespace
