// Side strips, hold-to-boost, speed and volume of the gesture player controls.
#include "screens/player/gesture_player_controls_state.h"

#include "compat/detach.h"
#include "l10n/text_lookup.h"
#include "models/playback_preferences.h"
#include "platform/tv_platform.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library_provider.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "services/platform/screen_brightness.h"
#include "services/playback/live_edge_rate.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kInputTag = QStringLiteral("player input");

// Rounds to the nearest whole number, so 49.6 gives "50%". Callers test for zero before rounding,
// so a volume of 0.3 shows "0%" and not the muted text.
QString percentText(double value) {
    return QString::number(std::lround(value)) + u'%';
}

} // namespace

// ---- Side strips.

bool GesturePlayerControlsState::sideStripEnabled() const {
    return !m_options.desktop && !TvPlatform::isTvShell() && !m_locked;
}

// Notes where the press began, then arms the delayed boost. The origin is stored before the
// checks, so a later drag can be measured even when no boost is armed.
void GesturePlayerControlsState::pointerDown(double x, double y) {
    const QPointF position(x, y);
    m_pointerDownAt = position;
    m_stripOrigin = position;
    m_holdBoostArmTimer.cancel();
    if (m_locked || m_disposed || m_holdByPointer || sideFor(position) == 0)
        return;
    // The state is checked again when the timer fires, because a drag may have become a strip
    // during the delay.
    m_holdBoostArmTimer = m_clock->callAfter(kHoldBoostArmMs, this, [this, position] {
        if (!m_disposed && !m_stripActive)
            armHoldBoostAt(position);
    });
}

// Turns a drag into a volume or brightness strip. The displacement is measured from the origin on
// each move, not from the previous move, so nothing accumulates; a move that is not accepted
// changes nothing.
void GesturePlayerControlsState::pointerMoved(double x, double y, bool touch) {
    if (m_disposed || !sideStripEnabled())
        return;
    const std::optional<QPointF> origin = m_stripOrigin ? m_stripOrigin : m_pointerDownAt;
    if (!origin)
        return;
    const PlayerSideStripDecision decision =
        playerSideStripDecision(sideFor(origin), touch, x - origin->x(), y - origin->y());
    if (!decision.accepted)
        return;
    // Runs once per strip and fixes its kind, origin and starting level. The armed timer and a
    // running boost are ended first so that one press does not drive both, and the next tap is
    // marked to be swallowed because the release belongs to the drag.
    if (!m_stripActive) {
        m_holdBoostArmTimer.cancel();
        endHoldBoost();
        m_stripActive = true;
        m_stripKind = decision.kind;
        m_stripOrigin = origin;
        m_swallowNextTap = true;
        m_stripStartVolume = m_playback ? m_playback->controls().volume() : 100;
        m_brightnessReady = false;
        m_pendingBrightnessDelta.reset();
        // Gives this strip its own number, by which a brightness reading started for an earlier
        // strip is recognised as stale.
        ++m_stripSerial;
        if (m_stripKind == PlayerSideStripKind::brightness)
            detach(beginBrightnessStrip(), kInputTag);
    }
    const double dy = y - origin->y();
    // The brightness is read asynchronously. Until it arrives, keeping the latest delta is enough,
    // since each delta already covers the whole way from the origin.
    if (m_stripKind == PlayerSideStripKind::volume || m_brightnessReady)
        applyStripDelta(dy);
    else
        m_pendingBrightnessDelta = dy;
}

