// The profile's own lists, part of the history: the watchlist (My list),
// where an episode stands for its series and one film for every copy of it
// in the catalogue, and the playlists of item ids the user builds by hand.
// Reaches the on-demand part only through the functions it is given.
#pragma once

#include "models/library_collection.h"
#include "models/media_item.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

class LibraryUserLists {
public:
    using SeriesShell = std::function<std::optional<MediaItem>(const MediaItem &)>;
    using FamilyKey = std::function<std::optional<QString>(const MediaItem &)>;

    LibraryUserLists(LibraryProvider &library, SeriesShell seriesShellForEpisode, FamilyKey familyKey);
    LibraryUserLists(const LibraryUserLists &) = delete;
    LibraryUserLists &operator=(const LibraryUserLists &) = delete;

    // ---- Watchlist.
    bool isInWatchlist(const MediaItem &item) const;
    // Adds the title (an episode's series) or removes it with everything it
    // covers. An orphan episode with a bare title ("Episode 3") changes
    // nothing. Notifies before the save; a failed save reaches the caller
    // and notes no syncable change.
    QCoro::Task<> toggleWatchlist(MediaItem item);

    // ---- Playlists, newest first. Each change is saved before listeners
    // hear of it; a failed save puts the list back and reaches the caller.
    const std::vector<LibraryPlaylist> &playlists() const;
    // Named "Playlist" when the trimmed name is empty.
    QCoro::Task<LibraryPlaylist> createPlaylist(QString name);
    // An id already in the playlist stays once; its time is still refreshed.
    QCoro::Task<> addToPlaylist(QString playlistId, QString itemId);
    QCoro::Task<> removePlaylist(QString playlistId);

    // An item of kind vod that is not an episode.
    static bool isPlainFilm(const MediaItem &item);
    // The item is an episode whose series id is the series' id or stream id.
    static bool isEpisodeOf(const MediaItem &item, const MediaItem &series);

private:
    QCoro::Task<> commitPlaylists(std::vector<LibraryPlaylist> next);

    LibraryProvider &m_library;
    SeriesShell m_seriesShellForEpisode;
    FamilyKey m_familyKey;
    // Bumped by every change of the playlists; a failed save puts its
    // previous list back only while no later change came.
    int m_playlistsGeneration = 0;
};

} // namespace kivo
