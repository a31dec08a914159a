/*
 * Follows a controller reading from the device to the handler that acts on it. The decoder tests
 * feed samples with made-up times and check which actions come out: presses, repeats and stick
 * thresholds. The service tests put a fake reader behind GamepadService and move a manual clock,
 * since a poll happens only when its timer comes due. The SDL tests read a virtual controller
 * through the real reader, first alone and then through the service, and are skipped where SDL
 * cannot start.
 */
#include "core/clock.h"
#include "services/input/gamepad_events.h"
#include "services/input/gamepad_service.h"
#include "services/input/xinput_io.h"
#include "support/run_task.h"
#include "support/virtual_gamepad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using A = GamepadAction;

namespace {

// The fields not set keep their defaults, which the decoder reads as a pad at rest; a default
// sample therefore also serves as the release of everything.
GamepadSample buttons(std::uint16_t mask) {
    GamepadSample s;
    s.buttons = mask;
    return s;
}

GamepadSample stick(int x, int y) {
    GamepadSample s;
    s.thumbLX = x;
    s.thumbLY = y;
    return s;
}

// Feeds the same reading every 24 ms from `from` to `to` (inclusive) and
// returns the times at which `action` was delivered.
std::vector<std::int64_t> hold(GamepadDecoder &d, const GamepadSample &s, A action, std::int64_t from,
                               std::int64_t to) {
    std::vector<std::int64_t> at;
    // The time is passed in, so no clock is involved. Other actions delivered on the same tick are
    // ignored, which lets a caller look at one action alone.
    for (std::int64_t t = from; t <= to; t += GamepadService::kPollMs)
        for (A a : d.decode(s, t))
            if (a == action)
                at.push_back(t);
    return at;
}

TEST(GamepadDecoder, DirectionsAndTriggersRepeatLikeKeys) {
    // Down at once, 384 ms later (the first tick at or past 380 ms), then every
    // 120 ms (every fifth tick).
    const std::vector<std::int64_t> expected{24, 408, 528, 648, 768};
    struct Case {
        GamepadSample sample;
        A action;
    } cases[] = {
        {buttons(GamepadSample::kDpadDown), A::down},
        {[] { GamepadSample s; s.leftTrigger = 100; return s; }(), A::triggerLeft},
        {[] { GamepadSample s; s.rightTrigger = 40; return s; }(), A::triggerRight},
        {stick(0, 20000), A::up},
    };
    for (const Case &c : cases) {
        GamepadDecoder d;
        // Readings fall on multiples of 24, so the last one within 780 is at 768, just in time for
        // the fourth repeat.
        EXPECT_EQ(hold(d, c.sample, c.action, 24, 780), expected) << int(c.action);
        // One neutral reading ends the hold. The press at 828 then fires at once, although the old
        // rhythm had its next repeat only at 888.
        EXPECT_TRUE(d.decode(GamepadSample{}, 804).empty());
        EXPECT_EQ(d.decode(c.sample, 828), std::vector<A>{c.action}) << "a new press";
    }
    GamepadDecoder d;
    GamepadSample low;
    // One step below the 40 that fires in the table above, so the trigger threshold is pinned from
    // both sides.
    low.leftTrigger = 39;
    EXPECT_TRUE(hold(d, low, A::triggerLeft, 24, 1000).empty());
}

TEST(GamepadDecoder, ButtonsFireOncePerPressInTheFixedOrder) {
    GamepadDecoder d;
    // Held far beyond the 380 ms after which a direction would repeat, and still delivered once.
    EXPECT_EQ(hold(d, buttons(GamepadSample::kA), A::activate, 24, 2000), std::vector<std::int64_t>{24});
    EXPECT_TRUE(d.decode(GamepadSample{}, 2024).empty());
    EXPECT_EQ(d.decode(buttons(GamepadSample::kA), 2048), std::vector<A>{A::activate});

    GamepadDecoder all;
    // All sixteen button bits and both triggers at once. Fourteen actions come out: bits without
    // an action add nothing, and opposite directions do not cancel each other.
    GamepadSample every = buttons(0xFFFF);
    every.leftTrigger = every.rightTrigger = 255;
    EXPECT_EQ(all.decode(every, 24),
              (std::vector<A>{A::up, A::down, A::left, A::right, A::activate, A::back, A::secondary, A::tertiary,
                              A::shoulderLeft, A::shoulderRight, A::menu, A::view, A::triggerLeft,
                              A::triggerRight}));
}

TEST(GamepadDecoder, StickHysteresis) {
    GamepadDecoder d;
    EXPECT_TRUE(d.decode(stick(0, 12000), 24).empty()) << "12 000 from rest never engages";
    EXPECT_EQ(d.decode(stick(0, 20000), 48), std::vector<A>{A::up});
    EXPECT_TRUE(d.decode(stick(0, 12000), 72).empty()) << "held between the thresholds";
    // 432 is 384 ms after the press at 48. The repeat is timed from that press, not from the
    // weaker reading at 72.
    EXPECT_EQ(d.decode(stick(0, 12000), 48 + 384), std::vector<A>{A::up}) << "and repeating";
    // 8999 is just under the release threshold. After it the same 12 000 that kept the direction
    // held no longer counts, as it is too weak to engage afresh.
    EXPECT_TRUE(d.decode(stick(0, 8999), 500).empty());
    EXPECT_TRUE(d.decode(stick(0, 12000), 524).empty()) << "released below 9 000";
    EXPECT_EQ(d.decode(stick(0, -16000), 548), std::vector<A>{A::down});

    // A swing from far left to far right releases left and engages right at once.
    GamepadDecoder swing;
    EXPECT_EQ(swing.decode(stick(-32768, 0), 24), std::vector<A>{A::left});
    EXPECT_EQ(swing.decode(stick(32767, 0), 48), std::vector<A>{A::right});
    // 12 000 would not engage from rest, but right is already held. No action comes at 72, since
    // the repeat is not due until 380 ms after 48.
    EXPECT_TRUE(swing.decode(stick(12000, 0), 72).empty());

    // Stick and D-pad on one direction: once per press.
    GamepadDecoder both;
    // Both inputs are merged into one direction before presses are detected; otherwise right would
    // arrive twice at 24.
    GamepadSample right = stick(30000, 0);
    right.buttons = GamepadSample::kDpadRight;
    EXPECT_EQ(both.decode(right, 24), std::vector<A>{A::right});
    EXPECT_TRUE(both.decode(right, 48).empty());
}

// A reader whose state the test sets by hand. The value in next is returned on each poll until it
// is changed, so a button left there counts as held; an empty value stands for no controller, and
// so does a disposed reader.
class FakeReader final : public XInputReader {
public:
    std::optional<GamepadSample> poll() override { return m_disposed ? std::nullopt : next; }
    void dispose() override { m_disposed = true; }
    bool disposed() const override { return m_disposed; }
    std::optional<GamepadSample> next;

private:
    bool m_disposed = false;
};

TEST(GamepadServiceTest, PollsDispatchesToTheNewestHandlerAndForgetsAnUnpluggedPad) {
    ManualClock clock;
    // Only borrowed: the service receives the reader as a unique_ptr, so this pointer may be used
    // no longer than the service keeps it.
    FakeReader *reader = nullptr;
    int opens = 0;
    GamepadService::Options o;
    o.clock = &clock;
    o.openReader = [&]() -> std::unique_ptr<XInputReader> {
        ++opens;
        auto r = std::make_unique<FakeReader>();
        reader = r.get();
        return r;
    };
    GamepadService service(o);
    struct {
        int n = 0;
        int count() const { return n; }
    } changes;
    QObject::connect(&service, &GamepadService::connectedChanged, [&changes] { ++changes.n; });
    std::vector<std::pair<char, A>> seen;
    // The letters give the age of the handlers: o oldest, m middle, n newest. Returning true ends
    // the delivery, so o hears an action only if neither n nor m took it.
    service.addHandler([&](A a) {
        seen.emplace_back('o', a);
        return true;
    });
    const int middle = service.addHandler([&](A a) {
        seen.emplace_back('m', a);
        return a == A::activate;
    });
    service.addHandler([&](A a) {
        seen.emplace_back('n', a);
        if (a == A::back)
            throw std::runtime_error("broken handler");
        return false;
    });

    service.start();
    service.start(); // idempotent
    EXPECT_EQ(opens, 1);
    clock.advanceMs(GamepadService::kPollMs);
    // The service starts out unconnected, so a first poll that finds no pad changes nothing and
    // sends no signal.
    EXPECT_FALSE(service.connected());
    EXPECT_EQ(changes.count(), 0);

    // The pad appears with A already down. The poll that finds it also delivers the press, and o
    // is missing from the list because m takes activate.
    reader->next = buttons(GamepadSample::kA);
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_TRUE(service.connected());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(seen, (std::vector<std::pair<char, A>>{{'n', A::activate}, {'m', A::activate}}));

    seen.clear();
    // A is still held from the poll before, so only B is a new press.
    reader->next = buttons(GamepadSample::kA | GamepadSample::kB);
    clock.advanceMs(GamepadService::kPollMs);
    // A broken handler is skipped; the older ones still see the action.
    EXPECT_EQ(seen, (std::vector<std::pair<char, A>>{{'n', A::back}, {'m', A::back}, {'o', A::back}}));

    // Unplugged: told once, held buttons forgotten; A held while plugging back
    // in is a new press.
    seen.clear();
    reader->next = std::nullopt;
    // Three polls without a pad raise the change count by one only, from 1 to 2.
    clock.advanceMs(3 * GamepadService::kPollMs);
    EXPECT_FALSE(service.connected());
    EXPECT_EQ(changes.count(), 2);
    reader->next = buttons(GamepadSample::kA);
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_EQ(changes.count(), 3);
    // Has to be fatal, because seen[1] is read next.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair('m', A::activate));

    seen.clear();
    service.removeHandler(middle);
    service.removeHandler(12345); // not there: nothing
    // Called directly, without a reading from the pad. With m gone the action passes n and reaches
    // o, whose true becomes the result.
    EXPECT_TRUE(service.dispatch(A::activate));
    EXPECT_EQ(seen, (std::vector<std::pair<char, A>>{{'n', A::activate}, {'o', A::activate}}));

    service.stop();
    EXPECT_FALSE(service.polling());
    seen.clear();
    clock.advanceMs(1000);
    EXPECT_TRUE(seen.empty());
    service.start();
    EXPECT_EQ(opens, 1) << "the reader is kept across stops";
    service.dispose();
    // The factory has set reader by now, so the outcome rests on hasReader(). The pointer is not
    // followed, as the service owned the object and may have destroyed it.
    EXPECT_TRUE(reader == nullptr || !service.hasReader());
}

TEST(GamepadServiceTest, WithoutAControllerLibraryNothingPolls) {
    ManualClock clock;
    int opens = 0;
    GamepadService::Options o;
    o.clock = &clock;
    o.openReader = [&]() -> std::unique_ptr<XInputReader> {
        ++opens;
        return nullptr;
    };
    GamepadService service(o);
    service.start();
    EXPECT_FALSE(service.polling());
    // Without a reader no timer may stay behind, or the service would keep waking up for nothing.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    service.start();
    EXPECT_EQ(opens, 2) << "a failed open is tried again at the next start";
}

// SDL's virtual game controller, read through the Linux reader.
class SdlPad : public ::testing::Test {
protected:
    // The reader is opened before the virtual pad is made. On a skip the test body does not run
    // but TearDown still does, with both pointers null.
    void SetUp() override {
        reader = SdlGamepadReader::open();
        if (!reader)
            GTEST_SKIP() << "SDL game controllers cannot start here: " << SDL_GetError();
        pad = std::make_unique<VirtualGamepad>();
        ASSERT_TRUE(pad->ok()) << pad->error();
    }
    void TearDown() override {
        // The reader is also null when a test has handed it over to a service, which then has to
        // dispose of it.
        if (reader)
            reader->dispose();
        pad.reset();
    }
    void detach() { pad->unplug(); }
    void button(SDL_GameControllerButton b, bool down) { pad->button(b, down); }
    void axis(SDL_GameControllerAxis a, Sint16 v) { pad->axis(a, v); }

