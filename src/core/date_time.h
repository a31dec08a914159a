#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

namespace kivo {

class Clock;

// A point in time with microsecond precision, held either in UTC or in the
// local zone of this device. The zone only changes how the time is written
// and broken into fields; comparisons look at the instant alone.
//
// Text form (toIso): "YYYY-MM-DDTHH:MM:SS.mmm", then three more digits when
// the microseconds are not zero, then "Z" for UTC (no zone for local time).
// Years outside 0..9999 are written with a sign and six digits.
class DateTime {
public:
    // Calendar fields in the zone the time is held in.
    struct Fields {
        int year = 1970;
        int month = 1; // 1..12
        int day = 1;   // 1..31
        int hour = 0;
        int minute = 0;
        int second = 0;
        int microsecond = 0; // 0..999999
    };

    // The Unix epoch in UTC.
    DateTime() = default;

    static DateTime fromUsSinceEpoch(std::int64_t us, bool utc = true) { return DateTime(us, utc); }
    static DateTime fromMsSinceEpoch(std::int64_t ms, bool utc = true) { return DateTime(ms * 1000, utc); }
    // Builds a time from calendar fields read in UTC or in the local zone;
    // nothing when a field is out of range (month 13, 30 February, hour 24).
    static std::optional<DateTime> fromFields(const Fields &fields, bool utc);
    static DateTime nowUtc(const Clock &clock);
    static DateTime nowLocal(const Clock &clock);
    // An invalid QDateTime gives nothing. Qt::UTC and offset times read as UTC.
    static std::optional<DateTime> fromQDateTime(const QDateTime &dt);

    // ISO-8601 reader. Accepts what toIso writes and the common variants:
    // "YYYY-MM-DD" or "YYYYMMDD", optionally followed by "T", "t" or a blank
    // and "HH", "HH:MM", "HH:MM:SS" (or without colons), a fraction after "."
    // or "," (digits past the sixth are cut off), and a zone "Z", "z", "+HH",
    // "+HHMM" or "+HH:MM" (also "-"). With a zone the result is UTC; without
    // one it is local time. Surrounding blanks are ignored. Anything else,
    // and fields out of range, give nothing.
    static std::optional<DateTime> parseIso(QStringView text);

    QString toIso() const;

    std::int64_t usSinceEpoch() const { return m_us; }
    // Whole milliseconds, rounded toward negative infinity.
    std::int64_t msSinceEpoch() const;
    bool isUtc() const { return m_utc; }
    bool isLocal() const { return !m_utc; }

    DateTime toUtc() const { return DateTime(m_us, true); }
    DateTime toLocal() const { return DateTime(m_us, false); }
    DateTime addUs(std::int64_t us) const { return DateTime(m_us + us, m_utc); }
    DateTime addMs(std::int64_t ms) const { return DateTime(m_us + ms * 1000, m_utc); }

    // Fields in the zone the time is held in.
    Fields fields() const;

    // Millisecond precision, for display and Qt APIs.
    QDateTime toQDateTime() const;

    friend bool operator==(const DateTime &a, const DateTime &b) { return a.m_us == b.m_us; }
    friend std::strong_ordering operator<=>(const DateTime &a, const DateTime &b) { return a.m_us <=> b.m_us; }

private:
    DateTime(std::int64_t us, bool utc) : m_us(us), m_utc(utc) {}

    std::int64_t m_us = 0;
    bool m_utc = true;
};

// Floor division and days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t floorDiv(std::int64_t a, std::int64_t b);
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

} // namespace kivo
