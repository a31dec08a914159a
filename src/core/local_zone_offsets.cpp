/*
 * Finds the local zone's offset at whole seconds and keeps the result as stretches of constant
 * offset. The span is sampled hour by hour, and where two samples differ a binary search narrows
 * the change to one second. Lookups inside the span then search the sorted stretches, while times
 * outside it ask the system again.
 */
#include "core/local_zone_offsets.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr std::int64_t kZoneUsPerSecond = 1'000'000;
constexpr std::int64_t kZoneUsPerHour = 3600 * kZoneUsPerSecond;

// The offset the system gives at a whole second.
std::int64_t systemOffsetUs(std::int64_t us) {
    // Reads the instant as local fields, then takes those same fields as UTC; the gap is the
    // offset. Two hours east, 10:00 UTC reads as 12:00, which gives 7,200,000,000. Fields that
    // form no valid time give 0.
    const DateTime::Fields f = DateTime::fromUsSinceEpoch(us, false).fields();
    const std::optional<DateTime> asUtc = DateTime::fromFields(f, true);
    return asUtc ? asUtc->usSinceEpoch() - us : 0;
}

} // namespace

LocalZoneOffsets LocalZoneOffsets::over(const DateTime &from, const DateTime &to) {
    LocalZoneOffsets out;
    // Whole seconds, so that each offset is read where the system reads it.
    const std::int64_t first = floorDiv(from.usSinceEpoch(), kZoneUsPerSecond) * kZoneUsPerSecond;
    const std::int64_t last = to.usSinceEpoch();
    // The default object returned here covers nothing, because its end (-1) lies before its start
    // (0).
    if (last < first)
        return out;
    out.m_fromUs = first;
    out.m_toUs = last;
    std::int64_t at = first;
    std::int64_t offset = systemOffsetUs(at);
    out.m_stretches.push_back({first, offset});
    while (at < last) {
        const std::int64_t next =
            std::min(at + kZoneUsPerHour, floorDiv(last, kZoneUsPerSecond) * kZoneUsPerSecond);
        // When `last` has a fraction, `at` stops on its whole second and stays below `last`;
        // without this break the loop would never end.
        if (next <= at)
            break;
        const std::int64_t nextOffset = systemOffsetUs(next);
        if (nextOffset != offset) {
            // The first second with the new offset.
            std::int64_t lo = at;
            std::int64_t hi = next;
            // `lo` keeps the old offset and `hi` a different one. A gap of 3 s puts `mid` 1 s
            // above `lo`, so each pass shrinks the gap.
            while (hi - lo > kZoneUsPerSecond) {
                const std::int64_t mid = lo + floorDiv((hi - lo) / 2, kZoneUsPerSecond) * kZoneUsPerSecond;
                if (systemOffsetUs(mid) == offset)
                    lo = mid;
                else
                    hi = mid;
            }
            out.m_stretches.push_back({hi, nextOffset});
            offset = nextOffset;
        }
        at = next;
    }
    return out;
}

bool LocalZoneOffsets::covers(const DateTime &t) const {
    return t.usSinceEpoch() >= m_fromUs && t.usSinceEpoch() <= m_toUs;
}

std::int64_t LocalZoneOffsets::offsetSecondsAt(const DateTime &t) const {
    if (!covers(t)) {
        const std::int64_t second = floorDiv(t.usSinceEpoch(), kZoneUsPerSecond) * kZoneUsPerSecond;
        return systemOffsetUs(second) / kZoneUsPerSecond;
    }
    // Finds the first stretch that starts after `t`; the one before it holds `t`. It exists
    // because a covered time is never earlier than the first stretch.
    const auto after = std::upper_bound(m_stretches.cbegin(), m_stretches.cend(), t.usSinceEpoch(),
                                        [](std::int64_t us, const Stretch &s) { return us < s.fromUs; });
    return std::prev(after)->offsetUs / kZoneUsPerSecond;
}

DateTime::Fields LocalZoneOffsets::localFields(const DateTime &t) const {
    if (!covers(t))
        return t.toLocal().fields();
    return DateTime::fromUsSinceEpoch(t.usSinceEpoch() + offsetSecondsAt(t) * kZoneUsPerSecond, true)
        .fields();
}

std::vector<DateTime> LocalZoneOffsets::changes() const {
    std::vector<DateTime> out;
    // Starts at 1 because the first stretch marks the start of the span, not a change.
    for (std::size_t i = 1; i < m_stretches.size(); ++i)
        out.push_back(DateTime::fromUsSinceEpoch(m_stretches[i].fromUs));
    return out;
}

} // namespace kivo
