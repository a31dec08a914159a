#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

// One programme of the guide. Every maker sets all fields.
struct EpgProgram {
    // XMLTV channel id, or the portal's stream id.
    QString channelId;
    QString title;
    DateTime start;
    // Exclusive.
    DateTime end;
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    // The portal's own programme id, for archive playback.
    std::optional<QString> catchupId;
    bool hasArchive = false;

    // "channelId", "title", "start" and "end" (ISO-8601 in UTC), then
    // "description", "imageUrl", "catchupId" when set, and "hasArchive".
    Json toJson() const;

    std::chrono::microseconds duration() const;
    // start <= t < end.
    bool isAiringAt(const DateTime &t) const;
    // Elapsed whole milliseconds over the length in whole milliseconds,
    // clamped to 0..1; 0 when not airing or the programme has no length.
    double progressAt(const DateTime &t) const;
    // "HH:MM–HH:MM" in local time.
    QString timeWindow() const;

    // `t` in local time as "HH:MM".
    static QString clockOf(const DateTime &t);
    // channel item id, "|", start in UTC milliseconds since the epoch, "|", title.
    static QString reminderKey(const QString &channelItemId, const EpgProgram &program);
};

// A reminder set for one programme on one channel.
struct EpgReminder {
    // The programme's reminderKey.
    QString id;
    // Id of the live channel item.
    QString mediaItemId;
    QString channelTitle;
    QString programTitle;
    // In UTC.
    DateTime start;
    std::optional<QString> epgChannelId;
    std::optional<QString> description;

    // Texts are text or null (empty when absent); "start" must be ISO-8601
    // text and is turned to UTC. Anything else throws DecodeError.
    static EpgReminder fromJson(const Json &json);
    // "epgChannelId" and "description" only when set.
    Json toJson() const;

    static EpgReminder fromProgram(const QString &channelTitle, const QString &channelItemId,
                                   const EpgProgram &program);
    // Stable across runs, never negative: FNV-1a of the id, lowest 31 bits.
    std::int32_t notificationId() const;
};

} // namespace kivo