QCoro::Task<> GesturePlayerControlsState::beginBrightnessStrip() {
    QPointer<GesturePlayerControlsState> self(this);
    const int serial = m_stripSerial;
    auto reading = ScreenBrightness::get();
    const std::optional<double> value = co_await reading;
    // The finger may have lifted, or another strip may have begun, during the await. The object
    // pointer has to be tested first, before any member is read.
    if (!self || m_disposed || !m_stripActive || m_stripSerial != serial ||
        m_stripKind != PlayerSideStripKind::brightness)
        co_return;
    // Half brightness stands in when no reading is available. The ready flag then lets further
    // moves apply directly, and the last delta that was waiting is taken out and applied once.
    m_stripStartBrightness = value.value_or(0.5);
    m_brightnessReady = true;
    const std::optional<double> pending = std::exchange(m_pendingBrightnessDelta, std::nullopt);
    if (pending)
        applyStripDelta(*pending);
}

// Maps the full height to the full range, with upward movement (negative dy) raising the level. At
// height 400, dy -100 takes volume 40 to 65, and dy 100 takes brightness 0.5 to 0.25. With no
// height yet, the starting level is used, which avoids a division by zero.
void GesturePlayerControlsState::applyStripDelta(double dy) {
    if (!m_playback || !m_stripKind)
        return;
    const double height = std::max(0.0, m_height);
    if (m_stripKind == PlayerSideStripKind::volume) {
        const double v =
            height > 0 ? std::clamp(m_stripStartVolume - dy / height * 100.0, 0.0, 100.0) : m_stripStartVolume;
        detach(m_playback->controls().setVolume(v), kInputTag);
        showVolumeHint(v > 0 ? percentText(v) : texts().muted());
        return;
    }
    const double b = height > 0 ? std::clamp(m_stripStartBrightness - dy / height, 0.0, 1.0) : m_stripStartBrightness;
    m_brightnessTouched = true;
    detach(ScreenBrightness::set(b), kInputTag);
    showOsd(percentText(b * 100.0), QStringLiteral("brightness_medium"));
}

// The serial is left alone: a reading still under way is rejected by the inactive flag, or by the
// changed serial if a new strip has begun.
void GesturePlayerControlsState::endStrip() {
    m_stripActive = false;
    m_stripKind.reset();
    m_stripOrigin.reset();
    m_brightnessReady = false;
    m_pendingBrightnessDelta.reset();
}

// A strip already ended the boost when it started, so the pointer's hold is released here just for
// presses that never became one.
void GesturePlayerControlsState::pointerUp() {
    m_holdBoostArmTimer.cancel();
    if (m_stripActive)
        endStrip();
    else
        releaseHoldBoostSource(HoldBoostSource::pointer);
}

// ---- Hold-to-boost.

bool GesturePlayerControlsState::holdBoostHeldBy(HoldBoostSource source) const {
    return source == HoldBoostSource::space ? m_holdBySpace : m_holdByPointer;
}

void GesturePlayerControlsState::armHoldBoostAt(QPointF position) {
    if (m_locked || m_holdByPointer)
        return;
    // The middle third, edges included, does not boost: at width 900 that is x from 300 to 600.
    // The test is skipped while the width is unknown.
    if (m_width > 0 && position.x() >= m_width / 3 && position.x() <= 2 * m_width / 3)
        return;
    beginHoldBoost(HoldBoostSource::pointer);
}

// Space and pointer share one boost, each with its own held flag. The first source starts it and
// the second merely joins.
void GesturePlayerControlsState::beginHoldBoost(HoldBoostSource source, bool playIfPaused) {
    if (m_disposed || !m_playback || m_locked || holdBoostHeldBy(source))
        return;
    const auto hold = [this](HoldBoostSource s) {
        (s == HoldBoostSource::space ? m_holdBySpace : m_holdByPointer) = true;
        if (s == HoldBoostSource::pointer)
            m_swallowNextTap = true;
    };
    if (m_holdBoosting) {
        hold(source);
        return;
    }
    // Returns before the source is marked as held, so the matching release finds nothing to undo.
    if (atLiveEdge())
        return;
    if (playIfPaused && !m_playback->playing())
        togglePlay(true);
    m_hideTimer.cancel();
    // The new generation and the pending flag are set before the rate is requested, so reports
    // caused by the change are not taken for a speed the user chose.
    ++m_holdBoostGeneration;
    m_boostRatePending = true;
    setState([&] {
        hold(source);
        m_holdBoosting = true;
        m_chromeVisible = false;
    });
    detach(applyRate(kHoldBoostRate), kInputTag);
}

