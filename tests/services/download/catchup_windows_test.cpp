/*
 * Checks the time arithmetic for recording and resuming catch-up programmes: which span to
 * download, which length and end to suggest, when an item was aired and where to resume it. The
 * functions under test get their times as arguments, so each test fixes its own moment and no
 * clock is involved. Most checks are tables whose rows differ in one condition, with a name or
 * value printed to find the failing row. Times are built and moved by two small helpers.
 */
#include "services/download/catchup_windows.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// A negative amount moves back in time. Hours, minutes and seconds convert to milliseconds without
// loss, so callers can pass any of them.
DateTime shift(const DateTime &t, milliseconds by) {
    return t.addMs(by.count());
}

// The fields must form a valid date, since the result is dereferenced without a check.
DateTime at(int year, int month, int day, int hour, int minute, int second = 0) {
    DateTime::Fields f;
    f.year = year;
    f.month = month;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    return *DateTime::fromFields(f, false);
}

TEST(DvrDownloadWindow, KeepsTheRecordingInsideTheArchiveAndBeforeNow) {
    const DateTime now = at(2024, 5, 10, 20, 0);
    // The fields from programStart to archive are the input, the last three the expected window.
    // Clamped has to be true whenever the window differs from the padded programme.
    struct Case {
        const char *name;
        DateTime programStart;
        milliseconds duration, padBefore, padAfter, archive;
        DateTime start;
        milliseconds length;
        bool clamped;
    };
    // Padding counts toward the length: 60 + 5 + 10 gives 75 minutes. A programme from 72 hours
    // ago starts at the 48-hour edge instead and keeps its 75 minutes. One still running began 35
    // minutes ago with padding, so 35 minutes is all there is. Six hours are cut to four, although
    // the programme ended long ago, and 20 seconds are raised to 60.
    const Case cases[] = {
        {"inside the archive", shift(now, -hours(5)), hours(1), minutes(5), minutes(10), hours(48),
         shift(now, -(hours(5) + minutes(5))), minutes(75), false},
        {"began before the archive", shift(now, -hours(72)), hours(1), minutes(5), minutes(10), hours(48),
         shift(now, -hours(48)), minutes(75), true},
        {"still running", shift(now, -minutes(30)), hours(2), minutes(5), milliseconds(0), hours(48),
         shift(now, -minutes(35)), minutes(35), true},
        {"six hours", shift(now, -hours(10)), hours(6), milliseconds(0), milliseconds(0), hours(48),
         shift(now, -hours(10)), hours(4), true},
        {"twenty seconds", shift(now, -hours(3)), seconds(20), milliseconds(0), milliseconds(0), hours(48),
         shift(now, -hours(3)), seconds(60), true},
        {"still to come", shift(now, hours(2)), hours(1), minutes(5), minutes(10), hours(24), now,
         minutes(75), true},
        {"ended five minutes ago", shift(now, -minutes(65)), hours(1), minutes(5), milliseconds(0), hours(24),
         shift(now, -minutes(70)), minutes(65), false},
    };
    for (const Case &c : cases) {
        const DvrDownloadWindow w =
            computeDvrDownloadWindow(c.programStart, c.duration, c.padBefore, c.padAfter, c.archive, now);
        EXPECT_EQ(w.start, c.start) << c.name;
        EXPECT_EQ(w.duration, c.length) << c.name;
        EXPECT_EQ(w.clamped, c.clamped) << c.name;
    }
}

TEST(CatchupRecordDialog, SnapsLengthsAndSuggestsAnEndOnFiveMinutes) {
    // The nearest step wins and a tie goes up: 45 lies midway between 30 and 60 and gives 60, 150
    // between 120 and 180 gives 180. Values outside the range, even negative ones, end at 30 or
    // 240.
    const std::pair<int, int> snaps[] = {{10, 30},  {30, 30},   {44, 30},   {45, 60},   {75, 90},  {100, 90},
                                         {150, 180}, {200, 180}, {210, 240}, {1000, 240}, {-5, 30}};
    for (const auto &[in, out] : snaps)
        EXPECT_EQ(snapCatchupRecordDurationMin(in), out) << in;

    // The odd minutes and seconds matter: 20:43:27 has to come down to 20:40, never up to a moment
    // that has not been recorded yet.
    const DateTime now = at(2024, 5, 10, 20, 43, 27);
    const DateTime archiveStart = shift(now, -hours(48));
    struct Case {
        const char *name;
        std::optional<int> minutesAsked;
        std::optional<DateTime> chosenStart;
        int length;
        DateTime end;
    };
    // A start at 12:07 plus 30 minutes gives 12:37, floored to 12:35. A start 45 minutes ago turns
    // the 90 asked into 60, the step that 45 snaps to, while one 20 minutes ago leaves 120 as
    // asked. A start whose end would still lie before the archive is dropped in favour of the
    // latest end, 20:40.
    const Case cases[] = {
        {"default", std::nullopt, std::nullopt, 60, at(2024, 5, 10, 20, 40)},
        {"began 45 minutes ago, 90 asked", 90, shift(now, -minutes(45)), 60, at(2024, 5, 10, 20, 40)},
        {"began 20 minutes ago", 120, shift(now, -minutes(20)), 120, at(2024, 5, 10, 20, 40)},
        {"earlier start", 30, at(2024, 5, 10, 12, 7), 30, at(2024, 5, 10, 12, 35)},
        {"before the archive", 60, shift(archiveStart, -hours(5)), 60, at(2024, 5, 10, 20, 40)},
        // Its end lies before archive start plus length: it moves up to that sum.
        {"at the archive start", 240, shift(archiveStart, -minutes(200)), 240,
         shift(archiveStart, minutes(240))},
    };
    for (const Case &c : cases) {
        const auto [length, end] = suggestCatchupRecordEndWindow(archiveStart, c.minutesAsked, c.chosenStart, now);
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(end, c.end) << c.name << " " << end.toLocal().toIso().toStdString();
    }
    // An end floored before archive start plus length moves up to that sum.
    const DateTime nearArchive = shift(archiveStart, minutes(1));
    const auto [length, end] = suggestCatchupRecordEndWindow(archiveStart, 30, nearArchive, now);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(end, shift(archiveStart, minutes(30)));
}

