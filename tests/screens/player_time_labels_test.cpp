/*
 * Compares the texts PlayerTimeLabels makes for the player's clock, day, delay and scrub position
 * with exact strings. The helper at() turns Berlin wall times into instants, and labels() joins
 * them to a hand-set clock, the English texts and the same zone, so neither the machine's time nor
 * its zone changes a result. The clock is never advanced, so each expected text can be worked out
 * from one "now". The last test swaps in the German table to show which parts of a label are
 * translated.
 */
#include "screens/player/player_time_labels.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "models/epg_program.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Named explicitly so the expected hours hold on any machine. The zone also has the clock changes
// one of the tests needs.
const QTimeZone kBerlin("Europe/Berlin");

// A wall time in Berlin.
DateTime at(int year, int month, int day, int hour, int minute, int second = 0) {
    // The offset is the one valid on that date: 20:31:30 on 5 March is 19:31:30 UTC, while 00:10
    // on 1 April is 22:10 UTC the day before.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), kBerlin);
    return DateTime::fromMsSinceEpoch(local.toMSecsSinceEpoch());
}

EpgProgram programme(const DateTime &start, const DateTime &end) {
    EpgProgram p;
    p.channelId = QStringLiteral("news");
    p.title = QStringLiteral("News");
    p.start = start;
    p.end = end;
    return p;
}

// Today is Tuesday 5 March 2024, now 20:31:30 in Berlin.
class PlayerTimeLabelsTest : public ::testing::Test {
protected:
    // The clock takes microseconds, hence the factor of 1000.
    PlayerTimeLabelsTest() : clock(at(2024, 3, 5, 20, 31, 30).msSinceEpoch() * 1000) {}
    PlayerTimeLabels labels() const { return PlayerTimeLabels(clock, english, kBerlin); }

    ManualClock clock;
    AppLocalizationsEn english;
};

TEST_F(PlayerTimeLabelsTest, ClockDayAndWindowLabels) {
    const PlayerTimeLabels l = labels();
    EXPECT_EQ(l.fmtClock(at(2024, 3, 5, 9, 5)), u"09:05");
    EXPECT_EQ(l.fmtClock(at(2024, 3, 5, 0, 5)), u"00:05");
    // Two days ahead there is no day word, only the date.
    EXPECT_EQ(l.fmtDayLabel(at(2024, 3, 7, 12, 0)), u"Thu 7 Mar");
    EXPECT_EQ(l.fmtDayLabel(at(2024, 3, 5, 0, 0)), u"Today \u00B7 Tue 5 Mar");
    EXPECT_EQ(l.fmtDayLabel(at(2024, 3, 6, 23, 59)), u"Tomorrow \u00B7 Wed 6 Mar");
    EXPECT_EQ(l.fmtDayLabel(at(2024, 3, 4, 0, 1)), u"Yesterday \u00B7 Mon 4 Mar");
    // The second argument replaces now as the day to compare with. Seen from 3 March, the 4th is
    // tomorrow, though by the clock it was yesterday.
    EXPECT_EQ(l.fmtDayLabel(at(2024, 3, 4, 12, 0), at(2024, 3, 3, 12, 0)), u"Tomorrow \u00B7 Mon 4 Mar");
    // Today's times stand alone; another day is put in front, as in the next check.
    EXPECT_EQ(l.fmtClockWithDay(at(2024, 3, 5, 18, 0)), u"18:00");
    EXPECT_EQ(l.fmtClockWithDay(at(2024, 3, 4, 21, 30)), u"Yesterday \u00B7 Mon 4 Mar 21:30");
    EXPECT_EQ(l.fmtProgramWindow(at(2024, 3, 5, 20, 0), at(2024, 3, 5, 21, 0)),
              u"Today \u00B7 Tue 5 Mar \u00B7 20:00\u201321:00");
    EXPECT_EQ(l.fmtProgramWindow(at(2024, 3, 5, 23, 30), at(2024, 3, 6, 1, 0)),
              u"Today \u00B7 Tue 5 Mar 23:30 \u2013 Tomorrow \u00B7 Wed 6 Mar 01:00");
    // Ending exactly at the next midnight is the two-day form.
    EXPECT_EQ(l.fmtProgramWindow(at(2024, 3, 5, 23, 0), at(2024, 3, 6, 0, 0)),
              u"Today \u00B7 Tue 5 Mar 23:00 \u2013 Tomorrow \u00B7 Wed 6 Mar 00:00");
}

