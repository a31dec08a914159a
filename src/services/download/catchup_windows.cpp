/*
 * Turns wall-clock times and lengths into windows of a channel's archive, and reads the start of a
 * catch-up item back out of its id. The functions share no state; the present moment is passed in
 * as `now` where it matters. One group plans windows, for a download and for the recording dialog.
 * The other labels an item through catchupStartOf and maps playback progress to a resume time.
 * Optional results are empty when there is nothing to work from.
 */
#include "services/download/catchup_windows.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kMinWindow = seconds(60);
constexpr milliseconds kMaxWindow = seconds(14400);
// The largest distance from the epoch a date may have (100 000 000 days).
constexpr std::int64_t kMaxEpochMs = 8'640'000'000'000'000;

milliseconds between(const DateTime &from, const DateTime &to) {
    return milliseconds(to.msSinceEpoch() - from.msSinceEpoch());
}

DateTime plus(const DateTime &t, milliseconds d) {
    return t.addMs(d.count());
}

} // namespace

DvrDownloadWindow computeDvrDownloadWindow(const DateTime &programStart, milliseconds programDuration,
                                           milliseconds padBefore, milliseconds padAfter,
                                           milliseconds archiveLength, const DateTime &now) {
    DvrDownloadWindow w;
    const DateTime archiveStart = plus(now, -archiveLength);
    w.start = plus(programStart, -padBefore);
    if (w.start < archiveStart) {
        w.start = archiveStart;
        w.clamped = true;
    } else if (w.start > now) {
        w.start = now;
        w.clamped = true;
    }
    // The length comes from the request, not from the moved start, so a start pulled forward to
    // the archive's edge moves the end later too.
    w.duration = programDuration + padBefore + padAfter;
    if (w.duration < kMinWindow) {
        w.duration = kMinWindow;
        w.clamped = true;
    }
    // The part after now has not aired yet. A programme that began 20 minutes ago and lasts 60,
    // with pads of 5 and 10, starts 25 minutes back, so its 75 minutes are cut to 25.
    const milliseconds toNow = between(w.start, now);
    if (toNow >= seconds(1) && toNow < w.duration) {
        w.duration = toNow;
        w.clamped = true;
    }
    if (w.duration > kMaxWindow) {
        w.duration = kMaxWindow;
        w.clamped = true;
    }
    if (w.duration < seconds(1)) {
        w.duration = kMinWindow;
        w.clamped = true;
    }
    return w;
}

int snapCatchupRecordDurationMin(int minutes) {
    const int held = std::clamp(minutes, 30, 240);
    int best = kCatchupRecordDurationsMin[0];
    // `<=` lets a later option win a tie, which gives the larger one because the table ascends: 75
    // is 15 away from both 60 and 90 and becomes 90.
    for (int option : kCatchupRecordDurationsMin)
        if (std::abs(option - held) <= std::abs(best - held))
            best = option;
    return best;
}

std::pair<int, DateTime> suggestCatchupRecordEndWindow(const DateTime &archiveStart, std::optional<int> durationMin,
                                                       std::optional<DateTime> chosenStart, const DateTime &now) {
    int length = snapCatchupRecordDurationMin(durationMin.value_or(kDefaultCatchupRecordDurationMin));
    DateTime end = now;
    if (chosenStart) {
        end = plus(*chosenStart, std::chrono::minutes(length));
        if (end > now) {
            // The length is refitted to the time since the chosen start: 120 minutes asked from a
            // start 50 minutes ago become 60. Under 30 minutes, the shortest option, the asked
            // length stays.
            end = now;
            const auto sinceStart = std::chrono::duration_cast<std::chrono::minutes>(between(*chosenStart, now));
            if (sinceStart.count() >= 30)
                length = snapCatchupRecordDurationMin(int(sinceStart.count()));
        } else if (end < archiveStart) {
            end = now;
        }
    }
    const DateTime::Fields f = end.toLocal().fields();
    end = end.addUs(-((std::int64_t(f.minute % 5) * 60 + f.second) * 1'000'000 + f.microsecond));
    // Flooring may leave too little archive before the end for the whole length, so the end is
    // raised to the first one that fits, or to now.
    const DateTime earliestEnd = plus(archiveStart, std::chrono::minutes(length));
    if (end < earliestEnd)
        end = earliestEnd > now ? now : earliestEnd;
    if (end > now)
        end = now;
    return {length, end};
}

std::optional<DateTime> catchupStartOf(const MediaItem &item) {
    if (item.kind != MediaKind::catchup)
        return std::nullopt;
    // The greedy `.+` runs to the last dash, so pads in front of the start are skipped.
    static const QRegularExpression pattern(QStringLiteral("^dvr-.+-(\\d+)$"));
    const QRegularExpressionMatch m = pattern.match(item.id);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    // A digit run too long for 64 bits fails here and gives none.
    const qlonglong ms = m.captured(1).toLongLong(&ok);
    if (!ok || ms > kMaxEpochMs)
        return std::nullopt;
    return DateTime::fromMsSinceEpoch(ms, false);
}

QString formatCatchupAirDate(const DateTime &time) {
    const DateTime::Fields f = time.toLocal().fields();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

std::optional<QString> catchupAirDateLabelOf(const MediaItem &item) {
    if (item.releaseDate) {
        const QString release = item.releaseDate->trimmed();
        if (!release.isEmpty())
            return release;
    }
    if (const std::optional<DateTime> start = catchupStartOf(item))
        return formatCatchupAirDate(*start);
    return std::nullopt;
}

std::optional<DateTime> catchupResumeWallClock(std::optional<milliseconds> itemDuration,
                                               std::optional<milliseconds> programDuration,
                                               std::optional<DateTime> start, double progress) {
    if (!start)
        return std::nullopt;
    const std::optional<milliseconds> length =
        programDuration && *programDuration >= milliseconds(1) ? programDuration : itemDuration;
    const double fraction = std::clamp(progress, 0.0, 1.0);
    if (!length || *length < milliseconds(1) || fraction <= 0.02)
        return start;
    // A 60-minute programme resumes 30 minutes in at progress 0.5 and 57 minutes in at 1.0, which
    // leaves some of it to watch.
    const double at = std::min(fraction, 0.95);
    return start->addUs(std::int64_t(at * double(length->count()) * 1000.0));
}

} // namespace kivo
