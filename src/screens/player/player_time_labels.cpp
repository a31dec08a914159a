/*
 * Turns instants and delays into short texts for the player. Clock times and calendar dates are
 * all read in the one stored zone, and the injected clock supplies the current time. The small
 * formatters build up the larger ones: clock time and day label make the clock with day, which the
 * DVR and programme scrub labels can append to the delay.
 */
#include "screens/player/player_time_labels.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "models/epg_program.h"
#include "services/playback/playback_rules.h"

#include <QLatin1String>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

constexpr const char *kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool underOneSecond(std::chrono::milliseconds delay) {
    return delay < std::chrono::seconds(1);
}

} // namespace

// An invalid zone is replaced by the system's, so the conversions below need no check of their
// own.
PlayerTimeLabels::PlayerTimeLabels(const Clock &clock, const AppLocalizations &texts, QTimeZone zone)
    : m_clock(&clock), m_texts(&texts), m_zone(zone.isValid() ? std::move(zone) : QTimeZone::systemTimeZone()) {}

QDateTime PlayerTimeLabels::local(const DateTime &t) const {
    return QDateTime::fromMSecsSinceEpoch(t.msSinceEpoch(), m_zone);
}

QDate PlayerTimeLabels::today() const {
    return QDateTime::fromMSecsSinceEpoch(m_clock->nowMs(), m_zone).date();
}

QString PlayerTimeLabels::fmtClock(const DateTime &t) const {
    const QTime time = local(t).time();
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString PlayerTimeLabels::fmtDayLabel(const DateTime &t, std::optional<DateTime> relativeTo) const {
    const QDate date = local(t).date();
    const QDate reference = relativeTo ? local(*relativeTo).date() : today();
    // Qt numbers weekdays from Monday = 1 and months from 1, hence the two offsets: Tuesday 5
    // March reads entries 1 and 2 and gives "Tue 5 Mar".
    const QString base = QLatin1String(kWeekdays[date.dayOfWeek() - 1]) + u' ' + QString::number(date.day()) +
                         u' ' + QLatin1String(kMonths[date.month() - 1]);
    // Calendar dates, so a day of 23 or 25 hours still counts as one.
    switch (reference.daysTo(date)) {
    case 0:
        return m_texts->todayStamp(base);
    case 1:
        return m_texts->tomorrowStamp(base);
    case -1:
        return m_texts->yesterdayStamp(base);
    default:
        return base;
    }
}

QString PlayerTimeLabels::fmtClockWithDay(const DateTime &t) const {
    if (local(t).date() == today())
        return fmtClock(t);
    return fmtDayLabel(t) + u' ' + fmtClock(t);
}

QString PlayerTimeLabels::fmtProgramWindow(const DateTime &start, const DateTime &end) const {
    // A programme from 23:30 to 00:15 crosses midnight and takes the second form, with a day label
    // on each end.
    if (local(start).date() == local(end).date())
        return fmtDayLabel(start) + kDot + fmtClock(start) + u'\u2013' + fmtClock(end);
    return fmtDayLabel(start) + u' ' + fmtClock(start) + QStringLiteral(" \u2013 ") + fmtDayLabel(end) + u' ' +
           fmtClock(end);
}

QString PlayerTimeLabels::fmtDelay(std::chrono::milliseconds delay) const {
    // A delay below zero also counts as live here.
    if (underOneSecond(delay))
        return m_texts->liveBadge();
    return u'-' + formatPlayerClock(delay, false);
}

QString PlayerTimeLabels::fmtDvrLabel(std::chrono::milliseconds delay, const EpgProgram *programme) const {
    if (underOneSecond(delay))
        return programme ? QStringLiteral("DVR") + kDot + programme->title : m_texts->dvrScrubHint();
    // The moment on screen is now minus the delay: 90 seconds behind at 20:00:30 gives 19:59.
    const DateTime at = DateTime::fromMsSinceEpoch(m_clock->nowMs() - delay.count());
    const QString when = QStringLiteral(" (") + fmtClockWithDay(at) + u')';
    if (!programme)
        return fmtDelay(delay) + when;
    return fmtDelay(delay) + kDot + programme->title + when;
}

QString PlayerTimeLabels::fmtProgramScrubLabel(bool atEdge, std::optional<double> scrubFraction,
                                               std::chrono::milliseconds delay, const EpgProgram &programme,
                                               const DateTime &wallClock, double livePoint) const {
    DateTime t = wallClock;
    const std::int64_t lengthMs = programme.end.msSinceEpoch() - programme.start.msSinceEpoch();
    // Without a drag, or with a programme of no length, the wall clock passed in stays.
    if (scrubFraction && lengthMs >= 1) {
        // Non-finite input is replaced before it reaches llround, whose result would be
        // unspecified. The live point caps the drag: in a 60-minute programme with live at 0.5, a
        // scrub at 0.8 lands 30 minutes after the start.
        const double live = std::isfinite(livePoint) ? std::clamp(livePoint, 0.0, 1.0) : 1.0;
        const double fraction = std::isfinite(*scrubFraction) ? std::clamp(*scrubFraction, 0.0, live) : 0.0;
        t = programme.start.addMs(std::llround(double(lengthMs) * fraction));
    }
    const QString tail = kDot + programme.title + kDot + fmtClockWithDay(t);
    if (atEdge || underOneSecond(delay))
        return QStringLiteral("LIVE") + tail;
    return fmtDelay(delay) + tail;
}

} // namespace kivo