    std::unique_ptr<SdlGamepadReader> reader;
    std::unique_ptr<VirtualGamepad> pad;
};

TEST_F(SdlPad, ButtonsAndAxesReadAsXInputState) {
    auto first = reader->poll();
    ASSERT_TRUE(first) << "the virtual controller is found";
    EXPECT_EQ(*first, GamepadSample{});

    button(SDL_CONTROLLER_BUTTON_A, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    button(SDL_CONTROLLER_BUTTON_START, true);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // Triggers of a virtual pad span the whole axis: -32768 is released.
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2 * 5200 - 32768);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // SDL: up is negative
    auto s = reader->poll();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->buttons, GamepadSample::kA | GamepadSample::kDpadDown | GamepadSample::kStart |
                              GamepadSample::kRightShoulder);
    EXPECT_EQ(s->leftTrigger, 255);
    // The axis stands 10 400 steps above its released end, out of 65 535. That share of 255 is
    // about 40.5, read as 40, which is exactly where the decoder's trigger threshold lies.
    EXPECT_EQ(s->rightTrigger, 40);
    EXPECT_EQ(s->thumbLX, -20000);
    // Turning the sign of -32768 gives 32768, one more than a signed 16-bit value can hold, so the
    // reading stops at 32767.
    EXPECT_EQ(s->thumbLY, 32767);

