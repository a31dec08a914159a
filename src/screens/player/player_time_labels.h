#pragma once

#include "core/date_time.h"

#include <QString>
#include <QTimeZone>
#include <chrono>
#include <optional>

namespace kivo {

class AppLocalizations;
class Clock;
struct EpgProgram;

// How the player tells clock times, days, programme windows and how far a
// live picture lies behind real time. Every time is shown in `zone` (the
// device's by default). Day and month names are English in every language;
// only the today, tomorrow and yesterday prefixes and the live texts come
// from `texts`, which must outlive the labels, as must `clock`.
class PlayerTimeLabels {
public:
    PlayerTimeLabels(const Clock &clock, const AppLocalizations &texts,
                     QTimeZone zone = QTimeZone::systemTimeZone());

    // "HH:MM" on a 24-hour clock.
    QString fmtClock(const DateTime &t) const;
    // "Tue 5 Mar", prefixed for today, tomorrow and yesterday as seen from
    // `relativeTo` (now when unset); days are calendar dates.
    QString fmtDayLabel(const DateTime &t, std::optional<DateTime> relativeTo = std::nullopt) const;
    // The clock time, with the day label in front when it is not today.
    QString fmtClockWithDay(const DateTime &t) const;
    // The day and "HH:MM–HH:MM" within one date, else both days and times.
    QString fmtProgramWindow(const DateTime &start, const DateTime &end) const;
    // "-" and the delay from one whole second on, else the live badge.
    QString fmtDelay(std::chrono::milliseconds delay) const;
    // The scrub label of the live DVR timeline.
    QString fmtDvrLabel(std::chrono::milliseconds delay, const EpgProgram *programme) const;
    // The scrub label of the programme scrubber: the time under the scrub
    // (never beyond the live point) with the programme and the delay.
    QString fmtProgramScrubLabel(bool atEdge, std::optional<double> scrubFraction,
                                 std::chrono::milliseconds delay, const EpgProgram &programme,
                                 const DateTime &wallClock, double livePoint) const;

private:
    QDateTime local(const DateTime &t) const;
    QDate today() const;

    const Clock *m_clock;
    const AppLocalizations *m_texts;
    QTimeZone m_zone;
};

} // namespace kivo