void GesturePlayerControlsState::releaseHoldBoostSource(HoldBoostSource source) {
    if (!holdBoostHeldBy(source))
        return;
    (source == HoldBoostSource::space ? m_holdBySpace : m_holdByPointer) = false;
    // The boost lasts until the last source lets go: with both held, releasing space keeps it
    // running.
    if (!m_holdBySpace && !m_holdByPointer)
        endHoldBoost();
}

// Ends the boost for both sources at once. It may be called with no boost running, as a starting
// strip does; then it just cancels the timer and clears the flags.
void GesturePlayerControlsState::endHoldBoost() {
    m_holdBoostArmTimer.cancel();
    m_holdBySpace = m_holdByPointer = false;
    if (!m_holdBoosting)
        return;
    // beginHoldBoost leaves m_restoreRate untouched, so it still holds the speed from before the
    // boost.
    const double restore = holdBoostRestoreRate(atLiveEdge(), m_restoreRate);
    m_restoreRate = restore;
    setState([&] {
        m_holdBoosting = false;
        m_selectedRate = restore;
    });
    detach(restoreAfterBoost(restore, m_holdBoostGeneration), kInputTag);
    armHideTimer();
}

// Keeps rate reports ignored until the restore has finished or failed.
QCoro::Task<> GesturePlayerControlsState::restoreAfterBoost(double rate, int generation) {
    QPointer<GesturePlayerControlsState> self(this);
    try {
        auto applying = applyRate(rate);
        co_await applying;
    } catch (const std::exception &) {
        // The flag goes whether the restore was taken or not.
    }
    // If a second boost began while the first was being restored, the generations differ and the
    // flag stays set for the second one's own restore to clear.
    if (self && m_holdBoostGeneration == generation)
        m_boostRatePending = false;
}

QCoro::Task<> GesturePlayerControlsState::applyRate(double rate) {
    if (!m_playback)
        co_return;
    auto setting = m_playback->controls().setPlaybackRate(rate);
    co_await setting;
}

void GesturePlayerControlsState::onReportedRate(double rate) {
    if (m_holdBoosting || m_boostRatePending) {
        // A rate above real time is the boost's own; real time at the live
        // edge means the stream caught up.
        if (rate <= 1.01 && m_holdBoosting && atLiveEdge()) {
            // The reported rate becomes the one to restore, so ending the boost here does not
            // start from the older speed.
            m_restoreRate = rate;
            endHoldBoost();
        }
        return;
    }
    // Outside a boost the player's rate is adopted as both the shown and the restore rate. The
    // tolerance ignores tiny differences, such as 1.0005 against 1.0.
    if (std::abs(rate - m_selectedRate) > 0.001)
        setState([&] { m_selectedRate = m_restoreRate = rate; });
}

// ---- Speed.

void GesturePlayerControlsState::setRate(double rate) {
    if (m_disposed)
        return;
    // Kept in step with the selected rate so that the next boost returns to this speed.
    m_restoreRate = rate;
    setState([&] { m_selectedRate = rate; });
    detach(applyRate(rate), kInputTag);
}

void GesturePlayerControlsState::stepSpeed(int direction) {
    if (m_disposed || !m_playback || direction == 0)
        return;
    // The steps come from the profile's playback settings and are normalised on each call, so a
    // changed setting takes effect at the next step.
    const QList<double> cycle =
        normalizeCyclePlaybackSpeeds(m_playback->library().playbackSettings().cyclePlaybackSpeeds());
    setRate(stepPlaybackSpeed(cycle, direction, m_selectedRate));
    armHideTimer();
}

