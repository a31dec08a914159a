#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json.h"
#include "models/simkl_records.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// A watch report for SIMKL's history.
struct SimklScrobbleEvent {
    QString title;
    double progress = 0;
    SimklWatchStatus status = SimklWatchStatus::watching;
    std::optional<std::int64_t> year;
    std::optional<QString> simklId;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    bool isShow = false;

    static SimklScrobbleEvent fromJson(const Json &json);
    Json toJson() const;
    // The JSON body of SIMKL's history request.
    Json toHistoryPayload() const;
};

// A SIMKL scrobble waiting to be sent; one per library item.
struct PendingSimklScrobble {
    QString mediaId;
    SimklScrobbleEvent event;
    DateTime queuedAt;

    // A missing or unparsable "queuedAt" reads as the clock's local time.
    static PendingSimklScrobble fromJson(const Json &json, const Clock &clock = Clock::system());
    Json toJson() const;
};

// A Serializd episode log waiting to be sent; one per show, season and episode.
struct PendingSerializdScrobble {
    std::int64_t showId = 0;
    std::int64_t seasonNumber = 0;
    std::int64_t episodeNumber = 0;
    QString title;
    std::optional<std::int64_t> seasonId;
    std::optional<DateTime> queuedAt;

    static PendingSerializdScrobble fromJson(const Json &json);
    Json toJson() const;
    bool sameEpisode(const PendingSerializdScrobble &other) const;
};

// Queues hold at most this many entries; the oldest go first.
inline constexpr std::size_t kPendingScrobbleQueueCap = 200;

// Adds the event for `mediaId` at the end, or replaces the item's entry in its
// place when the event is completed or not behind it. Returns whether the
// queue changed (an empty media id or an older event changes nothing).
bool queuePendingSimklScrobble(std::vector<PendingSimklScrobble> &queue, const QString &mediaId,
                               const SimklScrobbleEvent &event, const DateTime &now);
// Adds the scrobble at the end, or replaces the same episode in its place.
void queuePendingSerializdScrobble(std::vector<PendingSerializdScrobble> &queue,
                                   const PendingSerializdScrobble &scrobble);

// Stored queues: JSON lists, oldest first.
Json pendingSimklScrobblesToJson(const std::vector<PendingSimklScrobble> &queue);
// Any element that is not an object, or does not read, fails the whole list.
std::vector<PendingSimklScrobble> pendingSimklScrobblesFromJson(const Json &json,
                                                                const Clock &clock = Clock::system());
Json pendingSerializdScrobblesToJson(const std::vector<PendingSerializdScrobble> &queue);
// Elements that are not objects are skipped; an object that does not read
// fails the whole list.
std::vector<PendingSerializdScrobble> pendingSerializdScrobblesFromJson(const Json &json);

} // namespace kivo
