/*
 * Turns programme times into the guide's date and clock texts. Both window labels first ask
 * whether start and end share a local date: if so, the clocks are joined by a bare en dash after
 * at most one date, otherwise each end carries its own date. Every day comparison goes through one
 * day number per local date, and the caller passes `now` in.
 */
#include "widgets/epg_time_labels.h"

#include "l10n/app_localizations.h"
#include "models/epg_program.h"

#include <array>

namespace kivo {

namespace {

// Drops the time of day before counting, so 23:59 and 00:01 the next day differ by exactly 1.
std::int64_t localDayNumber(const DateTime &t) {
    const DateTime::Fields f = t.toLocal().fields();
    return daysFromCivil(f.year, f.month, f.day);
}

constexpr std::array<const char *, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

int epgLocalDayDifference(const DateTime &t, const DateTime &now) {
    return int(localDayNumber(t) - localDayNumber(now));
}

bool epgSameLocalDay(const DateTime &a, const DateTime &b) { return localDayNumber(a) == localDayNumber(b); }

// Day 0 is a Thursday, hence the + 3. The + 7 and second % 7 keep the index within 0 to 6 before
// 1970, as a C++ remainder takes the dividend's sign: day -4 gives -1, then 6, a Sunday.
QString epgCalendarBase(const DateTime &t) {
    const DateTime::Fields f = t.toLocal().fields();
    // 1970-01-01 was a Thursday (index 3 from Monday).
    const auto weekday = std::size_t(((daysFromCivil(f.year, f.month, f.day) + 3) % 7 + 7) % 7);
    // Months count from 1 and the table from 0.
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(kWeekdays.at(weekday)))
        .arg(f.day)
        .arg(QLatin1String(kMonths.at(std::size_t(f.month - 1))));
}

QString epgCalendarDate(const DateTime &t, const DateTime &now, const AppLocalizations &texts) {
    const QString base = epgCalendarBase(t);
    switch (epgLocalDayDifference(t, now)) {
    case 0:
        return texts.todayStamp(base);
    case 1:
        return texts.tomorrowStamp(base);
    case -1:
        return texts.yesterdayStamp(base);
    default:
        return base;
    }
}

QString epgSheetWindowLabel(const DateTime &start, const DateTime &end, const DateTime &now,
                            const AppLocalizations &texts) {
    // An end at exactly 00:00 belongs to the next date, so 23:00 to midnight takes the long form
    // with two dates.
    if (epgSameLocalDay(start, end))
        return epgCalendarDate(start, now, texts) + QStringLiteral(" · ") + EpgProgram::clockOf(start) +
               QChar(0x2013) + EpgProgram::clockOf(end);
    return epgCalendarDate(start, now, texts) + QLatin1Char(' ') + EpgProgram::clockOf(start) +
           QStringLiteral(" \u2013 ") + epgCalendarDate(end, now, texts) + QLatin1Char(' ') +
           EpgProgram::clockOf(end);
}

QString epgListWindowLabel(const DateTime &start, const DateTime &end) {
    // Without a `now` there are no day words here, and a window within one day shows no date at
    // all.
    if (epgSameLocalDay(start, end))
        return EpgProgram::clockOf(start) + QChar(0x2013) + EpgProgram::clockOf(end);
    return epgCalendarBase(start) + QLatin1Char(' ') + EpgProgram::clockOf(start) + QStringLiteral(" \u2013 ") +
           epgCalendarBase(end) + QLatin1Char(' ') + EpgProgram::clockOf(end);
}

} // namespace kivo
