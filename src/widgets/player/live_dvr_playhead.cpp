/*
 * Builds the time texts and the 0..1 bar position for live, DVR and on-demand playheads. The
 * functions keep no state: callers pass in durations, labels and flags and get a finished text or
 * number. The text builders share formatPlayheadDuration(), and the live ones name a delay only
 * from one second on.
 */
#include "widgets/player/live_dvr_playhead.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr PlayheadUs kOneSecond = std::chrono::seconds(1);

QString pad2(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

} // namespace

QString formatPlayheadDuration(PlayheadUs duration) {
    // Negative input counts as 0 and gives "0:00"; 65 s gives "1:05" and 3725 s gives "1:02:05".
    const qint64 total = std::max<qint64>(std::chrono::duration_cast<std::chrono::seconds>(duration).count(), 0);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h == 0)
        return QString::number(m) + u':' + pad2(s);
    return QString::number(h) + u':' + pad2(m) + u':' + pad2(s);
}

QString formatVodLeftClock(PlayheadUs duration, PlayheadUs position, bool showRemaining) {
    if (!showRemaining)
        return formatPlayheadDuration(position);
    // A position past the end is held at zero left, which reads "-0:00".
    return u'-' + formatPlayheadDuration(std::max(duration - position, PlayheadUs{0}));
}

QString formatPlayheadDelay(PlayheadUs delay, const QString &fallback) {
    if (delay >= kOneSecond)
        return u'-' + formatPlayheadDuration(delay);
    return fallback;
}

QString formatLiveDvrScrubLabel(const QString &clock, PlayheadUs delay, const QString &idleHint,
                                const QString &liveLabel, const std::optional<QString> &programmeTitle) {
    if (delay < kOneSecond)
        return programmeTitle ? QStringLiteral("DVR · ") + *programmeTitle : idleHint;
    // The fallback cannot show here, as shorter delays returned above. With 90 s and clock "20:15"
    // the label is "-1:30 (20:15)".
    const QString d = formatPlayheadDelay(delay, liveLabel);
    if (!programmeTitle)
        return d + QStringLiteral(" (") + clock + u')';
    return d + QStringLiteral(" · ") + *programmeTitle + QStringLiteral(" (") + clock + u')';
}

QString formatLiveProgramScrubLabel(bool atLiveEdge, const QString &clock, const QString &liveLabel,
                                    PlayheadUs delay, const QString &programmeTitle) {
    // At the live edge the delay is ignored, so even 5 s behind gives the live label.
    const QString lead = !atLiveEdge && delay >= kOneSecond ? formatPlayheadDelay(delay, liveLabel) : liveLabel;
    return lead + QStringLiteral(" · ") + programmeTitle + QStringLiteral(" · ") + clock;
}

// The first matching case wins, so a preview sits at the end whatever the other fields say. In
// programme scrubbing the live progress goes before the programme fraction, and with neither the
// playhead is at 0; without DVR a missing fraction means 1 instead.
double livePlayheadProgress(const LivePlayheadInput &in) {
    if (in.preview)
        return 1;
    if (in.programmeScrubberInUse)
        return std::clamp(in.liveProgrammeProgress.value_or(in.programmeFraction.value_or(0)), 0.0, 1.0);
    if (!in.dvrAvailable)
        return in.programmeFraction ? std::clamp(*in.programmeFraction, 0.0, 1.0) : 1.0;
    if (in.atLiveEdge)
        return 1;
    return std::clamp(in.dvrProgress, 0.0, 1.0);
}

} // namespace kivo
