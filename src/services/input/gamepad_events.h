#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kivo {

// What a controller reading turns into; the index is what consumers test.
enum class GamepadAction {
    up,
    down,
    left,
    right,
    activate,
    back,
    secondary,
    tertiary,
    shoulderLeft,
    shoulderRight,
    triggerLeft,
    triggerRight,
    menu,
    view,
};

// One controller reading in XInput's terms: the button mask, triggers
// 0 ... 255 and the left stick (positive to the right and up).
struct GamepadSample {
    std::uint16_t buttons = 0;
    int leftTrigger = 0;
    int rightTrigger = 0;
    int thumbLX = 0;
    int thumbLY = 0;

    static constexpr std::uint16_t kDpadUp = 0x0001;
    static constexpr std::uint16_t kDpadDown = 0x0002;
    static constexpr std::uint16_t kDpadLeft = 0x0004;
    static constexpr std::uint16_t kDpadRight = 0x0008;
    static constexpr std::uint16_t kStart = 0x0010;
    static constexpr std::uint16_t kBack = 0x0020;
    static constexpr std::uint16_t kLeftShoulder = 0x0100;
    static constexpr std::uint16_t kRightShoulder = 0x0200;
    static constexpr std::uint16_t kA = 0x1000;
    static constexpr std::uint16_t kB = 0x2000;
    static constexpr std::uint16_t kX = 0x4000;
    static constexpr std::uint16_t kY = 0x8000;

    bool operator==(const GamepadSample &) const = default;
};

// Turns successive readings into action presses: thresholds, stick
// hysteresis and key-like repeat of the directions and triggers.
class GamepadDecoder {
public:
    static constexpr int kTriggerThreshold = 40;
    static constexpr int kStickEngage = 16000;
    static constexpr int kStickRelease = 9000;
    static constexpr std::int64_t kInitialRepeatDelayMs = 380;
    static constexpr std::int64_t kRepeatIntervalMs = 110;

    static bool repeats(GamepadAction action);

    // The actions to deliver for this reading at `nowMs`, in a fixed order.
    std::vector<GamepadAction> decode(const GamepadSample &sample, std::int64_t nowMs);
    void reset();

private:
    void stickAxis(int value, GamepadAction positive, GamepadAction negative, std::vector<GamepadAction> &active);

    std::set<GamepadAction> m_held;
    std::map<GamepadAction, std::int64_t> m_nextRepeatAt;
    std::set<GamepadAction> m_stickHeld;
};

} // namespace kivo
