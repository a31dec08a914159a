/*
 * Pure timing and side rules for taps and clicks: callers pass in the time now and what they
 * remember of the last event, and get a decision back.
 */
#include "player_seek_gestures.h"

namespace kivo {

PlayerSeekTapAction playerSeekTapAction(std::optional<int> burstDirection, std::int64_t nowUs,
                                        std::optional<std::int64_t> lastTapAtUs,
                                        std::optional<int> lastTapSide, int side) {
    if (side != 0 && burstDirection == side)
        return PlayerSeekTapAction::seek;
    // During a burst, a tap off its side, the middle included, toggles the chrome without waiting
    // for a second tap.
    if (burstDirection)
        return PlayerSeekTapAction::toggleChromeNow;
    // The window is inclusive: a second tap 300'000 us later seeks, one at 300'001 does not.
    if (side != 0 && lastTapSide == side && lastTapAtUs && nowUs - *lastTapAtUs <= kPlayerDoubleTapUs)
        return PlayerSeekTapAction::seek;
    if (side != 0)
        return PlayerSeekTapAction::scheduleChrome;
    return PlayerSeekTapAction::toggleChromeNow;
}

bool isDesktopPictureDoubleClick(std::optional<std::int64_t> previousClickUs, std::int64_t nowUs) {
    return previousClickUs && nowUs - *previousClickUs <= kDesktopDoubleClickUs;
}

bool shouldAcceptPlayPauseToggle(std::optional<std::int64_t> lastToggleUs, std::int64_t nowUs) {
    return !lastToggleUs || nowUs - *lastToggleUs >= kPlayPauseToggleGuardUs;
}

} // namespace kivo
