#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// Declaration order is also the priority order of MediaSegmentBundle::activeAt.
enum class MediaSegmentType { intro, recap, credits, preview };
inline constexpr EnumNames<MediaSegmentType, 4> kMediaSegmentTypeNames{"MediaSegmentType",
                                                                      {"intro", "recap", "credits", "preview"}};

// A skippable stretch of a title.
struct MediaSegment {
    MediaSegmentType type = MediaSegmentType::intro;
    std::chrono::milliseconds start{0};
    // None: runs to the end of the title.
    std::optional<std::chrono::milliseconds> end;
    QString source;
    std::optional<double> confidence;

    // "type" must name a value; "startMs" number or null (0); "endMs" absent,
    // null or a number; "source" text or null ("unknown"); "confidence"
    // number or null. Numbers are truncated to whole milliseconds. Anything
    // else throws DecodeError.
    static MediaSegment fromJson(const Json &json);
    // "type", "startMs", "endMs", "source", "confidence", always all five.
    Json toJson() const;
    // Start inclusive, end exclusive.
    bool contains(std::chrono::microseconds position) const;
};

// The segments known for one title and when they were fetched.
struct MediaSegmentBundle {
    QString key;
    std::optional<DateTime> fetchedAt;
    QList<MediaSegment> segments;

    MediaSegmentBundle() = default;
    MediaSegmentBundle(QString key, std::optional<DateTime> fetchedAt, QList<MediaSegment> segments = {})
        : key(std::move(key)), fetchedAt(std::move(fetchedAt)), segments(std::move(segments)) {}

    // "key" must be text; "segments" absent, null or an array whose objects
    // are read strictly (one bad segment fails the bundle; non-objects are
    // skipped); "fetchedAt" absent, null or text (unparsable gives none).
    static MediaSegmentBundle fromJson(const Json &json);
    // "key", "segments", "fetchedAt".
    Json toJson() const;
    // The first segment containing the position of the first type, in type
    // order, that has one.
    std::optional<MediaSegment> activeAt(std::chrono::microseconds position) const;
};

} // namespace kivo
