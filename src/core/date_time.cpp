/*
 * Converts between an instant, kept as microseconds since the epoch, and calendar fields or ISO
 * text. UTC goes through the integer day arithmetic here; local time goes through QDateTime, which
 * knows the zone rules but holds only milliseconds, so the last three digits are carried
 * separately. parseIso collects fields, has fromFields check their ranges and build the instant,
 * and then takes off the zone offset. toIso writes what fields returns.
 */
#include "core/date_time.h"

#include "core/clock.h"

#include <QDate>
#include <QTime>

namespace kivo {

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kUsPerDay = 86'400 * kUsPerSecond;
// The range JavaScript-style dates cover: 100 000 000 days either side of the epoch.
constexpr std::int64_t kMaxAbsMs = 8'640'000'000'000'000;

// For a positive b the result lies in 0..b-1 even when a is negative: floorMod(-1, 1000) is 999,
// where % would give -1.
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Inverse of daysFromCivil. Days are counted from 1 March of year 0 and years start in March,
// which puts the leap day last; 400 years are one era of 146097 days. For z = 0 the shifted value
// gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 369 + 1600 +
// 1 = 1970.
void civilFromDays(std::int64_t z, int &year, int &month, int &day) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days passed so far out of doe before dividing by 365. The last term matters
    // on the final day of an era only: doe 146096 would otherwise give year 400 instead of 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so it must already be known to lie in 1..12; fieldsInRange
    // tests it before calling.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool fieldsInRange(const DateTime::Fields &f) {
    return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= daysInMonth(f.year, f.month) && f.hour >= 0 &&
           f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59 &&
           f.microsecond >= 0 && f.microsecond <= 999'999 && f.year >= -300'000 && f.year <= 300'000;
}

// Reads exactly `count` digits at `pos`.
bool readDigits(QStringView s, qsizetype &pos, int count, int &out) {
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    // Written only after all digits were read, so a failed read leaves both pos and out as they
    // were.
    pos += count;
    out = v;
    return true;
}

bool isDigitAt(QStringView s, qsizetype pos) {
    return pos < s.size() && s[pos].unicode() >= u'0' && s[pos].unicode() <= u'9';
}

// Takes v >= 0 only; callers write a sign themselves. Digits are gathered from the right and then
// appended in reverse, so 7 with width 3 gives "007". Zero still yields one digit, and a number
// wider than `width` is written in full.
void appendPadded(QString &out, std::int64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i)
        out.append(QLatin1Char('0'));
    while (n > 0)
        out.append(QLatin1Char(buf[--n]));
}

} // namespace

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division rounds toward zero, which is one too high when the signs differ and a remainder
    // is left: -1 / 1000 is 0 and becomes -1 here.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as the end of the year that began the March before.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // March is month 0 and February month 11 here; (153 * month + 2) / 5 is then the number of
    // days before the month: 0, 31, 61, 92 and so on.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<DateTime> DateTime::fromFields(const Fields &f, bool utc) {
    if (!fieldsInRange(f))
        return std::nullopt;
    std::int64_t us;
    if (utc) {
        const std::int64_t days = daysFromCivil(f.year, f.month, f.day);
        us = days * kUsPerDay + ((f.hour * 60 + f.minute) * 60 + f.second) * kUsPerSecond + f.microsecond;
    } else {
        const QDateTime local(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second, f.microsecond / 1000),
                              Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        // QTime took only the milliseconds, so the remaining 0..999 microseconds are added back
        // here.
        us = local.toMSecsSinceEpoch() * 1000 + f.microsecond % 1000;
    }
    if (us / 1000 > kMaxAbsMs || us / 1000 < -kMaxAbsMs)
        return std::nullopt;
    return DateTime(us, utc);
}

DateTime DateTime::nowUtc(const Clock &clock) { return DateTime(clock.nowUs(), true); }

DateTime DateTime::nowLocal(const Clock &clock) { return DateTime(clock.nowUs(), false); }

std::optional<DateTime> DateTime::fromQDateTime(const QDateTime &dt) {
    if (!dt.isValid())
        return std::nullopt;
    // The milliseconds count from the UTC epoch whatever the zone of `dt`, so a time with an
    // offset keeps its instant and loses only the offset.
    return DateTime(dt.toMSecsSinceEpoch() * 1000, dt.timeSpec() != Qt::LocalTime);
}

std::int64_t DateTime::msSinceEpoch() const { return floorDiv(m_us, 1000); }

