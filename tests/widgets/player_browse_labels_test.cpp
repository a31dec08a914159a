/*
 * Tests the wording and the list arithmetic behind the live browse panel, with no window or
 * playback session. The label tests set a manual clock, build `LiveBrowseLabels` for Paris time
 * and compare whole strings, including on the days when the clocks change. The guide tests call
 * the static functions of `LiveBrowseGuide`: how many programmes to ask for, which stretch of the
 * guide to show, and the texts of tiles and headings. Generated programmes carry their index as
 * title, so a window of the guide can be checked as a range of numbers.
 */
#include "widgets/player_browse_labels.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A named zone keeps the results the same whatever zone the machine runs in.
const QTimeZone kParis("Europe/Paris");

// A wall time in Paris.
DateTime at(int year, int month, int day, int hour, int minute) {
    // The offset is looked up for the given date, so 5 March is an hour ahead of UTC and 1 April
    // two hours.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute), kParis);
    return DateTime::fromMsSinceEpoch(local.toMSecsSinceEpoch());
}

// The manual clock is set in microseconds, while `DateTime` counts milliseconds.
std::int64_t us(const DateTime &t) {
    return t.msSinceEpoch() * 1000;
}

EpgProgram programme(const DateTime &start, const DateTime &end,
                     const QString &title = QStringLiteral("News")) {
    EpgProgram p;
    p.channelId = QStringLiteral("news");
    p.title = title;
    p.start = start;
    p.end = end;
    return p;
}

// Half-hour programmes from 00:00 on 5 March 2024, Paris time.
QList<EpgProgram> halfHours(int n) {
    QList<EpgProgram> out;
    const DateTime first = at(2024, 3, 5, 0, 0);
    for (int i = 0; i < n; ++i) {
        // Steps are added to the epoch time. The widening to `qint64` comes before the product,
        // which would pass the range of a 32-bit int from i = 1194 on.
        const DateTime start = DateTime::fromMsSinceEpoch(first.msSinceEpoch() + qint64(i) * 30 * 60000);
        const DateTime end = DateTime::fromMsSinceEpoch(start.msSinceEpoch() + 30 * 60000);
        out.append(programme(start, end, QString::number(i)));
    }
    return out;
}

QStringList titles(const QList<EpgProgram> &list) {
    QStringList out;
    for (const EpgProgram &p : list)
        out.append(p.title);
    return out;
}

// Both ends are included: `numbered(41, 64)` has 24 titles.
QStringList numbered(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QString::number(i));
    return out;
}

class LiveBrowseLabelsTest : public ::testing::Test {
protected:
    // Today is Tuesday 5 March 2024, 20:31 in Paris.
    LiveBrowseLabelsTest() : clock(us(at(2024, 3, 5, 20, 31))) {}
    // Built on each call, so a test that moves the clock asks for labels again afterwards.
    LiveBrowseLabels labels() const { return LiveBrowseLabels(clock, english, kParis); }

    ManualClock clock;
    AppLocalizationsEn english;
};

TEST_F(LiveBrowseLabelsTest, ClocksWindowsAndHeadings) {
    const LiveBrowseLabels l = labels();
    EXPECT_EQ(l.hhmm(at(2024, 3, 5, 9, 5)), u"09:05");
    EXPECT_EQ(l.hhmm(at(2024, 3, 5, 0, 0)), u"00:00");
    EXPECT_EQ(l.programWindow(at(2024, 3, 5, 20, 0), at(2024, 3, 5, 21, 0)), u"20:00\u201321:00");
    // Once the end falls on another date, each side carries its own date and the dash gets spaces
    // around it.
    EXPECT_EQ(l.programWindow(at(2024, 3, 5, 23, 30), at(2024, 3, 6, 1, 0)),
              u"Tue 5 Mar 23:30 \u2013 Wed 6 Mar 01:00");
    // The day word depends on the distance in dates from 5 March. One day either way has a word; 9
    // March is four days ahead and shows its date.
    const struct {
        DateTime start;
        DateTime end;
        const char16_t *label;
    } windows[] = {
        {at(2024, 3, 5, 20, 0), at(2024, 3, 5, 21, 0), u"Today \u00B7 20:00\u201321:00"},
        {at(2024, 3, 4, 20, 0), at(2024, 3, 4, 21, 0), u"Yesterday \u00B7 20:00\u201321:00"},
        {at(2024, 3, 6, 6, 0), at(2024, 3, 6, 7, 0), u"Tomorrow \u00B7 06:00\u201307:00"},
        {at(2024, 3, 9, 6, 0), at(2024, 3, 9, 7, 0), u"Sat 9 Mar \u00B7 06:00\u201307:00"},
        // Across dates: both dates, no day word.
        {at(2024, 3, 5, 23, 30), at(2024, 3, 6, 1, 0), u"Tue 5 Mar 23:30 \u2013 Wed 6 Mar 01:00"},
    };
    for (const auto &w : windows)
        EXPECT_EQ(l.currentWindowLabel(w.start, w.end), QString::fromUtf16(w.label));
    // A heading keeps the date beside the day word, and the times near midnight show that the hour
    // plays no part. 3 March is two days back, so no word is left.
    EXPECT_EQ(l.dayHeading(at(2024, 3, 5, 0, 0)), u"Today \u00B7 Tue 5 Mar");
    EXPECT_EQ(l.dayHeading(at(2024, 3, 6, 23, 59)), u"Tomorrow \u00B7 Wed 6 Mar");
    EXPECT_EQ(l.dayHeading(at(2024, 3, 4, 0, 1)), u"Yesterday \u00B7 Mon 4 Mar");
    EXPECT_EQ(l.dayHeading(at(2024, 3, 3, 12, 0)), u"Sun 3 Mar");
}