TEST_F(PlayerTimeLabelsTest, DayWordsFollowCalendarDatesAcrossDaylightSavingChanges) {
    // Clocks went forward on Sunday 31 March 2024 (a day of 23 hours) and
    // back on Sunday 27 October 2024 (25 hours).
    const PlayerTimeLabels l = labels();
    // Counting elapsed hours would give wrong words here. From 30 March 23:45 to 31 March 23:30
    // only 22 h 45 min pass, yet it is tomorrow; 27 October from 00:00 to 23:59 lasts 24 h 59 min,
    // yet it is one day.
    const struct {
        DateTime t;
        DateTime reference;
        const char16_t *label;
    } cases[] = {
        {at(2024, 3, 31, 23, 30), at(2024, 3, 30, 23, 45), u"Tomorrow \u00B7 Sun 31 Mar"},
        {at(2024, 4, 1, 0, 10), at(2024, 3, 31, 0, 20), u"Tomorrow \u00B7 Mon 1 Apr"},
        {at(2024, 3, 31, 10, 0), at(2024, 4, 1, 10, 0), u"Yesterday \u00B7 Sun 31 Mar"},
        {at(2024, 3, 31, 23, 59), at(2024, 3, 31, 0, 0), u"Today \u00B7 Sun 31 Mar"},
        {at(2024, 10, 27, 23, 59), at(2024, 10, 27, 0, 0), u"Today \u00B7 Sun 27 Oct"},
        {at(2024, 10, 28, 0, 0), at(2024, 10, 27, 0, 30), u"Tomorrow \u00B7 Mon 28 Oct"},
        {at(2024, 10, 26, 23, 30), at(2024, 10, 28, 0, 30), u"Sat 26 Oct"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(l.fmtDayLabel(c.t, c.reference), QString::fromUtf16(c.label)) << l.fmtClock(c.t).toStdString();

    // The clock itself on the short day: 01:59 is followed by 03:00.
    EXPECT_EQ(l.fmtClock(at(2024, 3, 31, 1, 59).addMs(60'000)), u"03:00");
}

TEST_F(PlayerTimeLabelsTest, DelayAndScrubLabels) {
    const PlayerTimeLabels l = labels();
    // Anything below one second counts as live, negative delays included.
    EXPECT_EQ(l.fmtDelay(999ms), u"LIVE");
    EXPECT_EQ(l.fmtDelay(1s), u"-0:01");
    EXPECT_EQ(l.fmtDelay(65s), u"-1:05");
    // 3723 s is 1 h, 2 min and 3 s; minutes are padded to two digits only once there are hours.
    EXPECT_EQ(l.fmtDelay(3723s), u"-1:02:03");
    EXPECT_EQ(l.fmtDelay(-5s), u"LIVE");

    const EpgProgram news = programme(at(2024, 3, 5, 20, 0), at(2024, 3, 5, 21, 0));
    EXPECT_EQ(l.fmtDvrLabel(500ms, nullptr), u"DVR \u00B7 scrub to go back");
    EXPECT_EQ(l.fmtDvrLabel(500ms, &news), u"DVR \u00B7 News");
    EXPECT_EQ(l.fmtDvrLabel(-3s, nullptr), u"DVR \u00B7 scrub to go back");
    // The time in brackets is now less the delay: 20:31:30 minus 90 s is 20:30.
    EXPECT_EQ(l.fmtDvrLabel(90s, nullptr), u"-1:30 (20:30)");
    EXPECT_EQ(l.fmtDvrLabel(90s, &news), u"-1:30 \u00B7 News (20:30)");
    // Far enough back to reach yesterday.
    EXPECT_EQ(l.fmtDvrLabel(21h, nullptr), u"-21:00:00 (Yesterday \u00B7 Mon 4 Mar 23:31)");

    const DateTime now = at(2024, 3, 5, 20, 31, 30);
    EXPECT_EQ(l.fmtProgramScrubLabel(true, std::nullopt, 0ms, news, now, 1.0), u"LIVE \u00B7 News \u00B7 20:31");
    // Without a scrub position the time passed in is shown, with its seconds dropped.
    EXPECT_EQ(l.fmtProgramScrubLabel(false, std::nullopt, 12min, news, at(2024, 3, 5, 20, 19, 30), 1.0),
              u"-12:00 \u00B7 News \u00B7 20:19");
    // A scrub tells the time under it; beyond the live point it stops there.
    EXPECT_EQ(l.fmtProgramScrubLabel(false, 0.25, 12min, news, now, 0.6), u"-12:00 \u00B7 News \u00B7 20:15");
    // Positions are fractions of the programme's hour. 0.9 would be 20:54, but the live point at
    // 0.5 limits it to 20:30; -1.0 is raised to 0, the start.
    EXPECT_EQ(l.fmtProgramScrubLabel(false, 0.9, 12min, news, now, 0.5), u"-12:00 \u00B7 News \u00B7 20:30");
    EXPECT_EQ(l.fmtProgramScrubLabel(false, -1.0, 12min, news, now, 0.5), u"-12:00 \u00B7 News \u00B7 20:00");
    // A programme without length keeps the wall clock.
    const EpgProgram empty = programme(at(2024, 3, 5, 20, 0), at(2024, 3, 5, 20, 0));
    EXPECT_EQ(l.fmtProgramScrubLabel(false, 0.5, 2s, empty, now, 1.0), u"-0:02 \u00B7 News \u00B7 20:31");
}

TEST_F(PlayerTimeLabelsTest, OnlyTheDayPrefixesAndLiveTextsAreTranslated) {
    Texts german;
    german.setLanguageCode(QStringLiteral("de"));
    const AppLocalizations table = german.table();
    // Built by hand because labels() is bound to the English texts.
    const PlayerTimeLabels l(clock, table, kBerlin);
    const QString label = l.fmtDayLabel(at(2024, 3, 5, 12, 0));
    EXPECT_EQ(label, table.todayStamp(QStringLiteral("Tue 5 Mar")));
    // Guards the check above, which would also pass if the German table fell back to English.
    EXPECT_NE(label, u"Today \u00B7 Tue 5 Mar");
    EXPECT_EQ(l.fmtDayLabel(at(2024, 3, 9, 12, 0)), u"Sat 9 Mar");
    EXPECT_EQ(l.fmtDvrLabel(0ms, nullptr), table.dvrScrubHint());
}

} // namespace
