/*
 * Each reading is reduced to the actions active right now, taken from the button mask, the
 * triggers and the left stick, and that list is compared with what was held before. A newly active
 * action is delivered at once; directions and triggers are delivered again at intervals while they
 * stay active. The held set, the repeat times and the stick state live on between calls, so
 * readings must come in order and with times that do not run backwards.
 */
#include "services/input/gamepad_events.h"

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

// Keeps the D-pad and the stick pointing the same way as one action in the list.
void addOnce(std::vector<GamepadAction> &list, GamepadAction action) {
    if (std::find(list.begin(), list.end(), action) == list.end())
        list.push_back(action);
}

} // namespace

bool GamepadDecoder::repeats(GamepadAction action) {
    switch (action) {
    case GamepadAction::up:
    case GamepadAction::down:
    case GamepadAction::left:
    case GamepadAction::right:
    case GamepadAction::triggerLeft:
    case GamepadAction::triggerRight:
        return true;
    default:
        return false;
    }
}

// Between the two thresholds the earlier state stands: a stick rising to 12000 is not yet held,
// one at 17000 is, and back at 12000 it stays held until it falls below 9000. This stops a stick
// near one threshold from firing repeatedly.
void GamepadDecoder::stickAxis(int value, GamepadAction positive, GamepadAction negative,
                               std::vector<GamepadAction> &active) {
    const GamepadAction candidate = value > 0 ? positive : negative;
    // The opposite direction is let go at once, since a fast flick can cross the centre between
    // two readings. At 0 the candidate is the negative side, so both are released.
    m_stickHeld.erase(value > 0 ? negative : positive);
    const int magnitude = std::abs(value);
    if (magnitude >= kStickEngage)
        m_stickHeld.insert(candidate);
    else if (magnitude < kStickRelease)
        m_stickHeld.erase(candidate);
    if (m_stickHeld.count(candidate))
        addOnce(active, candidate);
}

std::vector<GamepadAction> GamepadDecoder::decode(const GamepadSample &sample, std::int64_t nowMs) {
    static const std::pair<std::uint16_t, GamepadAction> kButtons[] = {
        {GamepadSample::kDpadUp, GamepadAction::up},
        {GamepadSample::kDpadDown, GamepadAction::down},
        {GamepadSample::kDpadLeft, GamepadAction::left},
        {GamepadSample::kDpadRight, GamepadAction::right},
        {GamepadSample::kA, GamepadAction::activate},
        {GamepadSample::kB, GamepadAction::back},
        {GamepadSample::kX, GamepadAction::secondary},
        {GamepadSample::kY, GamepadAction::tertiary},
        {GamepadSample::kLeftShoulder, GamepadAction::shoulderLeft},
        {GamepadSample::kRightShoulder, GamepadAction::shoulderRight},
        {GamepadSample::kStart, GamepadAction::menu},
        {GamepadSample::kBack, GamepadAction::view},
    };
    std::vector<GamepadAction> active;
    for (const auto &[bit, action] : kButtons)
        if (sample.buttons & bit)
            addOnce(active, action);
    if (sample.leftTrigger >= kTriggerThreshold)
        addOnce(active, GamepadAction::triggerLeft);
    if (sample.rightTrigger >= kTriggerThreshold)
        addOnce(active, GamepadAction::triggerRight);
    stickAxis(sample.thumbLY, GamepadAction::up, GamepadAction::down, active);
    stickAxis(sample.thumbLX, GamepadAction::right, GamepadAction::left, active);

    std::vector<GamepadAction> delivered;
    for (GamepadAction action : active) {
        if (!m_held.count(action)) {
            m_held.insert(action);
            delivered.push_back(action);
            // With readings every 24 ms, a press at 24 is due again at 404 and repeats at 408,
            // then at 528.
            m_nextRepeatAt[action] = nowMs + kInitialRepeatDelayMs;
        } else if (repeats(action)) {
            const auto next = m_nextRepeatAt.find(action);
            if (next != m_nextRepeatAt.end() && nowMs >= next->second) {
                delivered.push_back(action);
                // Counted from this reading and not from the missed due time, so a late reading
                // gives one repeat instead of a burst.
                next->second = nowMs + kRepeatIntervalMs;
            }
        }
    }
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (std::find(active.begin(), active.end(), *it) == active.end()) {
            // Must come before the erase below, which invalidates the element that `it` refers to.
            m_nextRepeatAt.erase(*it);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    return delivered;
}

// A button still down after this counts as a new press at the next decode.
void GamepadDecoder::reset() {
    m_held.clear();
    m_nextRepeatAt.clear();
    m_stickHeld.clear();
}

} // namespace kivo
