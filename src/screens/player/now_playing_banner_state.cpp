/*
 * Keeps a snapshot of the banner that refresh() rebuilds from the player's callbacks. While a
 * programme shows, refresh() arms a one-second timer that calls it again, unless one is already
 * pending, so extra calls do not stack timers. The buttons act on the last snapshot, and after
 * dispose() refreshes and presses do nothing.
 */
#include "screens/player/now_playing_banner_state.h"

#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "screens/player/now_playing_banner.h"

#include <algorithm>
#include <utility>

namespace kivo {

NowPlayingBannerState::NowPlayingBannerState(Clock &clock, NowPlayingBannerInput input, QObject *parent)
    : QObject(parent), m_clock(clock), m_input(std::move(input)) {}

void NowPlayingBannerState::refresh() {
    if (m_disposed)
        return;
    View next;
    // A missing callback counts as nothing to show. The texts and clock callbacks have no such
    // fallback and must be set before a programme can show.
    const std::optional<EpgProgram> programme =
        m_input.shown && m_input.shown() && m_input.currentProgram ? m_input.currentProgram() : std::nullopt;
    if (programme) {
        const AppLocalizations t = m_input.texts();
        const DateTime wallClock = DateTime::fromUsSinceEpoch(m_input.wallClockUs ? m_input.wallClockUs()
                                                                                  : m_clock.nowUs());
        const QString key = NowPlayingBanner::key(*programme);
        // Folding comes before the expanded flag is read below. The key outlives a hidden banner,
        // so the same programme comes back still unfolded.
        if (key != m_shownKey) {
            m_shownKey = key;
            m_expanded = false;
        }
        next.shown = true;
        next.badge = NowPlayingBanner::badge(t, m_input.atLiveEdge && m_input.atLiveEdge(),
                                             m_input.dragging && m_input.dragging());
        next.title = programme->title.trimmed();
        next.timeLine = NowPlayingBanner::timeLine(t, m_input.clock, *programme, wallClock);
        next.progress = std::clamp(programme->progressAt(wallClock), 0.0, 1.0);
        next.startOverShown = m_input.onStartOver && m_input.canStartOver && m_input.canStartOver();
        next.startOverLabel = t.startOver();
        next.description = programme->description.value_or(QString()).trimmed();
        next.expanded = m_expanded && !next.description.isEmpty();
    }
    // Minutes left and progress move with the playhead.
    if (next.shown && !m_tick.active())
        m_tick = m_clock.callAfter(kTickMs, this, [this] { refresh(); });
    else if (!next.shown)
        m_tick.cancel();
    if (next == m_view)
        return;
    // Stored before the signal, so that slots read the new values.
    m_view = std::move(next);
    emit changed();
}

void NowPlayingBannerState::dispose() {
    m_disposed = true;
    m_tick.cancel();
}

void NowPlayingBannerState::toggleExpanded() {
    if (m_disposed || m_view.description.isEmpty())
        return;
    m_expanded = !m_expanded;
    refresh();
}

void NowPlayingBannerState::startOver() {
    // Acts only while the last snapshot offered the button.
    if (!m_disposed && m_view.startOverShown && m_input.onStartOver)
        m_input.onStartOver();
}

} // namespace kivo
