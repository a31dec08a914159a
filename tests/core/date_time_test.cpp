/*
 * Checks how ISO 8601 text becomes a DateTime and is written back. A value is an instant in
 * microseconds together with a mark for UTC or local time; the mark decides how it is written,
 * while comparison looks at the instant. Tables cover accepted and rejected text, and a manual
 * clock with a fixed time gives exact values for the field, arithmetic and QDateTime conversions.
 */
#include "core/clock.h"
#include "core/date_time.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct IsoCase {
    const char *text;
    // Microseconds since 1970 in UTC. The tables put the digit separator between whole seconds and
    // the microseconds.
    std::int64_t us; // instant
    bool utc;
    const char *written; // toIso of the parsed value
};

} // namespace

TEST(DateTime, ParsesUtcFormsAndWritesMillisecondsAlways) {
    // An offset is taken off to reach UTC: 14:34:56+02:00 and 10:04:56-0230 both give 12:34:56.
    // Fraction digits past the sixth are cut, not rounded, so .7891239 gives 789123. The writer
    // uses three fraction digits and goes to six when microseconds remain below the millisecond.
    const IsoCase cases[] = {
        {"2024-03-01T12:34:56Z", 1709296496'000000, true, "2024-03-01T12:34:56.000Z"},
        {"2024-03-01T12:34:56.789Z", 1709296496'789000, true, "2024-03-01T12:34:56.789Z"},
        {"2024-03-01T12:34:56.789123Z", 1709296496'789123, true, "2024-03-01T12:34:56.789123Z"},
        {"2024-03-01T12:34:56.7891239Z", 1709296496'789123, true, "2024-03-01T12:34:56.789123Z"},
        {"2024-03-01T12:34:56.5z", 1709296496'500000, true, "2024-03-01T12:34:56.500Z"},
        {"2024-03-01 12:34:56,25Z", 1709296496'250000, true, "2024-03-01T12:34:56.250Z"},
        {"20240301T123456Z", 1709296496'000000, true, "2024-03-01T12:34:56.000Z"},
        {"2024-03-01T12:34Z", 1709296440'000000, true, "2024-03-01T12:34:00.000Z"},
        {"2024-03-01T14:34:56+02:00", 1709296496'000000, true, "2024-03-01T12:34:56.000Z"},
        {"2024-03-01T10:04:56-0230", 1709296496'000000, true, "2024-03-01T12:34:56.000Z"},
        {"2024-03-01T13:34:56+01", 1709296496'000000, true, "2024-03-01T12:34:56.000Z"},
        {"  1970-01-01T00:00:00Z ", 0, true, "1970-01-01T00:00:00.000Z"},
        {"1969-12-31T23:59:59.999999Z", -1, true, "1969-12-31T23:59:59.999999Z"},
        {"2000-02-29T00:00:00Z", 951782400'000000, true, "2000-02-29T00:00:00.000Z"},
        {"+012345-01-01T00:00:00Z", 327403382400'000000, true, "+012345-01-01T00:00:00.000Z"},
        {"-000001-01-01T00:00:00Z", -62198755200'000000, true, "-000001-01-01T00:00:00.000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto dt = DateTime::parseIso(QString::fromLatin1(c.text));
        ASSERT_TRUE(dt.has_value());
        EXPECT_EQ(dt->usSinceEpoch(), c.us);
        // Text with an offset is marked UTC as well; the offset itself is not kept, so it cannot
        // be written back.
        EXPECT_EQ(dt->isUtc(), c.utc);
        EXPECT_EQ(dt->toIso(), QString::fromLatin1(c.written));
    }
}

TEST(DateTime, RejectsMalformedAndOutOfRangeText) {
    // Fields are checked against the calendar, so 29 February 2023 fails. Hour 24 is refused too,
    // as are a lone fraction point, a one-digit offset and a half-separated date. The last entry
    // has seven year digits, one more than the signed years accepted above.
    const char *bad[] = {"",
                         "   ",
                         "2024",
                         "2024-03",
                         "2024-3-01",
                         "2024-13-01T00:00:00Z",
                         "2023-02-29T00:00:00Z",
                         "2024-03-01T24:00:00Z",
                         "2024-03-01T12:60:00Z",
                         "2024-03-01T12:34:56.Z",
                         "2024-03-01T12:34:56ZZ",
                         "2024-03-01T12:34:56+2",
                         "2024-03-01T12:34:56+25:00",
                         "2024-03-01X12:34:56",
                         "2024-0301",
                         "not a date",
                         "+9999999-01-01"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DateTime::parseIso(QString::fromLatin1(text)).has_value());
    }
}

TEST(DateTime, LocalTimesHaveNoZoneAndRoundTrip) {
    const char *texts[] = {"2024-07-15T08:09:10.000", "2024-01-02T03:04:05.006007", "1999-12-31T23:59:59.999"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // No zone is set here, so the instant depends on the machine; the text has to come back
        // the same regardless.
        auto dt = DateTime::parseIso(QString::fromLatin1(text));
        ASSERT_TRUE(dt.has_value());
        EXPECT_TRUE(dt->isLocal());
        EXPECT_EQ(dt->toIso(), QString::fromLatin1(text));
        // The same instant written in UTC reads back as the same instant.
        auto utc = DateTime::parseIso(dt->toUtc().toIso());
        ASSERT_TRUE(utc.has_value());
        EXPECT_EQ(*utc, *dt);
        EXPECT_TRUE(utc->isUtc());
    }
    // A date alone is local midnight.
    auto day = DateTime::parseIso(u"2024-07-15");
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->toIso(), QStringLiteral("2024-07-15T00:00:00.000"));
}

TEST(DateTime, FieldsConversionsAndClock) {
    ManualClock clock(1'700'000'000'123'456);
    const DateTime now = DateTime::nowUtc(clock);
    EXPECT_EQ(now.toIso(), QStringLiteral("2023-11-14T22:13:20.123456Z"));
    EXPECT_EQ(now.msSinceEpoch(), 1'700'000'000'123);
    // Microsecond -1 belongs to millisecond -1: the division rounds down, where rounding toward
    // zero would give 0.
    EXPECT_EQ(DateTime::fromUsSinceEpoch(-1).msSinceEpoch(), -1);
    // Equality ignores the UTC or local mark, so the mark needs its own check below.
    EXPECT_EQ(DateTime::nowLocal(clock), now);
    EXPECT_TRUE(DateTime::nowLocal(clock).isLocal());

    const auto f = now.fields();
    EXPECT_EQ(f.year, 2023);
    EXPECT_EQ(f.month, 11);
    EXPECT_EQ(f.day, 14);
    EXPECT_EQ(f.hour, 22);
    EXPECT_EQ(f.microsecond, 123456);
    EXPECT_EQ(DateTime::fromFields(f, true), now);
    // A date that does not exist gives no value; it does not roll over to 1 March.
    EXPECT_FALSE(DateTime::fromFields({2023, 2, 29}, true).has_value());

    EXPECT_LT(now, now.addUs(1));
    EXPECT_EQ(now.addMs(1000).usSinceEpoch(), now.usSinceEpoch() + 1'000'000);
    EXPECT_EQ(now.toQDateTime().toMSecsSinceEpoch(), 1'700'000'000'123);
    EXPECT_EQ(now.toQDateTime().timeSpec(), Qt::UTC);
    // A QDateTime holds milliseconds, so the last 456 microseconds are lost on this trip and the
    // check below compares milliseconds.
    auto back = DateTime::fromQDateTime(now.toLocal().toQDateTime());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->isLocal());
    EXPECT_EQ(back->msSinceEpoch(), now.msSinceEpoch());
    EXPECT_FALSE(DateTime::fromQDateTime(QDateTime()).has_value());
}