QString GesturePlayerControlsState::rateLabel() const {
    return formatPlaybackRateLabel(m_selectedRate);
}

// ---- Volume.

QCoro::Task<> GesturePlayerControlsState::nudgeVolume(double delta) {
    if (m_disposed || !m_playback)
        co_return;
    QPointer<GesturePlayerControlsState> self(this);
    auto nudging = m_playback->controls().nudgeVolume(delta);
    const double volume = co_await nudging;
    if (self && !m_disposed)
        showVolumeHint(volume > 0 ? percentText(volume) : texts().muted());
}

QCoro::Task<> GesturePlayerControlsState::toggleMute() {
    if (m_disposed || !m_playback)
        co_return;
    QPointer<GesturePlayerControlsState> self(this);
    auto toggling = m_playback->controls().toggleMute();
    co_await toggling;
    // Playback is checked again because it is used once more after the await, to read the volume
    // that the toggle left.
    if (!self || m_disposed || !m_playback)
        co_return;
    const double volume = m_playback->controls().volume();
    showVolumeHint(volume > 0 ? percentText(volume) : texts().muted());
}

double GesturePlayerControlsState::volumeLevel() const {
    return m_playback ? m_playback->controls().volume() : 0;
}

QString GesturePlayerControlsState::volumeLabel() const {
    const double volume = volumeLevel();
    return volume > 0 ? percentText(volume) : texts().muted();
}

// False just for a live item without DVR; with no item shown the chip stays.
bool GesturePlayerControlsState::speedChip() const {
    const std::optional<MediaItem> item = shownItem();
    return !(item && item->kind == MediaKind::live && !isLiveDvr());
}

void GesturePlayerControlsState::setVolumeLevel(double volume) {
    if (m_disposed || !m_playback)
        return;
    detach(m_playback->controls().setVolume(std::clamp(volume, 0.0, 100.0)), kInputTag);
    armHideTimer();
}

void GesturePlayerControlsState::wheel(double deltaY) {
    if (m_disposed || !m_options.desktop || m_locked || deltaY == 0)
        return;
    // The sign alone counts: a negative delta raises the volume by one step, a positive one lowers
    // it, whatever its size.
    startTask(nudgeVolume(deltaY < 0 ? kVolumeStep : -kVolumeStep));
}

// ---- Controller.

bool GesturePlayerControlsState::handleGamepad(GamepadAction action) {
    if (m_disposed || !m_playback)
        return false;
    switch (action) {
    case GamepadAction::up:
        startTask(nudgeVolume(kVolumeStep));
        break;
    case GamepadAction::down:
        startTask(nudgeVolume(-kVolumeStep));
        break;
    case GamepadAction::left:
    case GamepadAction::right:
    case GamepadAction::triggerLeft:
    case GamepadAction::triggerRight: {
        const bool back = action == GamepadAction::left || action == GamepadAction::triggerLeft;
        const bool far = action == GamepadAction::triggerLeft || action == GamepadAction::triggerRight;
        wakeChrome();
        // The triggers jump 60 seconds and left or right kSeekStepSeconds, so the left trigger
        // seeks by -60.
        seekBy(std::chrono::seconds((back ? -1 : 1) * (far ? 60 : kSeekStepSeconds)));
        break;
    }
    case GamepadAction::activate:
        wakeChrome();
        togglePlay();
        break;
    case GamepadAction::back:
    case GamepadAction::view:
        exitCinemaOrLeave();
        break;
    case GamepadAction::secondary:
        startTask(toggleMute());
        break;
    case GamepadAction::tertiary:
        toggleCinemaMode();
        break;
    case GamepadAction::shoulderLeft:
    case GamepadAction::shoulderRight:
        stepSpeed(action == GamepadAction::shoulderLeft ? -1 : 1);
        wakeChrome();
        break;
    case GamepadAction::menu:
        openSettings();
        break;
    }
    return true;
}

} // namespace kivo
