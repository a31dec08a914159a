/*
 * Supplies fallbacks for seams that a session's creator left unset, so they can be called without
 * testing for an empty std::function. Most are neutral: the input handed back, an empty optional,
 * or nothing done. Those that return a task build it with ready() or nothing(), which complete
 * without waiting on anything. A seam that is already set is kept, so custom behaviour has to be
 * in place before installDefaultSeams() runs.
 */
#include "providers/playback/playback_seams.h"

#include "services/playback/drm_kind.h"
#include "services/playback/playback_headers.h"

namespace kivo {
namespace {

// Wraps a plain value in a finished task, so the lambdas below need not be coroutines themselves.
// The value is taken by copy or move and lives in the coroutine frame, so no reference to a
// caller's local can dangle.
template <typename T> QCoro::Task<T> ready(T value) {
    co_return value;
}
QCoro::Task<> nothing() {
    co_return;
}

} // namespace

// Each seam is tested separately, so a partly filled set is completed and a second call changes
// nothing.
void installDefaultSeams(PlaybackSeams &s) {
    if (!s.preparePlayable)
        s.preparePlayable = [](PreparedPlayable playable) { return ready(std::move(playable)); };
    if (!s.resolveServerStreamUrl)
        s.resolveServerStreamUrl = [](MediaItem, MediaServerStreamQuality) {
            return ready(std::optional<QString>());
        };
    if (!s.headersForPlayUrl)
        s.headersForPlayUrl = [](const QString &url, const StringMap &headers) {
            return kivo::headersForPlayUrl(url, headers);
        };
    if (!s.playerFacingError)
        s.playerFacingError = [](std::exception_ptr error) { return surfacePlayerError(error); };
    // False means no ad break started, so the content opens straight away.
    if (!s.startPreroll)
        s.startPreroll = [](int, MediaItem, std::optional<double>, std::optional<std::chrono::milliseconds>) {
            return ready(false);
        };
    if (!s.switchToLanguageEdition)
        s.switchToLanguageEdition = [](MediaItem, QString, bool) {
            return ready(std::optional<MediaItem>());
        };
    // PlaybackProvider binds this seam, seekLiveDvrTo, isAtLiveEdge and startPreroll to its own
    // parts beforehand, so these fallbacks serve other users of the struct.
    if (!s.jumpToLive)
        s.jumpToLive = [] { return nothing(); };
    if (!s.seekLiveDvrTo)
        s.seekLiveDvrTo = [](std::int64_t) { return nothing(); };
    if (!s.isAtLiveEdge)
        s.isAtLiveEdge = [] { return true; };
    if (!s.recordWatch)
        s.recordWatch = [](MediaItem, double) { return nothing(); };
    if (!s.recordProgress)
        s.recordProgress = [](MediaItem, double, std::optional<std::chrono::milliseconds>, bool) {
            return nothing();
        };
    if (!s.reportServerProgress)
        s.reportServerProgress = [](MediaItem, std::chrono::milliseconds, bool, std::chrono::milliseconds,
                                    bool) { return nothing(); };
    // The empty optional means there is no such item, and callers have to handle that; the same
    // holds for the two episode lookups below.
    if (!s.resumeSnapshotFor)
        s.resumeSnapshotFor = [](MediaItem) { return ready(std::optional<MediaItem>()); };
    if (!s.nextEpisodeItem)
        s.nextEpisodeItem = [](MediaItem) { return ready(std::optional<MediaItem>()); };
    if (!s.previousEpisodeItem)
        s.previousEpisodeItem = [](MediaItem) { return ready(std::optional<MediaItem>()); };
    if (!s.seedContinueWatchingNext)
        s.seedContinueWatchingNext = [](MediaItem) { return nothing(); };
    // Hands the item back instead of an empty result, so the caller can carry on with whatever is
    // returned.
    if (!s.mergeRemoteProgress)
        s.mergeRemoteProgress = [](MediaItem item) { return ready(std::move(item)); };
    if (!s.normalizeEpisodeForPlayback)
        s.normalizeEpisodeForPlayback = [](MediaItem item) { return ready(std::move(item)); };
    if (!s.offlinePlayPathFor)
        s.offlinePlayPathFor = [](const MediaItem &) { return std::optional<QString>(); };
    if (!s.enqueueDownloadAhead)
        s.enqueueDownloadAhead = [](const MediaItem &) {};
    if (!s.cancelScheduledRemoveDownload)
        s.cancelScheduledRemoveDownload = [](const MediaItem &) {};
    if (!s.scheduleRemoveDownloadAfterWatch)
        s.scheduleRemoveDownloadAfterWatch = [](const MediaItem &) {};
    // With this answer PlaybackProvider::castSession() is null, and the getters read local
    // playback.
    if (!s.isCasting)
        s.isCasting = [] { return false; };
    if (!s.pingPlexLiveSession)
        s.pingPlexLiveSession = [](const MediaItem &, const QString &, bool, bool) {};
    if (!s.closeMediaServerLiveSession)
        s.closeMediaServerLiveSession = [](const MediaItem &) {};
    if (!s.applySystemUiMode)
        s.applySystemUiMode = [](bool) {};
    if (!s.setCinemaFullscreen)
        s.setCinemaFullscreen = [](bool) {};
    if (!s.fetchChannelGuide)
        s.fetchChannelGuide = [](const MediaItem &) {};
}

} // namespace kivo
