#pragma once

#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "services/playback/playback_engine.h"

#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// What the preparation of an item gives: the item to make current and the
// address to open.
struct PreparedPlayable {
    MediaItem item;
    QString playUrl;
    // The address is on this device (an offline copy, a local file or a
    // download): its playlists may name local files.
    bool localMedia = false;
};

// The steps of a playback session that other groups of the program own
// (playable addresses and DRM, ads, tracks, live DVR, watch history,
// downloads, casting, system chrome). The session calls
// them at fixed points; every one left unset has the default named beside it.
struct PlaybackSeams {
    // ---- Opening.
    // The item as it plays and its address, given the item and the playable
    // address the session found for it. Default: both unchanged.
    std::function<QCoro::Task<PreparedPlayable>(PreparedPlayable playable)> preparePlayable;
    // The media server's stream address of an item for a stream quality.
    // Default: none (the open fails with the media-server message).
    std::function<QCoro::Task<std::optional<QString>>(MediaItem item, MediaServerStreamQuality quality)>
        resolveServerStreamUrl;
    // The headers sent for an address. Default: the item's headers without
    // the DRM pseudo-header.
    std::function<EngineHeaders(const QString &playUrl, const StringMap &itemHeaders)> headersForPlayUrl;
    // The text the player shows for a failure. Default: the failure's message.
    std::function<QString(std::exception_ptr error)> playerFacingError;
    // A pre-roll decision: true when an ad break started (the content then
    // opens after it). Default: false.
    std::function<QCoro::Task<bool>(int openEpoch, MediaItem item, std::optional<double> resumeFraction,
                                    std::optional<std::chrono::milliseconds> resumeStart)>
        startPreroll;
    // Catalogue tracks, then the language preferences. Default: the
    // session's own choice by the profile's track languages.
    std::function<QCoro::Task<>()> applyCatalogTracks;
    std::function<QCoro::Task<>(bool force)> applyLanguagePreferences;
    // The edition of an item in another audio (or subtitle) language.
    // Default: none.
    std::function<QCoro::Task<std::optional<MediaItem>>(MediaItem item, QString language, bool audio)>
        switchToLanguageEdition;

    // ---- Live DVR and timeshift.
    // Default: nothing (the live edge is where live plays).
    std::function<QCoro::Task<>()> jumpToLive;
    std::function<QCoro::Task<>(std::int64_t wallUs)> seekLiveDvrTo;
    // Opens a catch-up item without an offline copy; false ends the open.
    // Default: the item's own address is opened like any other item.
    std::function<QCoro::Task<bool>(MediaItem item)> openTimeshift;
    // Whether the playhead is at the live edge. Default: true.
    std::function<bool()> isAtLiveEdge;

    // ---- Watch history, episodes and downloads.
    std::function<QCoro::Task<>(MediaItem item, double progress)> recordWatch;
    std::function<QCoro::Task<>(MediaItem item, double progress,
                                std::optional<std::chrono::milliseconds> duration, bool forceScrobble)>
        recordProgress;
    std::function<QCoro::Task<>(MediaItem item, std::chrono::milliseconds duration, bool paused,
                                std::chrono::milliseconds position, bool stopped)>
        reportServerProgress;
    std::function<QCoro::Task<std::optional<MediaItem>>(MediaItem item)> resumeSnapshotFor;
    std::function<QCoro::Task<std::optional<MediaItem>>(MediaItem episode)> nextEpisodeItem;
    std::function<QCoro::Task<std::optional<MediaItem>>(MediaItem episode)> previousEpisodeItem;
    std::function<QCoro::Task<>(MediaItem episode)> seedContinueWatchingNext;
    // Default: the item unchanged.
    std::function<QCoro::Task<MediaItem>(MediaItem item)> mergeRemoteProgress;
    std::function<QCoro::Task<MediaItem>(MediaItem episode)> normalizeEpisodeForPlayback;
    // The local file of a completed download. Default: none.
    std::function<std::optional<QString>(const MediaItem &item)> offlinePlayPathFor;
    // Queues the next episodes of a playing episode. Default: nothing.
    std::function<void(const MediaItem &episode)> enqueueDownloadAhead;
    // The removal after watching of an item's download: cancelled whenever
    // the item opens, scheduled when the player moves on from an item it
    // watched far enough (the item carries that progress). Default: nothing.
    std::function<void(const MediaItem &item)> cancelScheduledRemoveDownload;
    std::function<void(const MediaItem &item)> scheduleRemoveDownloadAfterWatch;

    // ---- Media-server live sessions. Default: nothing.
    // Keeps a Plex live session alive (or ends it, `stopped`) on the
    // server of the item that opened it.
    std::function<void(const MediaItem &item, const QString &sessionPath, bool paused, bool stopped)>
        pingPlexLiveSession;
    // Closes the item's live session on its server.
    std::function<void(const MediaItem &item)> closeMediaServerLiveSession;

    // ---- Casting and the system UI.
    // Default: false.
    std::function<bool()> isCasting;
    // Immersive sticky (true) or edge to edge.
    std::function<void(bool immersive)> applySystemUiMode;
    std::function<void(bool on)> setCinemaFullscreen;
    // The guide and quality variants of the live channel, for the player's panels.
    std::function<void(const MediaItem &channel)> fetchChannelGuide;
};

// Fills every seam left empty with its default.
void installDefaultSeams(PlaybackSeams &seams);

} // namespace kivo
