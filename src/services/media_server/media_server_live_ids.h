#pragma once

#include "core/date_time.h"

#include <QString>
#include <optional>

namespace kivo {

// Server item ids of media-server live channels, optionally shifted to a
// start: Plex "live:" + DVR id + ":" + URL-encoded channel key, Jellyfin and
// Emby "live:" + channel id, either followed by "@" + UTC epoch milliseconds.
struct PlexLiveServerItemId {
    QString channel;
    QString dvr;
    std::optional<DateTime> startAt;

    static std::optional<PlexLiveServerItemId> parse(const QString &id);
    QString toString() const;
};

struct JellyfinLiveServerItemId {
    QString channel;
    std::optional<DateTime> startAt;

    static std::optional<JellyfinLiveServerItemId> parse(const QString &id);
    QString toString() const;
};

} // namespace kivo
