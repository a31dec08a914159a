/*
 * Connects the playback session's episode and download seams to the library. Each lambda holds a
 * QPointer instead of a reference, so it may outlive the library, and the check is made anew on
 * each call. The asynchronous lookups pass through the coroutines below, which own their
 * arguments, while the download seams call the library directly from the lambda.
 */
#include "providers/playback/library_episode_seams.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library_provider.h"

#include "compat/detach.h"

#include <QPointer>

namespace kivo {
namespace {

// Two states count as gone: a destroyed library, which clears the QPointer, and a disposed one
// whose object still exists.
bool alive(const QPointer<LibraryProvider> &library) {
    return library && !library->isDisposed();
}

// The parameters are taken by value so that the coroutine frame owns them while it is suspended.
// `next` picks the direction, and a library that is gone gives the same empty answer as having no
// neighbour.
QCoro::Task<std::optional<MediaItem>> adjacent(QPointer<LibraryProvider> library, MediaItem episode,
                                               bool next) {
    if (!alive(library))
        co_return std::nullopt;
    LibraryVodEpisodes &episodes = library->vod().episodes();
    auto asking = next ? episodes.nextEpisodeItem(std::move(episode))
                       : episodes.previousEpisodeItem(std::move(episode));
    co_return co_await asking;
}

QCoro::Task<MediaItem> normalized(QPointer<LibraryProvider> library, MediaItem item) {
    // Without a library the item comes back unchanged, so the caller still has something to open.
    if (!alive(library))
        co_return item;
    auto completing = library->vod().episodes().normalizeEpisodeForPlayback(std::move(item));
    co_return co_await completing;
}

// An empty result means no edition was switched to. `audio` is the last argument here but the
// first one of the library's call.
QCoro::Task<std::optional<MediaItem>> languageEdition(QPointer<LibraryProvider> library, MediaItem item,
                                                      QString language, bool audio) {
    if (!alive(library))
        co_return std::nullopt;
    auto switching =
        library->vod().seriesEpisodes().switchToLanguageEdition(audio, std::move(item), language);
    co_return co_await switching;
}

} // namespace

void fillLibraryEpisodeSeams(PlaybackSeams &seams, LibraryProvider &library) {
    const QPointer<LibraryProvider> held(&library);
    // A seam that is already set stays as it is, so whoever fills one earlier takes precedence and
    // a second call changes nothing.
    if (!seams.nextEpisodeItem)
        seams.nextEpisodeItem = [held](MediaItem episode) {
            return adjacent(held, std::move(episode), true);
        };
    if (!seams.previousEpisodeItem)
        seams.previousEpisodeItem = [held](MediaItem episode) {
            return adjacent(held, std::move(episode), false);
        };
    if (!seams.normalizeEpisodeForPlayback)
        seams.normalizeEpisodeForPlayback = [held](MediaItem item) {
            return normalized(held, std::move(item));
        };
    if (!seams.switchToLanguageEdition)
        seams.switchToLanguageEdition = [held](MediaItem item, QString language, bool audio) {
            return languageEdition(held, std::move(item), std::move(language), audio);
        };
    // This seam answers directly instead of through a task, so the caller gets the path or nullopt
    // at once.
    if (!seams.offlinePlayPathFor)
        seams.offlinePlayPathFor = [held](const MediaItem &item) -> std::optional<QString> {
            if (!alive(held))
                return std::nullopt;
            return held->downloads().offlinePlayPathFor(item);
        };
    // The seam returns nothing, so the work is detached and the caller does not wait for the
    // download.
    if (!seams.enqueueDownloadAhead)
        seams.enqueueDownloadAhead = [held](const MediaItem &episode) {
            if (alive(held))
                detach(held->downloads().enqueueDownloadAhead(episode), QStringLiteral("download"));
        };
    // Cancelling is a plain call that is done on return, unlike the scheduling below, which is
    // detached.
    if (!seams.cancelScheduledRemoveDownload)
        seams.cancelScheduledRemoveDownload = [held](const MediaItem &item) {
            if (alive(held))
                held->downloads().cancelScheduledRemoveDownload(item);
        };
    if (!seams.scheduleRemoveDownloadAfterWatch)
        seams.scheduleRemoveDownloadAfterWatch = [held](const MediaItem &item) {
            if (alive(held))
                detach(held->downloads().scheduleRemoveDownloadAfterWatch(item), QStringLiteral("download"));
        };
}

} // namespace kivo
