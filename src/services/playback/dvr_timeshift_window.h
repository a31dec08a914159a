#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

// Lengths, start times and resume points of timeshift and catch-up clips.
// Wall-clock times are microseconds since the epoch.

// The clip length to ask for from `startUs`: 30 minutes from now on, else
// the time behind plus 3 hours, kept within 30 minutes and 3 hours.
std::chrono::milliseconds continuousTimeshiftDuration(std::int64_t nowUs, std::int64_t startUs);
// A clip that ended at most 2 seconds behind now joins live.
bool shouldJoinLiveAfterTimeshift(std::chrono::milliseconds behind);
// A start stamp (trimmed, percent-decoded, read as UTC): "2024-05-01:20-15",
// "2024-05-01-20-15", "2024-05-01:20:15", "2024-05-01T20:15[:30]",
// "2024-05-01 20:15[:30]" or 14 leading digits "YYYYMMDDHHMMSS".
std::optional<std::int64_t> parseTimeshiftStamp(const QString &text);
// The start of a timeshift address: its "start" query value when that reads
// as a stamp, else the fourth path segment after "timeshift"
// (/timeshift/user/password/minutes/start/stream).
std::optional<std::int64_t> parseTimeshiftStart(const QString &url);
// Where a catch-up item resumes: the start at progress up to 0.02 or without
// a length, 95 % of the length from progress 0.95 on, else progress times
// the length. The programme's length wins over the item's from 1 ms on.
std::optional<std::int64_t> catchupResumeWallClock(std::optional<std::chrono::milliseconds> itemDuration,
                                                   std::optional<std::chrono::milliseconds> programmeLength,
                                                   std::optional<std::int64_t> startUs, double progress);

} // namespace kivo