    button(SDL_CONTROLLER_BUTTON_A, false);
    button(SDL_CONTROLLER_BUTTON_B, true);
    button(SDL_CONTROLLER_BUTTON_X, true);
    button(SDL_CONTROLLER_BUTTON_Y, true);
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    axis(SDL_CONTROLLER_AXIS_LEFTY, 16000);
    s = reader->poll();
    ASSERT_TRUE(s);
    // Start and the right shoulder were never released after the first reading, so they are still
    // in the mask beside the newly pressed buttons.
    EXPECT_EQ(s->buttons, GamepadSample::kB | GamepadSample::kX | GamepadSample::kY | GamepadSample::kBack |
                              GamepadSample::kStart | GamepadSample::kLeftShoulder | GamepadSample::kRightShoulder |
                              GamepadSample::kDpadUp | GamepadSample::kDpadLeft | GamepadSample::kDpadRight);
    EXPECT_EQ(s->thumbLY, -16000);

    detach();
    EXPECT_FALSE(reader->poll()) << "unplugged";
    // TearDown disposes of this reader once more, so a second call has to be harmless.
    reader->dispose();
    EXPECT_FALSE(reader->poll());
}

TEST_F(SdlPad, ADownPressReachesAPushedHandler) {
    ManualClock clock;
    GamepadService::Options o;
    o.clock = &clock;
    // The fixture gives up ownership and the factory wraps the pointer again. It may therefore run
    // only once: a second call would create a second owner of the same reader.
    SdlGamepadReader *raw = reader.release();
    o.openReader = [raw] { return std::unique_ptr<XInputReader>(raw); };
    GamepadService service(o);
    std::vector<A> seen;
    service.addHandler([&](A a) {
        seen.push_back(a);
        return true;
    });
    service.start();
    // One poll at rest first, so that the connection and the later press are seen separately.
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_TRUE(service.connected());
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_EQ(seen, std::vector<A>{A::down});
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    clock.advanceMs(GamepadService::kPollMs);
    EXPECT_EQ(seen.size(), 1u);
    // Lets go of the reader while the virtual pad still exists, the same order as in TearDown.
    service.dispose();
}

} // namespace
