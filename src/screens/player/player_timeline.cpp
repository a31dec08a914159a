#include "screens/player/player_timeline.h"

#include "l10n/text_lookup.h"
#include "providers/playback_provider.h"
#include "services/playback/playback_rules.h"
#include "widgets/player/live_dvr_playhead.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using std::chrono::milliseconds;

PlayerTimelineValues playerTimelineValues(const PlayerTimelineInput &in, const AppLocalizations &texts) {
    PlayerTimelineValues out;
    out.isLive = in.live;
    if (in.live) {
        // Without a DVR window there is nowhere to seek: the bar stays full at the edge.
        out.progress = in.atLiveEdge ? 1 : 0;
        out.label = texts.liveBadge();
        out.labelLive = in.atLiveEdge && in.playing;
        return out;
    }
    const bool known = in.duration >= milliseconds(1);
    out.seekable = true;
    out.labelTappable = true;
    milliseconds position = in.position;
    if (in.scrubFraction && known)
        position =
            milliseconds(std::llround(double(in.duration.count()) * std::clamp(*in.scrubFraction, 0.0, 1.0)));
    if (in.scrubFraction)
        out.progress = std::clamp(*in.scrubFraction, 0.0, 1.0);
    else if (known)
        out.progress = std::clamp(double(position.count()) / double(in.duration.count()), 0.0, 1.0);
    if (known && in.position < in.bufferedEnd)
        out.buffered = std::clamp(double(in.bufferedEnd.count()) / double(in.duration.count()), 0.0, 1.0);
    out.label = formatVodLeftClock(in.duration, position, in.showVodRemaining);
    out.durationText = formatPlayerClock(in.duration, false);
    return out;
}

PlayerTimeline::PlayerTimeline(PlaybackProvider &playback, Hooks hooks, QObject *parent)
    : QObject(parent), m_playback(&playback), m_hooks(std::move(hooks)) {
    connect(&playback, &PlaybackProvider::changed, this, &PlayerTimeline::refresh);
    refresh();
}

void PlayerTimeline::refresh() {
    if (!m_playback)
        return;
    PlayerTimelineInput in;
    in.position = m_playback->position();
    in.duration = m_playback->duration();
    in.bufferedEnd = m_playback->engineBuffer();
    in.live = m_hooks.live && m_hooks.live();
    in.atLiveEdge = !m_hooks.atLiveEdge || m_hooks.atLiveEdge();
    in.playing = m_playback->playing();
    in.showVodRemaining = m_hooks.showVodRemaining && m_hooks.showVodRemaining();
    in.scrubFraction = m_scrubFraction;
    const AppLocalizations texts = m_hooks.texts ? m_hooks.texts() : appLocalizationsForLanguageCode(u"en");
    PlayerTimelineValues next = playerTimelineValues(in, texts);
    if (next == m_values)
        return;
    m_values = std::move(next);
    emit playheadChanged();
}

void PlayerTimeline::scrubStart() {
    if (!m_values.seekable)
        return;
    if (m_hooks.beginScrub)
        m_hooks.beginScrub();
}

void PlayerTimeline::scrubChanged(double fraction) {
    if (!m_values.seekable || !std::isfinite(fraction))
        return;
    m_scrubFraction = std::clamp(fraction, 0.0, 1.0);
    refresh();
}

void PlayerTimeline::scrubEnd(double fraction) {
    const bool dragging = m_scrubFraction.has_value();
    m_scrubFraction.reset();
    if (m_values.seekable && m_playback && std::isfinite(fraction)) {
        const milliseconds duration = m_playback->duration();
        if (duration >= milliseconds(1) && m_hooks.start) {
            const double f = std::clamp(fraction, 0.0, 1.0);
            m_hooks.start(m_playback->seekTo(milliseconds(std::llround(double(duration.count()) * f))));
        }
    }
    if (dragging || m_values.seekable)
        refresh();
    if (m_hooks.endScrub)
        m_hooks.endScrub();
}

void PlayerTimeline::timeTapped() {
    if (!m_values.labelTappable)
        return;
    if (m_hooks.toggleVodRemaining)
        m_hooks.toggleVodRemaining();
    refresh();
}

} // namespace kivo
