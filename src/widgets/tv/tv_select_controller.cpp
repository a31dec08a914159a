/*
 * Turns a tile's key, intent and pointer events into its select or long action. A plain tile acts
 * in keyPress; a deferring one starts a timer there, and keyRelease selects if that timer is still
 * running. If the timer fires first, the long action runs and the hold is marked consumed, which
 * blocks selecting until stillConsumingHold clears the mark. The mini player hooks are static
 * state shared by all controllers.
 */
#include "widgets/tv/tv_select_controller.h"

#include "widgets/tv/tv_keys.h"

namespace kivo {

namespace {

struct MiniPlayerHooks {
    const void *owner = nullptr;
    std::function<bool()> open;
    std::function<bool()> longSelect;
};

MiniPlayerHooks &hooks() {
    static MiniPlayerHooks h;
    return h;
}

} // namespace

TvSelectController::TvSelectController(QObject *parent) : TvSelectController(Options{}, parent) {}

TvSelectController::TvSelectController(Options options, QObject *parent)
    : QObject(parent), m_clock(options.clock ? options.clock : &Clock::system()), m_keys(options.keys) {}

TvSelectController::~TvSelectController() {
    cancelHold();
}

void TvSelectController::setMiniPlayerHooks(const void *owner, std::function<bool()> open,
                                            std::function<bool()> longSelect) {
    hooks() = MiniPlayerHooks{owner, std::move(open), std::move(longSelect)};
}

void TvSelectController::clearMiniPlayerHooks(const void *owner) {
    // setMiniPlayerHooks overwrites without asking, so a previous owner that clears late must not
    // remove its successor's hooks.
    if (hooks().owner == owner)
        hooks() = MiniPlayerHooks{};
}

bool TvSelectController::miniPlayerOpen() {
    return hooks().open && hooks().open();
}

bool TvSelectController::deferSelect() const {
    if (onLongPress)
        return true;
    return miniPlayerOpen();
}

bool TvSelectController::anySelectKeyHeld() const {
    KeyStateTracker *keys = m_keys ? m_keys : KeyStateTracker::instance();
    return keys && keys->anySelectKeyHeld();
}

// Also ends the hold: once no select key is held and the window is over, it resets the flags. A
// hold marked at 1000 ms is consumed until 1250, and longer while a key stays down.
bool TvSelectController::stillConsumingHold() {
    if (!m_holdConsumed)
        return false;
    if (anySelectKeyHeld())
        return true;
    if (m_consumeUntilMs >= 0 && nowMs() < m_consumeUntilMs)
        return true;
    m_holdConsumed = false;
    m_longFired = false;
    m_consumeUntilMs = -1;
    return false;
}

void TvSelectController::markHoldConsumed() {
    m_holdConsumed = true;
    m_consumeUntilMs = nowMs() + kConsumeMs;
}

void TvSelectController::cancelHold() {
    m_holdTimer.cancel();
    m_holdTimer = {};
}

void TvSelectController::activate() {
    if (!enabled || !onSelect || stillConsumingHold())
        return;
    onSelect();
}

void TvSelectController::longActivate(bool fromMenuKey) {
    if (!enabled)
        return;
    // The menu key skips the mini player hook and marks nothing, as it is not a select hold.
    if (!fromMenuKey) {
        const auto &h = hooks();
        if (h.longSelect && h.longSelect()) {
            markHoldConsumed();
            return;
        }
    }
    if (onLongPress)
        onLongPress();
    if (!fromMenuKey)
        markHoldConsumed();
}

bool TvSelectController::keyPress(int key, bool autoRepeat) {
    if (!enabled)
        return false;
    if (isTvMenuKey(key)) {
        if (!onLongPress)
            return false;
        if (!autoRepeat)
            longActivate(true);
        return true;
    }
    if (!isTvSelectKey(key))
        return false;
    if (!deferSelect() && !stillConsumingHold()) {
        // The activate route: key-down and every repeat.
        activate();
        return true;
    }
    if (autoRepeat)
        return true;
    if (!stillConsumingHold() && !m_holdTimer.active() && !m_longFired) {
        m_holdTimer = m_clock->callAfter(kHoldMs, this, [this] {
            m_holdTimer = {};
            m_longFired = true;
            // Marked before the action, so the hold counts as consumed even when longActivate
            // returns early on a disabled tile; otherwise longActivate marks again afterwards,
            // restarting the 250 ms.
            markHoldConsumed();
            longActivate(false);
        });
    }
    return true;
}

bool TvSelectController::keyRelease(int key, bool autoRepeat) {
    if (!enabled)
        return false;
    if (isTvMenuKey(key))
        return bool(onLongPress);
    if (!isTvSelectKey(key))
        return false;
    // Read before stillConsumingHold, which may clear these flags: a release 400 ms after the long
    // action must still be handled here.
    const bool owned = deferSelect() || m_holdConsumed || m_holdTimer.active() || m_longFired;
    if (!owned)
        return false;
    if (autoRepeat)
        return true;
    if (stillConsumingHold() || (!m_holdTimer.active() && !m_longFired))
        return true;
    cancelHold();
    if (!m_longFired)
        activate();
    m_longFired = false;
    return true;
}

bool TvSelectController::activateIntent() {
    if (stillConsumingHold() || deferSelect())
        return false;
    if (!enabled || !onSelect)
        return false;
    activate();
    return true;
}

// A tap selects at once even on a deferring tile, though not while a hold is being consumed.
void TvSelectController::tap() {
    if (enabled)
        activate();
}

void TvSelectController::pointerLongPress() {
    if (enabled && onLongPress)
        longActivate(false);
}

} // namespace kivo
