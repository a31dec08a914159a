/*
 * Checks a table of local UTC offsets, read once for a span of time, against the system's own
 * conversion. over() collects the offsets and the instants at which they change; localFields()
 * then converts times from that table, and falls back to the usual conversion outside the span.
 * The tests set the local zone first, because the table reflects the zone in force when it is
 * built.
 */
#include "core/local_zone_offsets.h"

#include "support/local_zone.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace kivo;
using namespace kivo::test;

namespace {

// The result is dereferenced unchecked, so pass only valid ISO text.
DateTime at(const char *iso) {
    return *DateTime::parseIso(QString::fromLatin1(iso));
}

// Puts the fields in a tuple, which brings the equality that EXPECT_EQ needs.
auto tied(const DateTime::Fields &f) {
    return std::tuple(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond);
}

} // namespace

// Both changes of the clocks in Paris in 2026 fall at 01:00 UTC: to summer
// time on 29 March, back on 25 October.
TEST(LocalZoneOffsets, ConvertAsTheSystemDoesAcrossBothChangeDaysInParis) {
    LocalZone zone("Europe/Paris");
    struct Case {
        const char *from;
        const char *to;
        const char *change;
        std::int64_t before;
        std::int64_t after;
    } cases[] = {
        {"2026-03-27T23:17:31Z", "2026-03-30T00:00:00Z", "2026-03-29T01:00:00Z", 3600, 7200},
        {"2026-10-23T23:17:31Z", "2026-10-26T00:00:00Z", "2026-10-25T01:00:00Z", 7200, 3600},
    };
    for (const Case &c : cases) {
        const LocalZoneOffsets offsets = LocalZoneOffsets::over(at(c.from), at(c.to));
        ASSERT_EQ(offsets.changes(), std::vector<DateTime>{at(c.change)}) << c.change;
        // The change instant already belongs to the new offset: in March, one microsecond before
        // 01:00 UTC gives 3600 and 01:00 itself gives 7200.
        EXPECT_EQ(offsets.offsetSecondsAt(at(c.change).addUs(-1)), c.before) << c.change;
        EXPECT_EQ(offsets.offsetSecondsAt(at(c.change)), c.after) << c.change;
        // The span starts off the hour. Every seven minutes and some seconds
        // over the two days, and either side of the change.
        for (DateTime t = at(c.from); t <= at(c.to); t = t.addUs(7 * 60'000'000 + 13'000'123))
            EXPECT_EQ(tied(offsets.localFields(t)), tied(t.toLocal().fields())) << t.toIso().toStdString();
        for (std::int64_t us : {-1'000'001, -1, 0, 1, 999'999})
            EXPECT_EQ(tied(offsets.localFields(at(c.change).addUs(us))),
                      tied(at(c.change).addUs(us).toLocal().fields()))
                << c.change << " " << us;
    }
}

TEST(LocalZoneOffsets, ASpanWithoutAChangeHasOneOffset) {
    LocalZone zone("Europe/Paris");
    const LocalZoneOffsets offsets =
        LocalZoneOffsets::over(at("2026-01-05T00:00:00Z"), at("2026-01-08T00:00:00Z"));
    EXPECT_TRUE(offsets.changes().empty());
    EXPECT_EQ(offsets.offsetSecondsAt(at("2026-01-06T12:00:00Z")), 3600);
    // 23:30 UTC plus one hour is 00:30 on the 7th, so the day has to move along with the hour.
    EXPECT_EQ(offsets.localFields(at("2026-01-06T23:30:00Z")).day, 7);
}

TEST(LocalZoneOffsets, TimesOutsideTheSpanConvertTheUsualWay) {
    LocalZone zone("Europe/Paris");
    const LocalZoneOffsets offsets =
        LocalZoneOffsets::over(at("2026-01-05T00:00:00Z"), at("2026-01-06T00:00:00Z"));
    for (const char *iso : {"2026-01-04T23:59:59Z", "2026-07-01T12:00:00Z", "1900-01-01T00:00:00Z"}) {
        EXPECT_FALSE(offsets.covers(at(iso))) << iso;
        EXPECT_EQ(tied(offsets.localFields(at(iso))), tied(at(iso).toLocal().fields())) << iso;
    }
    // July lies outside this January span; 7200 shows that the winter offset of 3600 is not
    // stretched over it.
    EXPECT_EQ(offsets.offsetSecondsAt(at("2026-07-01T12:00:00Z")), 7200);
    // No span at all: every time the usual way.
    const LocalZoneOffsets none;
    EXPECT_FALSE(none.covers(at("2026-01-05T12:00:00Z")));
    EXPECT_EQ(tied(none.localFields(at("2026-03-29T01:00:00Z"))),
              tied(at("2026-03-29T01:00:00Z").toLocal().fields()));
}

TEST(LocalZoneOffsets, OffsetsReadUnderAnotherZoneDiffer) {
    const DateTime from = at("2026-03-28T00:00:00Z");
    const DateTime to = at("2026-03-30T00:00:00Z");
    std::optional<LocalZoneOffsets> utc;
    {
        LocalZone zone("UTC");
        utc = LocalZoneOffsets::over(from, to);
        // Built again for the same span under the same zone, the table compares equal.
        EXPECT_EQ(*utc, LocalZoneOffsets::over(from, to));
        EXPECT_EQ(utc->offsetSecondsAt(at("2026-03-29T12:00:00Z")), 0);
    }
    // The UTC zone object ended with the block above, so the table kept in utc is now older than
    // the zone in force.
    LocalZone zone("Europe/Paris");
    // The span is the same, but one table has offset 0 throughout and the other goes from 3600 to
    // 7200, so comparing them reveals the change of zone.
    EXPECT_FALSE(*utc == LocalZoneOffsets::over(from, to));
}
