#pragma once

#include "core/clock.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kivo {

// One decision per Back press on the monotonic clock (a change of the system
// time never disables Back): a second back inside 120 ms is refused, and after
// a back closed something the next back inside 400 ms is absorbed.
class TvBackGate {
public:
    static constexpr std::int64_t kRefuseMs = 120;
    static constexpr std::int64_t kAbsorbMs = 400;

    explicit TvBackGate(Clock *clock = nullptr) : m_clock(clock ? clock : &Clock::system()) {}

    // False inside the refusal window, which a refused back does not move.
    bool claim();
    void armAbsorbLeave();
    // Used up by the first back that looks at it: whether it was still open.
    bool takeAbsorbLeave();
    void reset();

private:
    Clock *m_clock;
    std::optional<std::int64_t> m_lastBackAt;
    std::optional<std::int64_t> m_absorbLeaveUntil;
};

// A gate in front of the shown controls' back handler that remembers a back
// they did not consume, so the screen leaves once whichever path (key or pop
// request) carries the press.
class TvBackDispatcher {
public:
    // The delay after an unconsumed back key before the screen leaves by itself.
    static constexpr std::int64_t kLeaveCheckMs = 180;

    explicit TvBackDispatcher(Clock *clock = nullptr) : gate(clock) {}

    TvBackGate gate;
    // True when the controls consumed the back.
    std::function<bool()> handler;

    // A Back key: true when swallowed or consumed; false marks a pending leave.
    bool handleKey();
    // The route's pop request: false lets the pop go ahead.
    bool handle();
    bool takeLeavePending();
    bool leavePending() const { return m_leavePending; }
    void detach();

private:
    bool m_leavePending = false;
};

} // namespace kivo
