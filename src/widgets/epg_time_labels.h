#pragma once

#include "core/date_time.h"

#include <QString>

namespace kivo {

class AppLocalizations;

// Date and time texts of the guide, in local time. Day words compare the
// local calendar dates, so a 23- or 25-hour day never shifts them.

// Whole calendar days from the local date of `now` to that of `t`.
int epgLocalDayDifference(const DateTime &t, const DateTime &now);
// Whether both times fall on the same local calendar day.
bool epgSameLocalDay(const DateTime &a, const DateTime &b);
// "Mon 5 Jan": fixed English weekday and month abbreviations.
QString epgCalendarBase(const DateTime &t);
// The base with "Today · ", "Tomorrow · " or "Yesterday · " in front when
// the day is next to today; other days the base alone.
QString epgCalendarDate(const DateTime &t, const DateTime &now, const AppLocalizations &texts);
// "Today · Mon 5 Jan · 20:00–21:00"; across midnight
// "Today · Mon 5 Jan 23:30 – Tomorrow · Tue 6 Jan 01:00".
QString epgSheetWindowLabel(const DateTime &start, const DateTime &end, const DateTime &now,
                            const AppLocalizations &texts);
// "20:00–21:00"; across midnight "Mon 5 Jan 23:30 – Tue 6 Jan 01:00".
QString epgListWindowLabel(const DateTime &start, const DateTime &end);

} // namespace kivo
