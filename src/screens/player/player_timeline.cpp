/*
 * Computes what the playhead bar shows and turns drags and taps on it into seeks. refresh()
 * gathers the session's readings and the hooks' answers into one input, playerTimelineValues()
 * derives the values from it, and a change is signalled only when the result differs. A drag is
 * held as a fraction from scrubChanged() until scrubEnd(), which clears it and asks for at most
 * one seek. The handlers test the values of the last refresh, so these decide which gestures are
 * accepted.
 */
#include "screens/player/player_timeline.h"

#include "l10n/text_lookup.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "screens/player/player_time_labels.h"
#include "services/playback/playback_rules.h"
#include "widgets/player/live_dvr_playhead.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using std::chrono::milliseconds;

namespace {

// The label of a DVR timeline or programme scrubber.
QString dvrScrubLabel(const PlayerTimelineInput &in, const PlayerTimelineDvrInput &d, bool edge) {
    // An empty label makes the caller write its own text.
    if (!d.labels)
        return QString();
    const std::optional<double> &scrub = in.scrubFraction;
    // The plain timeline also serves when no programme is known. Its right end is live, so the
    // delay is the rest of the window: in a 60-minute window a drag to 0.75 is 15 minutes behind.
    // A drag over an empty window keeps a delay of zero.
    if (!d.programScrubber || !d.programme) {
        milliseconds delay{0};
        if (!scrub)
            delay = in.atLiveEdge ? milliseconds(0) : d.delay;
        else if (d.window >= milliseconds(1))
            delay = milliseconds(std::llround(double(d.window.count()) * (1.0 - std::clamp(*scrub, 0.0, 1.0))));
        return d.labels->fmtDvrLabel(delay, d.programme);
    }
    const EpgProgram &p = *d.programme;
    const double livePoint = d.liveFraction.value_or(1.0);
    milliseconds delay = d.delay;
    const std::int64_t lengthMs = p.end.msSinceEpoch() - p.start.msSinceEpoch();
    // The delay follows the drag instead of the session. In a 60-minute programme begun 40 minutes
    // ago, a drag to 0.5 points 30 minutes in, so 10 minutes behind. The length is in milliseconds
    // and the instants in microseconds, hence the factor of 1000.
    if (scrub && lengthMs >= 1) {
        const std::int64_t draggedUs =
            p.start.usSinceEpoch() + std::llround(double(lengthMs) * std::clamp(*scrub, 0.0, livePoint)) * 1000;
        delay = milliseconds(std::max<std::int64_t>(0, (d.nowUs - draggedUs) / 1000));
    }
    return d.labels->fmtProgramScrubLabel(edge, scrub, delay, p, DateTime::fromUsSinceEpoch(d.wallClockUs),
                                          livePoint);
}

} // namespace

// DVR input is handled first and wins over the live flag; plain live comes next, and on demand is
// what remains.
PlayerTimelineValues playerTimelineValues(const PlayerTimelineInput &in, const AppLocalizations &texts) {
    PlayerTimelineValues out;
    out.isLive = in.live || in.dvr.has_value();
    if (in.dvr) {
        const PlayerTimelineDvrInput &d = *in.dvr;
        // A running drag suspends the edge, even when the session sits there, so the bar follows
        // the pointer instead of staying at 1.
        const bool edge = in.atLiveEdge && !in.scrubFraction;
        out.dvr = true;
        out.seekable = true;
        out.programScrubber = d.programScrubber;
        out.atLiveEdge = edge;
        if (d.programScrubber)
            out.progress = in.scrubFraction ? *in.scrubFraction : d.programProgress.value_or(0);
        else if (edge)
            out.progress = 1;
        else
            out.progress = in.scrubFraction ? *in.scrubFraction : d.dvrProgress;
        out.progress = std::clamp(out.progress, 0.0, 1.0);
        out.label = dvrScrubLabel(in, d, edge);
        if (out.label.isEmpty())
            out.label = !d.programScrubber && edge ? texts.dvrScrubHint()
                                                    : formatPlayerClock(in.position, false) + QStringLiteral(" / ") +
                                                          formatPlayerClock(in.duration, false);
        out.labelLive = edge && in.playing;
        out.labelTogglesScrubMode = d.programme != nullptr;
        out.labelTappable = out.labelTogglesScrubMode;
        return out;
    }
    if (in.live) {
        // Without a DVR window there is nowhere to seek: the bar stays full at the edge.
        out.progress = in.atLiveEdge ? 1 : 0;
        out.label = texts.liveBadge();
        out.labelLive = in.atLiveEdge && in.playing;
        return out;
    }
    // A duration of zero is treated as unknown: progress then comes from a drag alone, and the
    // buffer is left unset.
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
    // The session's position counts here, not the dragged one. At 10 of 60 minutes with data up to
    // 15, buffered is 0.25.
    if (known && in.position < in.bufferedEnd)
        out.buffered = std::clamp(double(in.bufferedEnd.count()) / double(in.duration.count()), 0.0, 1.0);
    out.label = formatVodLeftClock(in.duration, position, in.showVodRemaining);
    out.durationText = formatPlayerClock(in.duration, false);
    return out;
}

