// The history's links to the holder's other parts: the on-demand family
// keys and series shells, the catch-up windows and live titles, the recent
// channels, the media servers and the downloads.
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/history/library_history.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_scrobbles.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library_provider.h"
#include "services/download/download_manager.h"

#include <QPointer>

namespace kivo {

namespace {

using ms = std::chrono::milliseconds;

// Supplies the functions through which the history reaches the other parts of the library, so that
// it need not know those parts itself. Most of them forward a call straight to one part. The three
// that talk to a media server look up the item's source, obtain a client for its type, then a
// session, and only then make the request. Each of those steps may suspend, so the provider is
// tested again before it is used for the next one.
bool isServerType(IptvSourceType type) {
    return type == IptvSourceType::jellyfin || type == IptvSourceType::emby || type == IptvSourceType::plex;
}

// The item's media-server source as configured now, when it is one.
std::optional<IptvSource> serverSourceOf(LibraryProvider &library, const MediaItem &item) {
    // An item without a source id, one whose source is not configured, and one from a source of
    // another type all give no value, which callers treat as nothing to do.
    if (!item.sourceId)
        return std::nullopt;
    const IptvSource *source = library.sources().sourceById(*item.sourceId);
    if (!source || !isServerType(source->type))
        return std::nullopt;
    // Returned as a copy, so a caller can hold it across awaits while the configured sources
    // change.
    return *source;
}

QCoro::Task<std::optional<double>> serverProgressOf(QPointer<LibraryProvider> library, MediaItem item) {
    // The parameters are taken by value because the coroutine keeps running after its caller's
    // arguments are gone. No value comes back when the item has no server id or the provider is
    // disposed.
    if (!library || library->isDisposed() || !item.serverItemId)
        co_return std::nullopt;
    const std::optional<IptvSource> source = serverSourceOf(*library, item);
    if (!source)
        co_return std::nullopt;
    std::shared_ptr<MediaServerClient> client =
        co_await library->sources().mediaServers().preparedClientFor(source->type);
    // The provider may have been destroyed during the await, which leaves the QPointer null, and
    // the next line goes through it.
    if (!library || library->isDisposed())
        co_return std::nullopt;
    MediaServerSession session = co_await library->sources().mediaServers().sessionFor(*source);
    if (!library || library->isDisposed())
        co_return std::nullopt;
    // From here on the call uses only the copied source, the session and the shared client, so it
    // no longer goes through the provider.
    co_return co_await client->remoteProgress(*source, std::move(session), *item.serverItemId);
}

QCoro::Task<> reportToServer(QPointer<LibraryProvider> library, MediaItem item, std::optional<ms> duration,
                             bool paused, ms position, bool stopped) {
    // An item that cannot be reported ends quietly here. An error thrown by the client or the
    // session further down reaches whoever awaits.
    if (!library || library->isDisposed() || !item.serverItemId)
        co_return;
    const std::optional<IptvSource> source = serverSourceOf(*library, item);
    if (!source)
        co_return;
    std::shared_ptr<MediaServerClient> client =
        co_await library->sources().mediaServers().preparedClientFor(source->type);
    if (!library || library->isDisposed())
        co_return;
    MediaServerSession session = co_await library->sources().mediaServers().sessionFor(*source);
    if (!library || library->isDisposed())
        co_return;
    // The duration is passed on even when it is unknown, as an empty optional.
    co_await client->reportProgress(*source, std::move(session), *item.serverItemId, position, duration,
                                    paused, stopped);
}

QCoro::Task<> setPlayedOnServer(QPointer<LibraryProvider> library, MediaItem item, bool played) {
    // A return here looks like success to the caller, so an item without a server id simply keeps
    // its local mark.
    if (!library || library->isDisposed() || !item.serverItemId)
        co_return;
    const std::optional<IptvSource> source = serverSourceOf(*library, item);
    if (!source)
        co_return;
    std::shared_ptr<MediaServerClient> client =
        co_await library->sources().mediaServers().preparedClientFor(source->type);
    if (!library || library->isDisposed())
        co_return;
    MediaServerSession session = co_await library->sources().mediaServers().sessionFor(*source);
    if (!library || library->isDisposed())
        co_return;
    // A failure here travels up to LibraryHistory::setServerPlayed, which swallows it so that the
    // local mark stands.
    co_await client->setPlayed(*source, std::move(session), *item.serverItemId, played);
}

} // namespace

// Every lambda holds the provider by reference, so the links must not be called once it is
// destroyed. The parts are looked up at call time, not here, so building the links touches none of
// them.
LibraryHistoryLinks historyLinksOf(LibraryProvider &library) {
    LibraryHistoryLinks links;
    // Both trackers are offered the same item with the same force flag. Marking an item watched
    // passes true.
    links.offerScrobble = [&library](const MediaItem &item, bool force) {
        library.trackers().scrobbles().offer(item, force);
        library.trackers().serializd().offerScrobble(item, force);
    };
    // The watchlist compares these keys to treat different copies of one film as the same title.
    links.familyKey = [&library](const MediaItem &item) {
        return library.vod().index().canonicalVodGroupKey(item);
    };
    links.catchupAvailable = [&library](const MediaItem &item) {
        return library.guide().isCatchupAvailable(item);
    };
    links.recordChannelVisit = [&library](MediaItem item) {
        return library.live().pins().recordChannelVisit(std::move(item));
    };
    links.serverProgress = [&library](MediaItem item) {
        // The QPointer is made when the link is called and goes into the coroutine, which can then
        // notice that the provider has gone.
        return serverProgressOf(QPointer<LibraryProvider>(&library), std::move(item));
    };
    links.reportServerProgress = [&library](MediaItem item, std::optional<ms> duration, bool paused,
                                            ms position, bool stopped) {
        return reportToServer(QPointer<LibraryProvider>(&library), std::move(item), duration, paused,
                              position, stopped);
    };
    links.syncDownloadProgress = [&library](const MediaItem &item, std::optional<ms> duration,
                                            double progress, bool notify) {
        library.downloads().manager().syncItemProgress(item, duration, progress, notify);
    };
    links.downloadedItemFor = [&library](const MediaItem &item) -> std::optional<MediaItem> {
        const std::optional<DownloadTask> task = library.downloads().manager().bestTaskFor(item);
        // Hands back the item stored with the download task, not the one asked about; without a
        // task there is no value.
        return task ? std::optional<MediaItem>(task->item) : std::nullopt;
    };
    links.trackerMatchIndex = [&library] { return library.trackers().ensureMatchIndex(); };
    links.seriesShellForEpisode = [&library](const MediaItem &episode) {
        return library.vod().shells().seriesShellForEpisode(episode);
    };
    links.seriesTitleForOrphanEpisode = [&library](const MediaItem &episode) {
        return library.vod().shells().seriesTitleForOrphanEpisode(episode);
    };
    // Gives the title exactly as the series holds it. A title that reads as a bare episode is
    // filtered out later, in historyDisplayTitle.
    links.heldSeriesTitle = [&library](const MediaItem &episode) -> std::optional<QString> {
        const std::optional<MediaItem> series = library.vod().shells().seriesForEpisode(episode);
        return series ? std::optional<QString>(series->title) : std::nullopt;
    };
    links.liveOrCatchupDisplayTitle = [&library](const MediaItem &item) {
        return library.guide().liveOrCatchupDisplayTitle(item);
    };
    links.setServerPlayed = [&library](MediaItem item, bool played) {
        // The returned task is awaited by the history inside its own try block.
        return setPlayedOnServer(QPointer<LibraryProvider>(&library), std::move(item), played);
    };
    return links;
}

} // namespace kivo
