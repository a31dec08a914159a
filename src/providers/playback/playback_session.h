#pragma once

#include "core/clock.h"
#include "models/media_item.h"

#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

// The record of the one playback session. Times of day are microseconds
// since the epoch on the session's clock.
struct PlaybackSession {
    // The item of the session; after resolution the playable item.
    std::optional<MediaItem> current;
    // The live channel of the session (also during a catch-up clip of it).
    std::optional<MediaItem> sessionChannel;
    // Wall-clock start of the open catch-up or timeshift clip.
    std::optional<std::int64_t> timeshiftStartUs;
    // The live play address looks like an HLS playlist.
    bool nativeHlsDvr = false;

    // Live quality fallback.
    std::optional<QString> triedFamilyKey;
    QSet<QString> triedLiveVariants;
    bool liveFallbackActive = false;

    std::optional<QString> errorText;
    bool opening = false;
    int openEpoch = 0;
    int chromeEpoch = 0;
    int retuneDepth = 0;
    bool resolving = false;
    bool liveSeekBusy = false;
    bool awaitingInitialPlayback = false;
    // The player offers a lower media-server quality; the user dismissed it.
    bool suggestLowerQuality = false;
    bool lowerQualityDismissed = false;
    // The Plex live session path of the stream that plays, and the item
    // that opened it (its server holds the session).
    std::optional<QString> plexLiveSessionPath;
    std::optional<MediaItem> plexLiveSessionItem;

    std::chrono::milliseconds sessionPosition{0};
    std::chrono::milliseconds sessionDuration{0};
    // The address last handed to the engine.
    std::optional<QString> resolvedPlayUrl;
    // That address is on this device: its external tracks may name local files.
    bool localOrigin = false;
    // The playing state a play or pause asked for, until the engine agrees.
    std::optional<bool> playingOverride;

    bool minimized = false;
    bool expanded = false;
    bool cinemaMode = false;
    bool surfaceClaimed = false;
    int engineRevision = 0;

    // Episode neighbours and end of play.
    std::optional<MediaItem> nextEpisode;
    std::optional<MediaItem> previousEpisode;
    bool advancingEpisode = false;
    std::optional<QString> completedItemId;
    std::optional<std::chrono::milliseconds> longestRuntime;
    std::optional<std::int64_t> lastFalseEndAtMs; // monotonic
    int falseEndCount = 0;
    std::int64_t lastProgressSecond = -1;
    std::optional<std::int64_t> lastServerReportAtMs; // monotonic

    // Seek busy.
    bool seekBusy = false;
    bool seekSawBuffering = false;

    // Software decoding forced after a hardware codec failure.
    bool forceSoftwareDecoding = false;
    bool softwareFallbackInFlight = false;
};

} // namespace kivo