// Counting hours would go wrong here. From 00:30 to 23:30 on 27 October is exactly 24 hours, yet
// it is still "Today"; from 00:30 on 31 March to 00:10 on 1 April is 22 hours 40 minutes, yet it
// is "Tomorrow".
TEST_F(LiveBrowseLabelsTest, DayWordsCompareCalendarDatesOnBothChangeDays) {
    // Paris went to summer time on Sunday 31 March 2024 (23 hours) and back
    // on Sunday 27 October 2024 (25 hours).
    const struct {
        DateTime now;
        DateTime t;
        const char16_t *heading;
        const char16_t *window;
    } cases[] = {
        {at(2024, 3, 31, 10, 0), at(2024, 4, 1, 0, 10), u"Tomorrow \u00B7 Mon 1 Apr", u"Tomorrow"},
        {at(2024, 3, 31, 0, 30), at(2024, 4, 1, 0, 10), u"Tomorrow \u00B7 Mon 1 Apr", u"Tomorrow"},
        {at(2024, 3, 31, 23, 30), at(2024, 3, 31, 0, 5), u"Today \u00B7 Sun 31 Mar", u"Today"},
        {at(2024, 4, 1, 10, 0), at(2024, 3, 31, 23, 0), u"Yesterday \u00B7 Sun 31 Mar", u"Yesterday"},
        {at(2024, 3, 30, 23, 45), at(2024, 3, 31, 23, 30), u"Tomorrow \u00B7 Sun 31 Mar", u"Tomorrow"},
        {at(2024, 10, 27, 0, 30), at(2024, 10, 27, 23, 30), u"Today \u00B7 Sun 27 Oct", u"Today"},
        {at(2024, 10, 27, 10, 0), at(2024, 10, 28, 0, 0), u"Tomorrow \u00B7 Mon 28 Oct", u"Tomorrow"},
        {at(2024, 10, 28, 0, 30), at(2024, 10, 27, 0, 0), u"Yesterday \u00B7 Sun 27 Oct", u"Yesterday"},
        {at(2024, 10, 28, 10, 0), at(2024, 10, 26, 23, 30), u"Sat 26 Oct", u"Sat 26 Oct"},
    };
    for (const auto &c : cases) {
        // The clock must move before `labels()` is called, so that the labels are made for this
        // row's time.
        clock.setNowUs(us(c.now));
        const LiveBrowseLabels l = labels();
        // One minute is short enough to keep each window within a single date, even from 23:30;
        // otherwise the label would drop its day word.
        const DateTime end = DateTime::fromMsSinceEpoch(c.t.msSinceEpoch() + 60000);
        EXPECT_EQ(l.dayHeading(c.t), QString::fromUtf16(c.heading)) << l.calendarDate(c.now).toStdString();
        // The times are taken from `programWindow()` itself, so this checks the day word and the
        // way the two are joined.
        EXPECT_EQ(l.currentWindowLabel(c.t, end),
                  QString::fromUtf16(c.window) + QStringLiteral(" \u00B7 ") + l.programWindow(c.t, end))
            << l.calendarDate(c.now).toStdString();
    }
}

TEST(LiveBrowseGuideTest, ProgrammesAskedForBeforeTheOneAiring) {
    // Without catchup the answer is 8, whatever the days. With it, six a day, held between 12 and
    // 48: 1 day gives 6, raised to 12; 3 days give 18; 14 days give 84, cut to 48. An absent
    // number of days gives the minimum.
    const struct {
        bool catchup;
        std::optional<qint64> days;
        int before;
    } cases[] = {
        {false, std::nullopt, 8},
        {false, 7, 8},
        {true, std::nullopt, 12},
        {true, 0, 12},
        {true, 1, 12},
        {true, 3, 18},
        {true, 5, 30},
        {true, 8, 48},
        {true, 14, 48},
        {true, 30, 48},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LiveBrowseGuide::countBefore(c.catchup, c.days), c.before)
            << c.catchup << " " << c.days.value_or(-1);
}

