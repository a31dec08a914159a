// What the downloads part uses of the other parts of its library.
#include "providers/library/downloads/library_downloads_links.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sources_idle.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"

namespace kivo {

// Builds the table of callbacks through which the downloads code asks the sources, settings,
// video-on-demand and guide parts for work. A callback looks its part up when it is called, not
// while the table is being filled. The lambdas hold a plain pointer, so the library has to outlive
// the returned table and every task started through it. The queueing and removal code tests a link
// before using it, so an entry left empty means that step is skipped or answered with a default.
LibraryDownloadsLinks downloadsLinksOf(LibraryProvider &library) {
    LibraryProvider *l = &library;
    LibraryDownloadsLinks links;
    links.resolveServerStreamUrl = [l](MediaItem item) {
        return l->sources().mediaServers().resolveServerStreamUrl(std::move(item));
    };
    links.resolveXtreamStreamUrl = [l](const MediaItem &item) {
        return l->sources().streamUrls().resolveXtreamStreamUrl(item);
    };
    links.maybePromptTorrentVpnTip = [l] { return l->settings().maybePromptTorrentVpnTip(); };
    links.ensureEpisodePlayable = [l](SeriesEpisode episode, MediaItem series) {
        return l->vod().episodes().ensureEpisodePlayable(std::move(episode), std::move(series));
    };
    links.episodeMediaItem = [l](const SeriesEpisode &episode, const MediaItem &series) {
        return l->vod().episodes().episodeMediaItem(episode, series);
    };
    // Serves two callers: the download-ahead step for a playing episode and the refresh of
    // watchlist series.
    links.loadSeriesInfo = [l](MediaItem series) {
        return l->vod().titles().loadSeriesInfo(std::move(series));
    };
    links.seriesForEpisode = [l](const MediaItem &episode) {
        return l->vod().shells().seriesForEpisode(episode);
    };
    links.rememberSeriesEpisodeVersionKind = [l](MediaItem playing) {
        return l->vod().episodes().rememberSeriesEpisodeVersionKindFromPlaying(std::move(playing));
    };
    links.hasNetworkConnectivity = [l] { return l->sources().idle().hasNetworkConnectivity(); };
    // Both pads arrive as settled values: enqueueCatchupDownload has already replaced a missing
    // one with the setting, so no default is applied here.
    links.liveDvrItemForDownload = [l](const MediaItem &channel, const EpgProgram &programme,
                                       std::chrono::seconds padBefore, std::chrono::seconds padAfter) {
        return l->guide().liveDvrItemForDownload(channel, programme, padBefore, padAfter);
    };
    return links;
}

} // namespace kivo
