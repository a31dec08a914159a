#pragma once

#include "models/media_item.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct UiContext;

// A playlist as the item actions offer it.
struct ActionPlaylist {
    QString id;
    QString name;
    int itemCount = 0;
};

// The look of the download entry for an item.
struct DownloadEntryLook {
    QString icon;
    QString label;
};

// Services of other areas that the item actions and play helpers use. The
// app sets those it has; an entry whose service is unset is not offered.
struct MediaActionServices {
    // Watchlist.
    std::function<bool(const MediaItem &)> isInWatchlist;
    std::function<QCoro::Task<>(MediaItem)> toggleWatchlist;
    // Downloads: the entry's look when a download is offered for the item,
    // and its action.
    std::function<std::optional<DownloadEntryLook>(const MediaItem &)> downloadEntry;
    std::function<QCoro::Task<>(UiContext, MediaItem)> runDownloadAction;
    // Recording a live channel from its archive.
    std::function<QCoro::Task<>(UiContext, MediaItem)> showCatchupRecordDialog;
    // Playlists.
    std::function<std::vector<ActionPlaylist>()> playlists;
    std::function<QCoro::Task<>(QString playlistId, QString itemId)> addToPlaylist;
    // The external player.
    std::function<QCoro::Task<>(UiContext, MediaItem)> openInExternalPlayer;
    // The player's stream in the external player: the address playing, else
    // the given item's while the session has no item.
    std::function<QCoro::Task<>(UiContext, MediaItem)> openPlayingInExternalPlayer;
    // Asks before an item is removed from the device; true when confirmed.
    std::function<QCoro::Task<bool>(UiContext, MediaItem)> confirmRemoval;
    // The series an episode belongs to.
    std::function<std::optional<MediaItem>(const MediaItem &)> seriesShellForEpisode;
};

} // namespace kivo