TEST(LiveBrowseGuideTest, TheGuideTabEndsFourAfterTheProgrammeAiringNow) {
    // At most 24 programmes are shown, ending four after the anchor. With 60 airing the end is 64
    // and the start 64 - 23 = 41. With 2 airing the end is 6 and the start stops at 0. With 98
    // airing the end stops at 99, so the start is 76.
    const QList<EpgProgram> guide = halfHours(100);
    // Ten minutes into programme i, clear of both its edges.
    const auto during = [&guide](int i) {
        return DateTime::fromMsSinceEpoch(guide[i].start.msSinceEpoch() + 10 * 60000);
    };
    // A long archive: the last 24 up to four after the airing one, not the oldest.
    EXPECT_EQ(titles(LiveBrowseGuide::visibleWindow(guide, during(60))), numbered(41, 64));
    // This list runs from 12 to 64, so programme 60 sits at index 48. The same answer shows that
    // the window follows the times and not the position in the list.
    EXPECT_EQ(titles(LiveBrowseGuide::visibleWindow(guide.mid(12, 53), during(60))), numbered(41, 64));
    // Few before it: all of them.
    EXPECT_EQ(titles(LiveBrowseGuide::visibleWindow(guide, during(2))), numbered(0, 6));
    // Few after it: the list's end.
    EXPECT_EQ(titles(LiveBrowseGuide::visibleWindow(guide, during(98))), numbered(76, 99));
    // Past the guide's end: the last programme that began anchors it.
    const DateTime later = DateTime::fromMsSinceEpoch(guide.last().end.msSinceEpoch() + 3600000);
    EXPECT_EQ(titles(LiveBrowseGuide::visibleWindow(guide, later)), numbered(76, 99));
    // In a gap between two programmes: the one that began last.
    QList<EpgProgram> gappy = guide.mid(0, 10);
    // Without programme 5, the time asked for lies between 4 and 6. Programme 4 becomes the
    // anchor, and four after it reach 9, so all nine remaining are shown.
    gappy.removeAt(5);
    EXPECT_EQ(titles(LiveBrowseGuide::visibleWindow(gappy, during(5))),
              (QStringList{"0", "1", "2", "3", "4", "6", "7", "8", "9"}));
    EXPECT_TRUE(LiveBrowseGuide::visibleWindow({}, during(5)).isEmpty());
}

TEST(LiveBrowseGuideTest, TileStatesTexts) {
    const AppLocalizationsEn english;
    const EpgProgram p = programme(at(2024, 3, 5, 20, 0), at(2024, 3, 5, 21, 0));
    const DateTime inside = at(2024, 3, 5, 20, 30);
    const DateTime before = at(2024, 3, 5, 18, 0);
    const DateTime after = at(2024, 3, 5, 22, 0);
    using G = LiveBrowseGuide::TileGlyph;
    using T = LiveBrowseGuide::TileTone;
    // The playhead is looked at first: inside the programme it is "Playing", with "Live" added
    // when the present is inside as well. Otherwise the present decides: inside is "Now", past the
    // end is "Catchup", before the start is "Upcoming". The catchup flag changes just the glyph:
    // restart against live while airing, history against none afterwards.
    const struct {
        DateTime now;
        DateTime playhead;
        bool catchup;
        const char *status;
        T tone;
        G glyph;
    } cases[] = {
        {inside, inside, false, "Playing \u00B7 Live", T::playing, G::live},
        {after, inside, true, "Playing", T::playing, G::play},
        {inside, after, true, "Now", T::airing, G::restart},
        {inside, after, false, "Now", T::airing, G::live},
        {after, after, true, "Catchup", T::plain, G::history},
        {after, after, false, "Catchup", T::plain, G::none},
        {before, before, true, "Upcoming", T::plain, G::none},
    };
    for (const auto &c : cases) {
        const auto s = LiveBrowseGuide::tileState(p, c.now, c.playhead, c.catchup, english);
        EXPECT_EQ(s.status, QString::fromUtf8(c.status));
        EXPECT_EQ(s.tone, c.tone) << c.status;
        EXPECT_EQ(s.glyph, c.glyph) << c.status;
    }
}

TEST(LiveBrowseGuideTest, PeerHeadings) {
    const AppLocalizationsEn english;
    // A category that is absent or blank must not leave the heading without an ending, so the
    // general word "Category" stands in.
    const struct {
        PlayerPeerSource source;
        std::optional<QString> category;
        const char *heading;
    } cases[] = {
        {PlayerPeerSource::forYou, std::nullopt, "For you"},
        {PlayerPeerSource::favorites, std::nullopt, "Favorites"},
        {PlayerPeerSource::category, QStringLiteral("News"), "More in News"},
        {PlayerPeerSource::category, std::nullopt, "More in Category"},
        {PlayerPeerSource::category, QStringLiteral("  "), "More in Category"},
    };
    for (const auto &c : cases) {
        PlayerPeerChannels peers;
        peers.source = c.source;
        peers.category = c.category;
        EXPECT_EQ(LiveBrowseGuide::peerHeading(peers, english), QString::fromUtf8(c.heading));
    }
}

} // namespace