TEST(CatchupItems, StartAirDateAndResumePoint) {
    const DateTime start = at(2024, 5, 1, 20, 15);
    const QString ms = QString::number(start.msSinceEpoch());
    const auto item = [](const QString &id, MediaKind kind) {
        return MediaItem(id, QStringLiteral("News"), QString(), kind, MediaOrigin::iptvXtream);
    };
    struct Case {
        MediaItem item;
        std::optional<DateTime> start;
    };
    // The start is the last part of the id in milliseconds, and it counts only for a catch-up item
    // with the dvr prefix and something between the two. The twenty-digit number does not fit into
    // 64 bits and must give no start, not a wrapped one.
    const Case cases[] = {
        {item(QStringLiteral("dvr-42-") + ms, MediaKind::catchup), start},
        {item(QStringLiteral("dvr-dl-42-300-600-") + ms, MediaKind::catchup), start},
        {item(QStringLiteral("dvr-42-abc"), MediaKind::catchup), std::nullopt},
        {item(QStringLiteral("dvr-42-") + ms, MediaKind::vod), std::nullopt},
        {item(QStringLiteral("dvr-") + ms, MediaKind::catchup), std::nullopt},
        {item(QStringLiteral("live-42-") + ms, MediaKind::catchup), std::nullopt},
        {item(QStringLiteral("dvr-42-99999999999999999999"), MediaKind::catchup), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(catchupStartOf(c.item), c.start) << c.item.id.toStdString();
        if (c.start)
            EXPECT_TRUE(catchupStartOf(c.item)->isLocal());
    }

    EXPECT_EQ(formatCatchupAirDate(start), QStringLiteral("2024-05-01 20:15"));
    // The year is filled up to four digits.
    EXPECT_EQ(formatCatchupAirDate(at(987, 1, 2, 3, 4)), QStringLiteral("0987-01-02 03:04"));
    MediaItem recording = item(QStringLiteral("dvr-42-") + ms, MediaKind::catchup);
    EXPECT_EQ(catchupAirDateLabelOf(recording), QStringLiteral("2024-05-01 20:15"));
    // A blank release date counts as missing, so the start from the id is used. Real text wins
    // over the id and is trimmed.
    recording.releaseDate = QStringLiteral("  ");
    EXPECT_EQ(catchupAirDateLabelOf(recording), QStringLiteral("2024-05-01 20:15"));
    recording.releaseDate = QStringLiteral(" 1 May ");
    EXPECT_EQ(catchupAirDateLabelOf(recording), QStringLiteral("1 May"));
    EXPECT_EQ(catchupAirDateLabelOf(item(QStringLiteral("film"), MediaKind::vod)), std::nullopt);

    struct Resume {
        std::optional<milliseconds> itemLength, programLength;
        std::optional<DateTime> start;
        double progress;
        std::optional<DateTime> at;
    };
    const milliseconds hour = hours(1);
    // Progress is held between 0 and 0.95, so 0.99 and 7.0 both resume at 57 of 60 minutes, and
    // 0.01 counts as the beginning. The programme length goes before the item length unless it is
    // zero: half of two hours is one hour. Without a length playback resumes at the start, and
    // without a start there is no answer.
    const Resume resumes[] = {
        {hour, std::nullopt, start, 0.01, start},
        {hour, std::nullopt, start, 0.5, shift(start, minutes(30))},
        {hour, std::nullopt, start, 0.99, shift(start, minutes(57))},
        {hour, std::nullopt, start, 7.0, shift(start, minutes(57))},
        {hour, std::nullopt, start, -1.0, start},
        {hour, hours(2), start, 0.5, shift(start, hours(1))},
        {hour, milliseconds(0), start, 0.5, shift(start, minutes(30))},
        {std::nullopt, std::nullopt, start, 0.5, start},
        {hour, std::nullopt, std::nullopt, 0.5, std::nullopt},
    };
    for (const Resume &r : resumes)
        EXPECT_EQ(catchupResumeWallClock(r.itemLength, r.programLength, r.start, r.progress), r.at) << r.progress;
}

} // namespace
} // namespace kivo
