#pragma once

#include "core/date_time.h"

#include <cstdint>
#include <vector>

namespace kivo {

// The local zone's offsets from UTC over a span of time, asked of the system
// once (at every hour of the span, then to the second around each change of
// the clocks), so that many times inside the span break into local fields
// without asking again. Changes less than an hour apart are not told apart.
// Times outside the span, and every time when the span is empty, are
// converted the usual way.
class LocalZoneOffsets {
public:
    LocalZoneOffsets() = default;
    static LocalZoneOffsets over(const DateTime &from, const DateTime &to);

    bool covers(const DateTime &t) const;
    // Seconds east of UTC in local time at `t`.
    std::int64_t offsetSecondsAt(const DateTime &t) const;
    // The same fields as t.toLocal().fields().
    DateTime::Fields localFields(const DateTime &t) const;
    // The instants inside the span where the offset changes, in order.
    std::vector<DateTime> changes() const;
    bool operator==(const LocalZoneOffsets &) const = default;

private:
    struct Stretch {
        std::int64_t fromUs = 0;
        std::int64_t offsetUs = 0;
        bool operator==(const Stretch &) const = default;
    };
    std::int64_t m_fromUs = 0;
    std::int64_t m_toUs = -1;
    // Sorted by fromUs; the first starts at m_fromUs.
    std::vector<Stretch> m_stretches;
};

} // namespace kivo