PlayerTimeline::PlayerTimeline(PlaybackProvider &playback, Hooks hooks, QObject *parent)
    : QObject(parent), m_playback(&playback), m_hooks(std::move(hooks)) {
    connect(&playback, &PlaybackProvider::changed, this, &PlayerTimeline::refresh);
    // The guide lives in the library, the scrub mode in its live settings.
    connect(&playback.library(), &LibraryProvider::changed, this, &PlayerTimeline::refresh);
    connect(&playback.library().liveSettings(), &ProfileLiveSettings::liveScrubModeChanged, this,
            &PlayerTimeline::refresh);
    refresh();
}

void PlayerTimeline::refresh() {
    if (!m_playback)
        return;
    PlayerTimelineInput in;
    in.position = m_playback->position();
    in.duration = m_playback->duration();
    in.bufferedEnd = m_playback->opening().engineBuffer();
    in.live = m_hooks.live && m_hooks.live();
    in.atLiveEdge = !m_hooks.atLiveEdge || m_hooks.atLiveEdge();
    in.playing = m_playback->playing();
    in.showVodRemaining = m_hooks.showVodRemaining && m_hooks.showVodRemaining();
    in.scrubFraction = m_scrubFraction;
    const AppLocalizations texts = m_hooks.texts ? m_hooks.texts() : appLocalizationsForLanguageCode(u"en");
    // The input carries raw pointers to both, and the labels point at the texts, so all three are
    // declared out here to outlive the call that reads them.
    std::optional<EpgProgram> programme;
    std::optional<PlayerTimeLabels> labels;
    if (m_hooks.dvr && m_hooks.dvr()) {
        const PlaybackProvider &p = *m_playback;
        PlayerTimelineDvrInput d;
        programme = p.dvr().currentProgram();
        d.programme = programme ? &*programme : nullptr;
        d.programScrubber = p.dvr().usesProgramScrubber();
        d.dvrProgress = p.dvr().liveDvrProgress();
        d.programProgress = p.dvr().liveProgramProgress();
        d.liveFraction = p.dvr().liveProgramLiveFraction();
        d.delay = p.dvr().liveDelay();
        d.window = p.dvr().liveDvrWindow();
        d.wallClockUs = p.dvr().playbackWallClockUs();
        d.nowUs = p.clock().nowUs();
        labels.emplace(p.clock(), texts);
        d.labels = &*labels;
        in.dvr = d;
    }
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
    // A programme still running cannot be dragged beyond its live point: with live at 0.6, a drag
    // to 0.9 is held at 0.6. Outside that mode the whole bar is open.
    double top = 1.0;
    if (m_values.dvr && m_values.programScrubber && m_playback)
        top = std::clamp(m_playback->dvr().liveProgramLiveFraction().value_or(1.0), 0.0, 1.0);
    m_scrubFraction = std::clamp(fraction, 0.0, top);
    refresh();
}

void PlayerTimeline::scrubEnd(double fraction) {
    const bool dragging = m_scrubFraction.has_value();
    // Cleared before the refresh below, or the bar would stay where the drag left it.
    m_scrubFraction.reset();
    // The DVR seek is given the fraction itself, while on demand the fraction is first turned into
    // a time.
    if (m_values.dvr && m_playback && std::isfinite(fraction)) {
        if (m_hooks.start)
            m_hooks.start(m_playback->dvr().seekLiveScrubProgress(std::clamp(fraction, 0.0, 1.0)));
    } else if (m_values.seekable && m_playback && std::isfinite(fraction)) {
        const milliseconds duration = m_playback->duration();
        if (duration >= milliseconds(1) && m_hooks.start) {
            const double f = std::clamp(fraction, 0.0, 1.0);
            m_hooks.start(
                m_playback->progress().seekTo(milliseconds(std::llround(double(duration.count()) * f))));
        }
    }
    if (dragging || m_values.seekable)
        refresh();
    // Runs on every release, even when no seek followed.
    if (m_hooks.endScrub)
        m_hooks.endScrub();
}

void PlayerTimeline::timeTapped() {
    if (!m_values.labelTappable)
        return;
    if (m_values.labelTogglesScrubMode) {
        if (m_hooks.toggleLiveScrubMode)
            m_hooks.toggleLiveScrubMode();
    } else if (m_hooks.toggleVodRemaining) {
        m_hooks.toggleVodRemaining();
    }
    // No signal for the remaining-time choice is connected here, so its hook is read again at
    // once.
    refresh();
}

void PlayerTimeline::jumpToLive() {
    // Without a DVR timeline, or already at the live edge, nothing happens and the hide timer is
    // not rearmed either.
    if (!m_values.dvr || m_values.atLiveEdge || !m_playback)
        return;
    if (m_hooks.start)
        m_hooks.start(m_playback->dvr().jumpToLive());
    if (m_hooks.armHideTimer)
        m_hooks.armHideTimer();
}

} // namespace kivo
