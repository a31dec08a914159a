/*
 * Works out times for timeshift and catch-up playback without keeping state. A timeshift address
 * goes through parseTimeshiftStart, which finds the stamp and hands it to parseTimeshiftStamp; the
 * resulting start can then feed catchupResumeWallClock. Lengths are in milliseconds and wall-clock
 * times in microseconds, so crossing between them takes a factor of 1000.
 */
#include "services/playback/dvr_timeshift_window.h"

#include "core/uri.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace kivo {

using std::chrono::milliseconds;

namespace {

constexpr std::int64_t kHalfHourMs = 1'800'000;
constexpr std::int64_t kThreeHoursMs = 10'800'000;

// Impossible dates and times, such as month 13 or hour 24, give none instead of rolling over.
std::optional<std::int64_t> utcUs(int year, int month, int day, int hour, int minute, int second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

} // namespace

milliseconds continuousTimeshiftDuration(std::int64_t nowUs, std::int64_t startUs) {
    if (startUs >= nowUs)
        return milliseconds(kHalfHourMs);
    const std::int64_t behind = (nowUs - startUs) / 1000;
    return milliseconds(std::clamp<std::int64_t>(behind + kThreeHoursMs, kHalfHourMs, kThreeHoursMs));
}

bool shouldJoinLiveAfterTimeshift(milliseconds behind) {
    return behind <= milliseconds(2000);
}

std::optional<std::int64_t> parseTimeshiftStamp(const QString &text) {
    static const QRegularExpression dashed(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[:\\-](\\d{2})-(\\d{2})$"));
    static const QRegularExpression colons(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}):(\\d{2}):(\\d{2})$"));
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?$"));
    const QString s = Uri::decode(text.trimmed()).trimmed();
    for (const QRegularExpression *pattern : {&dashed, &colons, &iso}) {
        const QRegularExpressionMatch m = pattern->match(s);
        if (!m.hasMatch())
            continue;
        // Only the patterns with a sixth group carry seconds; otherwise they are 0.
        const int second = m.lastCapturedIndex() >= 6 && !m.captured(6).isEmpty() ? m.captured(6).toInt() : 0;
        return utcUs(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                     m.captured(5).toInt(), second);
    }
    // Text after the fourteenth character is ignored: "20240501201500.ts" reads as 20:15:00 on 1
    // May 2024.
    if (s.size() >= 14) {
        const QString digits = s.left(14);
        bool ok = false;
        digits.toLongLong(&ok);
        if (ok && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            return utcUs(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt(),
                         digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt(), digits.mid(12, 2).toInt());
    }
    return std::nullopt;
}

std::optional<std::int64_t> parseTimeshiftStart(const QString &url) {
    const std::optional<Uri> uri = Uri::parse(url.trimmed());
    if (!uri)
        return std::nullopt;
    for (const auto &[name, value] : uri->queryItems())
        if (name == u"start") {
            if (const std::optional<std::int64_t> at = parseTimeshiftStamp(value))
                return at;
            // Only the first "start" item is tried. If it is no stamp, the path below still gets
            // its chance.
            break;
        }
    const QStringList segments = uri->rawPathSegments();
    // In /timeshift/user/password/60/2024-05-01:20-15/7.ts the word is at index 0 and the stamp at
    // index 4.
    for (qsizetype i = 0; i < segments.size(); ++i)
        if (Uri::decode(segments[i]).compare(QLatin1String("timeshift"), Qt::CaseInsensitive) == 0 &&
            i + 4 < segments.size())
            return parseTimeshiftStamp(segments[i + 4]);
    return std::nullopt;
}

std::optional<std::int64_t> catchupResumeWallClock(std::optional<milliseconds> itemDuration,
                                                   std::optional<milliseconds> programmeLength,
                                                   std::optional<std::int64_t> startUs, double progress) {
    if (!startUs)
        return std::nullopt;
    std::optional<milliseconds> length = itemDuration;
    if (programmeLength && *programmeLength >= milliseconds(1))
        length = programmeLength;
    // Written as a negated comparison so that a NaN progress also returns the plain start.
    if (!length || *length < milliseconds(1) || !(progress > 0.02))
        return startUs;
    const double share = progress >= 0.95 ? 0.95 : progress;
    // Half of a one-hour item is 1,800,000 ms, so 1,800,000,000 µs are added to the start.
    return *startUs + std::llround(double(length->count()) * share) * 1000;
}

} // namespace kivo
