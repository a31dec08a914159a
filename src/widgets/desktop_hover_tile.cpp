/*
 * Turns hover reports and pointer events into state that a view draws; the hold timer and the
 * marquee animation themselves run in the view. In the tile, press() records one pointer that
 * move(), release() and cancel() must then name, and the view hands the end of its timer back
 * through holdElapsed(), so a press ends as a tap, a menu request or nothing. The marquee turns
 * each measurement into a running flag, an overflow and a cycle length.
 */
#include "widgets/desktop_hover_tile.h"

#include "widgets/assign_field.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace kivo {

DesktopHoverTileState::DesktopHoverTileState(QObject *parent) : QObject(parent) {}

DesktopHoverTileState::~DesktopHoverTileState() = default;

void DesktopHoverTileState::setLift(bool value) {
    if (assignField(m_lift, value))
        emit changed();
}

void DesktopHoverTileState::setAnimationsDisabled(bool value) {
    if (assignField(m_animationsDisabled, value))
        emit changed();
}

void DesktopHoverTileState::setHasMenu(bool value) {
    if (assignField(m_hasMenu, value))
        emit changed();
}

void DesktopHoverTileState::hover() {
    // A repeated report must not clear m_lifted, or a grown tile would drop back to scale 1.0.
    if (m_hovered)
        return;
    m_hovered = true;
    m_lifted = false;
    emit changed();
}

void DesktopHoverTileState::unhover() {
    if (!m_hovered)
        return;
    m_hovered = false;
    m_lifted = false;
    emit changed();
}

void DesktopHoverTileState::hoverFrameShown() {
    if (!m_hovered || !m_lift || m_lifted)
        return;
    m_lifted = true;
    emit changed();
}

void DesktopHoverTileState::stopHold() {
    if (!m_holdRunning)
        return;
    m_holdRunning = false;
    emit holdTimerStopped();
    emit changed();
}

void DesktopHoverTileState::press(int buttons, int pointerId, QPointF local, QPointF global) {
    // Compared for equality, not as a mask: left and right together match neither branch.
    if (buttons == Qt::RightButton) {
        emit menuRequested(global);
        return;
    }
    if (buttons != Qt::LeftButton)
        return;
    m_pointer = pointerId;
    m_down = local;
    m_downGlobal = global;
    m_moved = false;
    m_held = false;
    // A new left press takes over from an unfinished one, so the old timer stops before another
    // starts.
    stopHold();
    if (m_hasMenu) {
        m_holdRunning = true;
        emit holdTimerStarted();
        emit changed();
    }
}

void DesktopHoverTileState::move(int pointerId, QPointF local) {
    if (m_pointer < 0 || pointerId != m_pointer)
        return;
    if (QLineF(m_down, local).length() > kMoveSlop) {
        // Stays set until the next press, so returning to the start point does not make a tap.
        m_moved = true;
        stopHold();
    }
}

void DesktopHoverTileState::release(int pointerId) {
    if (m_pointer < 0 || pointerId != m_pointer)
        return;
    stopHold();
    const bool tap = !m_moved && !m_held;
    m_pointer = -1;
    if (tap)
        emit tapped();
}

void DesktopHoverTileState::cancel(int pointerId) {
    if (m_pointer < 0 || pointerId != m_pointer)
        return;
    stopHold();
    m_pointer = -1;
}

void DesktopHoverTileState::holdElapsed() {
    if (!m_holdRunning)
        return;
    // The timer has already fired, so holdTimerStopped() is not emitted here.
    m_holdRunning = false;
    emit changed();
    if (m_pointer < 0 || m_moved)
        return;
    m_held = true;
    emit menuRequested(m_downGlobal);
}

// An overflow of 40 gives 72 / 36 = 2000 ms; 10 gives 1167, raised to 1800; 400 gives 12000, cut
// to 10000.
int HoverMarqueeState::cycleMsFor(double overflow) {
    const auto ms = std::llround((overflow + kRunOut) / kPixelsPerSecond * 1000.0);
    return static_cast<int>(std::clamp<long long>(ms, 1800, 10000));
}

void HoverMarqueeState::configure(bool animationsDisabled, double available, double textWidth) {
    const double overflow = textWidth - available;
    // An unbounded (zero) width has nothing to scroll within.
    if (!animationsDisabled && available > 0 && overflow > 1) {
        const int cycle = cycleMsFor(overflow);
        // Measuring again with the same cycle must not restart a running animation.
        if (m_running && m_cycleMs == cycle)
            return;
        m_running = true;
        m_overflow = overflow;
        m_cycleMs = cycle;
        emit changed();
        emit restartRequested();
        return;
    }
    bool changedAny = m_running;
    m_running = false;
    if (m_overflow != 0) {
        m_overflow = 0;
        changedAny = true;
        emit stopRequested();
    }
    if (changedAny)
        emit changed();
}

// Clears only m_running, which gets the next configure() past its same-cycle return so that it
// asks for a restart.
void HoverMarqueeState::reset() {
    if (!m_running)
        return;
    m_running = false;
    emit changed();
}

} // namespace kivo
