/*
 * Reads and writes the skippable segments of a title as JSON and answers which of them covers a
 * playback position. A bundle's fromJson hands each object in its list to the segment reader, so
 * an error there ends the whole read. On playback, activeAt combines the segment type with
 * contains to pick one segment. Nothing here sorts the list or checks it for overlaps; the lookup
 * settles overlaps by type and then by list order.
 */
#include "models/media_segment.h"

#include "core/errors.h"
#include "core/json_read.h"

#include <nlohmann/json.hpp>

namespace kivo {

MediaSegment MediaSegment::fromJson(const Json &json) {
    json::requireObject(json, "segment");
    MediaSegment s;
    const Json *type = json::find(json, "type");
    // The is_string test must come first, because get_ref throws the library's own error on
    // another kind. A missing, non-text or unknown type thus ends in the one DecodeError below.
    const std::optional<MediaSegmentType> parsed =
        type && type->is_string() ? kMediaSegmentTypeNames.fromName(type->get_ref<const std::string &>())
                                  : std::nullopt;
    if (!parsed)
        throw DecodeError(QStringLiteral("Unknown segment type: %1")
                              .arg(type ? json::textForm(*type) : QStringLiteral("null")));
    s.type = *parsed;
    if (const Json *v = json::find(json, "startMs"))
        s.start = std::chrono::milliseconds(json::readInt(*v, "startMs", 0));
    // Null is filtered out here because the optional from readOptInt is dereferenced without a
    // check.
    if (const Json *v = json::find(json, "endMs"); v && !v->is_null())
        s.end = std::chrono::milliseconds(*json::readOptInt(*v, "endMs"));
    const Json *source = json::find(json, "source");
    s.source = source ? json::readOptText(*source, "source").value_or(QStringLiteral("unknown"))
                      : QStringLiteral("unknown");
    if (const Json *v = json::find(json, "confidence"))
        s.confidence = json::readOptReal(*v, "confidence");
    return s;
}

Json MediaSegment::toJson() const {
    Json j = Json::object();
    j["type"] = kMediaSegmentTypeNames.stdName(type);
    j["startMs"] = static_cast<std::int64_t>(start.count());
    j["endMs"] = end ? Json(static_cast<std::int64_t>(end->count())) : Json();
    j["source"] = json::text(source);
    j["confidence"] = json::optReal(confidence);
    return j;
}

// Compares in microseconds without rounding: for 1000 to 5000 ms, 999999 us is outside, 1000000 us
// inside and 5000000 us outside.
bool MediaSegment::contains(std::chrono::microseconds position) const {
    if (position < start)
        return false;
    return !end || position < *end;
}

MediaSegmentBundle MediaSegmentBundle::fromJson(const Json &json) {
    json::requireObject(json, "segment bundle");
    MediaSegmentBundle b;
    const Json *key = json::find(json, "key");
    // A missing key is passed on as null, so readText handles both cases alike.
    b.key = json::readText(key ? *key : Json(), "key");
    if (const Json *v = json::find(json, "segments"); v && !v->is_null()) {
        if (!v->is_array())
            json::throwWrongKind("segments", "an array", *v);
        for (const Json &element : *v) {
            if (element.is_object())
                b.segments.append(MediaSegment::fromJson(element));
        }
    }
    if (const Json *v = json::find(json, "fetchedAt"))
        b.fetchedAt = json::readOptDateLenient(*v, "fetchedAt");
    return b;
}

Json MediaSegmentBundle::toJson() const {
    Json j = Json::object();
    j["key"] = json::text(key);
    Json list = Json::array();
    for (const MediaSegment &s : segments)
        list.push_back(s.toJson());
    j["segments"] = std::move(list);
    j["fetchedAt"] = json::optDate(fetchedAt);
    return j;
}

std::optional<MediaSegment> MediaSegmentBundle::activeAt(std::chrono::microseconds position) const {
    // Types form the outer loop so that type outranks list order. If credits covering 0 to 100 s
    // are listed before an intro covering 50 to 60 s, position 55 s still gives the intro.
    for (MediaSegmentType type : kMediaSegmentTypeNames.values()) {
        for (const MediaSegment &s : segments) {
            if (s.type == type && s.contains(position))
                return s;
        }
    }
    return std::nullopt;
}

} // namespace kivo
