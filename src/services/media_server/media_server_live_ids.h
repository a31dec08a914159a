#pragma once

#include "core/date_time.h"

#include <QString>
#include <optional>

namespace kivo {

// Server item ids of media-server live channels, optionally shifted to a
// start: Plex "live:" + DVR id + ":" + URL-encoded channel key, Jellyfin and
// Emby "live:" + channel id, either followed by "@" + UTC epoch milliseconds.
// A Plex id parses when it begins with "live:" and the rest holds a non-empty
// DVR key, ":" and a non-empty channel; a last "@" after the first character
// followed by digits gives the start, any other "@" belongs to the channel.
struct PlexLiveServerItemId {
    QString channel;
    QString dvr;
    std::optional<DateTime> startAt;

    static std::optional<PlexLiveServerItemId> parse(const QString &id);
    QString toString() const;
};

// Plex free live TV channels: "fast:" + the component-encoded channel id.
struct PlexFastServerItemId {
    static QString build(const QString &channelId);
    // The decoded, trimmed channel id; nothing without the prefix or when empty.
    static std::optional<QString> parse(const QString &id);
    // Trimmed; a compound id of two runs of 24 hex digits joined by "-" gives
    // its second run in lower case. Blank gives nothing.
    static std::optional<QString> normalizeChannelId(const QString &text);
};

// A Jellyfin or Emby id parses when it begins with "live:" and the trimmed
// rest is not empty. A last "@" after the first character splits off the
// start: the trimmed channel before it must not be empty, and the text after
// it gives the start when it is a whole number of milliseconds (none when it
// is not). Without such an "@" the whole rest is the channel.
struct JellyfinLiveServerItemId {
    QString channel;
    std::optional<DateTime> startAt;

    static std::optional<JellyfinLiveServerItemId> parse(const QString &id);
    QString toString() const;
};

} // namespace kivo
