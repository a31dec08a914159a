#pragma once

#include "core/clock.h"

#include <QObject>
#include <cstdint>
#include <functional>

namespace kivo {

class KeyStateTracker;

// The select logic of one TV tile. A plain tile acts on key-down and on every
// repeat; a tile with a long action, and every tile while the mini player is
// open, acts on release, where a 500 ms hold becomes the long action (or, with
// the mini player open, stops its playback). After a long action select keys
// are swallowed while one is held and for 250 ms after it fired.
class TvSelectController : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kHoldMs = 500;
    static constexpr std::int64_t kConsumeMs = 250;

    struct Options {
        Clock *clock = nullptr;          // the system clock when null
        KeyStateTracker *keys = nullptr; // the installed tracker when null
    };

    explicit TvSelectController(QObject *parent = nullptr);
    TvSelectController(Options options, QObject *parent = nullptr);
    ~TvSelectController() override;

    // The tile's configuration.
    bool enabled = true;
    std::function<void()> onSelect;
    std::function<void()> onLongPress;

    // The two hooks the TV shell installs while it shows: whether the mini
    // player is open, and a long select that stops it (true when used up).
    // Cleared by the owner that set them only.
    static void setMiniPlayerHooks(const void *owner, std::function<bool()> open,
                                   std::function<bool()> longSelect);
    static void clearMiniPlayerHooks(const void *owner);
    static bool miniPlayerOpen();

    // Key events of the tile; true when handled.
    bool keyPress(int key, bool autoRepeat);
    bool keyRelease(int key, bool autoRepeat);
    // The activate intent (a gamepad's A through the navigator): select
    // unless the tile waits for a release.
    bool activateIntent();
    // Pointer tap and long press.
    void tap();
    void pointerLongPress();
    // Focus went: a pending long press is dropped.
    void focusLost() { cancelHold(); }

    bool holdPending() const { return m_holdTimer.active(); }
    bool deferSelect() const;
    bool stillConsumingHold();

private:
    void activate();
    void longActivate(bool fromMenuKey);
    void markHoldConsumed();
    void cancelHold();
    bool anySelectKeyHeld() const;
    std::int64_t nowMs() const { return m_clock->monotonicMs(); }

    Clock *m_clock;
    KeyStateTracker *m_keys;
    Clock::Timer m_holdTimer;
    bool m_longFired = false;
    bool m_holdConsumed = false;
    std::int64_t m_consumeUntilMs = -1;
};

} // namespace kivo
