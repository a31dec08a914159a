#include "app/gamepad_keys.h"
#include "core/clock.h"
#include "services/input/gamepad_service.h"
#include "services/input/xinput_io.h"
#include "support/run_task.h"
#include "support/virtual_gamepad.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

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
    ASSERT_TRUE(runUntil([&] { return window.activeFocusItem() == &sink; })) << "focus never reached the item";

    ManualClock clock;
    GamepadService::Options options;
    options.clock = &clock;
    GamepadService service(options); // the platform's reader
    GamepadKeyBridge bridge(service, [&window] { return &window; });
    // A screen's own handler on top takes what it wants; the rest goes on to keys.
    service.addHandler([](GamepadAction a) { return a == GamepadAction::secondary; });
    service.start();
    ASSERT_TRUE(service.polling());
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_TRUE(service.connected());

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
    EXPECT_EQ(sink.released, sink.pressed);

    // Without a window nothing is taken.
    GamepadKeyBridge none(service, [] { return nullptr; });
    EXPECT_FALSE(none.deliver(GamepadAction::down));
    service.dispose();
}

} // namespace
