// Owns the download manager, the download settings and whether finished
// downloads were restored at start-up, and answers the offline lookups of
// the library (downloaded items, episodes and series, the offline copy of an
// episode, the task and local file of an item). Uses no other part; the
// series shell of an episode comes through a hook the holder sets.
#pragma once

#include "models/media_item.h"
#include "models/series_info.h"
#include "services/download/download_settings.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace kivo {

class DownloadManager;
class LibraryLocalMedia;
class LibraryProvider;
struct DownloadTask;

// The fields only the downloads part holds.
struct LibraryDownloadsState {
    DownloadSettings settings;
    // The finished downloads were restored into the local media.
    bool restored = false;
};

// The downloads of a library; lives and dies with its holder.
class LibraryDownloads {
public:
    explicit LibraryDownloads(LibraryProvider &library);
    ~LibraryDownloads();
    LibraryDownloads(const LibraryDownloads &) = delete;
    LibraryDownloads &operator=(const LibraryDownloads &) = delete;

    DownloadManager &manager() const { return *m_manager; }
    // Local files, network links, torrents and opened links.
    LibraryLocalMedia &localMedia() const { return *m_localMedia; }
    LibraryDownloadsState &state() { return m_state; }
    const LibraryDownloadsState &state() const { return m_state; }
    const DownloadSettings &settings() const { return m_state.settings; }
    bool downloadsRestored() const { return m_state.restored; }
    void markRestored() { m_state.restored = true; }
    // Stores the queue's offline items when they changed (once restored).
    void persistCompleted();

    QCoro::Task<> saveDownloadSettings(DownloadSettings settings);
    // The manager's Wi-Fi-only switch follows the setting only in the TV layout.
    void applyDownloadWifiOnly();

    // ---- Offline lookups.
    // The series shell of an episode item; set by the holder.
    std::function<std::optional<MediaItem>(const MediaItem &episode)> seriesShellForEpisode;
    // Completed tasks' items, then local-media downloads, each id once, with
    // a local address (no web address, no torrent).
    std::vector<MediaItem> offlineLibraryItems() const;
    // The offline episodes whose series shell has the series' key.
    std::vector<MediaItem> downloadedEpisodesForSeries(const MediaItem &series) const;
    // The series shells of the offline episodes, each key once, in order.
    std::vector<MediaItem> downloadedSeriesItems() const;
    // The downloaded copy of an episode of a series, by its own task or by
    // its numbers among the series' downloads.
    std::optional<MediaItem> offlineItemForEpisode(const SeriesEpisode &episode,
                                                   const MediaItem &series) const;
    bool hasOfflineCopyForEpisode(const SeriesEpisode &episode, const MediaItem &series) const;
    // The task of the item id, else the best matching task of any status.
    std::optional<DownloadTask> downloadTaskFor(const MediaItem &item) const;
    // The existing local file that plays the item.
    std::optional<QString> offlinePlayPathFor(const MediaItem &item) const;
    // A series item's stream id, else its series id, else its id.
    static QString seriesKeyOf(const MediaItem &series);

private:
    // Offline items that are episodes, each with its series shell.
    template <typename Visit> void forEachOfflineEpisode(Visit visit) const;

    LibraryProvider &m_library;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<LibraryLocalMedia> m_localMedia;
    LibraryDownloadsState m_state;
    std::string m_savedCompleted;
};

} // namespace kivo
