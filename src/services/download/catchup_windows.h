#pragma once

#include "core/date_time.h"
#include "models/media_item.h"

#include <QString>
#include <chrono>
#include <optional>
#include <utility>

namespace kivo {

// Recorded windows of live channels, shared by the live TV, guide, player and
// download code. Catch-up items are of kind catchup and their ids end in
// their start as milliseconds since the epoch: "dvr-<stream>-<start>" from
// live TV, "dvr-dl-<stream>-<pad before s>-<pad after s>-<start>" from
// catch-up downloads.

// The part of a channel's catch-up archive a download takes.
struct DvrDownloadWindow {
    DateTime start;
    // 60 seconds to 4 hours.
    std::chrono::milliseconds duration{0};
    // The window differs from the one asked for.
    bool clamped = false;
};

// Lengths the catch-up recording dialog offers, in minutes; 60 is the default.
inline constexpr int kCatchupRecordDurationsMin[] = {30, 60, 90, 120, 180, 240};
inline constexpr int kDefaultCatchupRecordDurationMin = 60;

// The programme with both pads, kept inside the archive (now minus
// `archiveLength`, the catch-up days times 24 hours) and before now, 60
// seconds to 4 hours long. A window that starts at now keeps its length.
DvrDownloadWindow computeDvrDownloadWindow(const DateTime &programStart, std::chrono::milliseconds programDuration,
                                           std::chrono::milliseconds padBefore, std::chrono::milliseconds padAfter,
                                           std::chrono::milliseconds archiveLength, const DateTime &now);

// The length in minutes and the end time the recording dialog suggests; it
// records from end minus length. The end is floored to five minutes of local
// time and kept inside the archive and before now.
std::pair<int, DateTime> suggestCatchupRecordEndWindow(const DateTime &archiveStart,
                                                       std::optional<int> durationMin,
                                                       std::optional<DateTime> chosenStart, const DateTime &now);

// The offered length nearest to `minutes` (held within 30 and 240); on an
// equal distance the larger.
int snapCatchupRecordDurationMin(int minutes);

// The start of a catch-up item (in local time), from the digits after the
// last dash of an id "dvr-…-<ms>"; none for any other item.
std::optional<DateTime> catchupStartOf(const MediaItem &item);

// "2024-05-01 20:15" in local time.
QString formatCatchupAirDate(const DateTime &time);

// The item's trimmed release date when not empty, else the air date of its
// catch-up start, else none.
std::optional<QString> catchupAirDateLabelOf(const MediaItem &item);

// Where a partly watched catch-up item resumes in wall-clock time: the start
// below 2 % (or without a usable length), at most 95 % of the length
// (the programme's when known, else the item's) after it; none without a start.
std::optional<DateTime> catchupResumeWallClock(std::optional<std::chrono::milliseconds> itemDuration,
                                               std::optional<std::chrono::milliseconds> programDuration,
                                               std::optional<DateTime> start, double progress);

} // namespace kivo