DateTime::Fields DateTime::fields() const {
    Fields f;
    if (m_utc) {
        // Rounding down keeps `rest` within one day before 1970 too: -1 microsecond is day -1 with
        // 86399999999 left, which reads as 1969-12-31 23:59:59.999999.
        const std::int64_t days = floorDiv(m_us, kUsPerDay);
        std::int64_t rest = m_us - days * kUsPerDay;
        civilFromDays(days, f.year, f.month, f.day);
        f.microsecond = static_cast<int>(rest % kUsPerSecond);
        rest /= kUsPerSecond;
        f.second = static_cast<int>(rest % 60);
        f.minute = static_cast<int>(rest / 60 % 60);
        f.hour = static_cast<int>(rest / 3600);
        return f;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch(), Qt::LocalTime);
    const QDate d = local.date();
    const QTime t = local.time();
    f.year = d.year();
    f.month = d.month();
    f.day = d.day();
    f.hour = t.hour();
    f.minute = t.minute();
    f.second = t.second();
    // msSinceEpoch rounds down, so what it drops is always 0..999 to add, also for times before
    // 1970.
    f.microsecond = t.msec() * 1000 + static_cast<int>(floorMod(m_us, 1000));
    return f;
}

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIso() const {
    const Fields f = fields();
    QString out;
    out.reserve(32);
    if (f.year >= 0 && f.year <= 9999) {
        appendPadded(out, f.year, 4);
    } else {
        out.append(f.year < 0 ? QLatin1Char('-') : QLatin1Char('+'));
        appendPadded(out, f.year < 0 ? -std::int64_t(f.year) : f.year, 6);
    }
    out.append(QLatin1Char('-'));
    appendPadded(out, f.month, 2);
    out.append(QLatin1Char('-'));
    appendPadded(out, f.day, 2);
    out.append(QLatin1Char('T'));
    appendPadded(out, f.hour, 2);
    out.append(QLatin1Char(':'));
    appendPadded(out, f.minute, 2);
    out.append(QLatin1Char(':'));
    appendPadded(out, f.second, 2);
    out.append(QLatin1Char('.'));
    appendPadded(out, f.microsecond / 1000, 3);
    if (f.microsecond % 1000 != 0)
        appendPadded(out, f.microsecond % 1000, 3);
    if (m_utc)
        out.append(QLatin1Char('Z'));
    return out;
}

std::optional<DateTime> DateTime::parseIso(QStringView text) {
    const QStringView s = text.trimmed();
    qsizetype pos = 0;
    Fields f;

    // Year: four digits, or a sign and six digits.
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
        const bool negative = s[pos] == u'-';
        ++pos;
        int y;
        if (!readDigits(s, pos, 6, y))
            return std::nullopt;
        f.year = negative ? -y : y;
    } else if (!readDigits(s, pos, 4, f.year)) {
        return std::nullopt;
    }
    // A dash after the year makes the one before the day required as well, so "2024-01-02" and
    // "20240102" pass but "2024-0102" fails.
    const bool extended = pos < s.size() && s[pos] == u'-';
    if (extended)
        ++pos;
    if (!readDigits(s, pos, 2, f.month))
        return std::nullopt;
    if (extended) {
        if (pos >= s.size() || s[pos] != u'-')
            return std::nullopt;
        ++pos;
    }
    if (!readDigits(s, pos, 2, f.day))
        return std::nullopt;

    bool hasZone = false;
    std::int64_t offsetMinutes = 0;
    if (pos < s.size()) {
        const QChar sep = s[pos];
        if (sep != u'T' && sep != u't' && sep != u' ')
            return std::nullopt;
        ++pos;
        if (!readDigits(s, pos, 2, f.hour))
            return std::nullopt;
        // Reads an optional two-digit part. When none follows it succeeds without moving pos,
        // which is how the code below tells whether a part was present; a colon must be followed
        // by digits.
        auto readPart = [&](int &out) {
            if (pos < s.size() && s[pos] == u':') {
                ++pos;
                return readDigits(s, pos, 2, out);
            }
            if (isDigitAt(s, pos))
                return readDigits(s, pos, 2, out);
            return true;
        };
        const qsizetype beforeMinute = pos;
        if (!readPart(f.minute))
            return std::nullopt;
        if (pos != beforeMinute) {
            const qsizetype beforeSecond = pos;
            if (!readPart(f.second))
                return std::nullopt;
            if (pos != beforeSecond && pos < s.size() && (s[pos] == u'.' || s[pos] == u',')) {
                ++pos;
                if (!isDigitAt(s, pos))
                    return std::nullopt;
                int digits = 0;
                int us = 0;
                while (isDigitAt(s, pos)) {
                    // Further digits are passed over without rounding, and missing ones are filled
                    // with zeros below: ".5" becomes 500000 and ".1234567" becomes 123456.
                    if (digits < 6) {
                        us = us * 10 + (s[pos].unicode() - u'0');
                        ++digits;
                    }
                    ++pos;
                }
                for (; digits < 6; ++digits)
                    us *= 10;
                f.microsecond = us;
            }
        }
        if (pos < s.size()) {
            const QChar z = s[pos];
            if (z == u'Z' || z == u'z') {
                ++pos;
                hasZone = true;
            } else if (z == u'+' || z == u'-') {
                ++pos;
                int oh = 0;
                int om = 0;
                if (!readDigits(s, pos, 2, oh))
                    return std::nullopt;
                if (pos < s.size() && s[pos] == u':') {
                    ++pos;
                    if (!readDigits(s, pos, 2, om))
                        return std::nullopt;
                } else if (isDigitAt(s, pos) && !readDigits(s, pos, 2, om)) {
                    return std::nullopt;
                }
                if (oh > 23 || om > 59)
                    return std::nullopt;
                offsetMinutes = (z == u'-' ? -1 : 1) * (oh * 60 + om);
                hasZone = true;
            }
        }
        // Whatever no branch above consumed ends here, such as an unknown zone letter or a
        // fraction directly after the hour.
        if (pos != s.size())
            return std::nullopt;
    }

    // A text without a zone, a bare date included, is read in the local zone, so "2024-01-02"
    // means local midnight.
    auto result = fromFields(f, hasZone);
    if (!result)
        return std::nullopt;
    // The fields were read as if they were UTC. A zone ahead of UTC shows a later clock time, so
    // its offset is subtracted: 12:00+02:00 becomes 10:00Z.
    if (offsetMinutes != 0)
        return DateTime(result->m_us - offsetMinutes * 60 * kUsPerSecond, true);
    return result;
}

} // namespace kivo
