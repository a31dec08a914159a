// The helpers the home, catalogue and my-list shelves share: the collapse of
// a shelf to one entry per title, the discovery filter, tile source labels,
// the library-backed test; the TMDB discovery shelves and the remote
// recommendation boosts, both computed in the background; the inputs of the
// catalogue browse filters and the My List preferences. Part of home; uses
// vod, sources, persist, downloads and network (the boosts and discovery).
#pragma once

#include "models/catalog_browse_prefs.h"
#include "models/media_item.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class CatalogWatchedIndex;
class LibraryProvider;
struct MyListUiPrefs;

class LibraryHomeShelves {
public:
    static constexpr int kShelfLimit = 18;
    static constexpr int kWatchlistShelfLimit = 12;
    static constexpr int kPreviewPool = 64;
    static constexpr int kRemoteHistoryPool = 40;
    static constexpr int kRemoteCachePool = 100;
    static constexpr int kDiscoveryCachePool = 200;

    explicit LibraryHomeShelves(LibraryProvider &library);
    ~LibraryHomeShelves();
    LibraryHomeShelves(const LibraryHomeShelves &) = delete;
    LibraryHomeShelves &operator=(const LibraryHomeShelves &) = delete;

    // ---- Shelf helpers.
    // In order, one entry per title (de-duplication key), items of hidden
    // sources skipped, a film family as the variant the user would open; at
    // most `limit`.
    std::vector<MediaItem> collapseHomeShelfItems(const std::vector<MediaItem> &items, int limit);
    // The items of listed, visible sources the parental lock leaves, one per
    // title, plain films as the variant to open.
    std::vector<MediaItem> filterDiscoveryShelf(const std::vector<MediaItem> &items);
    static bool sameShelfIds(const std::vector<MediaItem> &a, const std::vector<MediaItem> &b);
    // The badge of a shelf tile: the number of sources of a film family
    // offered by several, else where the item comes from.
    QString shelfSourceLabelFor(const MediaItem &item) const;
    // The same with the number of sources in `texts`' language.
    QString shelfSourceLabelFor(const MediaItem &item, const AppLocalizations &texts) const;
    // The item's source label, "SIMKL" instead of a generic origin label for
    // SIMKL episode progress.
    QString shelfLabelAvoidingGenericTrackerAttribution(const MediaItem &item) const;
    // Not deleted from the history, and of a catalogue or server source, a
    // tracker placeholder, or still in the local media or the downloads.
    bool isLibraryBackedShelfItem(const MediaItem &item) const;

    // ---- Remote recommendation boosts (read by the recommendations shelf).
    // Queues a run at low priority when its inputs changed; never throws.
    QCoro::Task<> ensureRemoteRecommendations();
    const std::optional<QString> &remoteBoostsKey() const { return m_remoteBoostsKey; }
    bool remoteBoostsLoading() const { return m_remoteBoostsLoading; }

    // ---- TMDB discovery shelves: matched local items, filtered at every read.
    std::vector<MediaItem> tmdbTrendingShelf();
    std::vector<MediaItem> tmdbPopularShelf();
    // Queues a run at low priority when its inputs changed; empties the
    // shelves once the API key is gone. Never throws.
    QCoro::Task<> ensureTmdbDiscoveryShelves();
    int discoveryRevision() const;
    // A new API key: the shelves empty, loaded and their key forgotten.
    void forgetTmdbDiscovery();
    const std::optional<QString> &discoveryKey() const { return m_discoveryKey; }
    bool discoveryLoading() const { return m_discoveryLoading; }
    bool discoveryLoaded() const { return m_discoveryLoaded; }

    // ---- Catalogue browse inputs.
    // The genres of the item's cached details, by details id, then by id.
    QStringList catalogItemExtraGenres(const MediaItem &item) const;
    QHash<qint64, int> catalogPopularTmdbRank() const;
    // Rebuilt only after the browse stamp moved.
    const CatalogWatchedIndex &catalogWatchedIndex();
    std::int64_t catalogBrowseStamp() const;
    std::vector<MediaItem> applyCatalogBrowseItems(const std::vector<MediaItem> &items, int limit,
                                                   const CatalogBrowsePrefs &prefs);
    // The catalogue browser's current preferences.
    CatalogBrowsePrefs catalogBrowsePrefs;

    QCoro::Task<> saveMyListUiPrefs(MyListUiPrefs prefs);

private:
    QString remoteBoostsInputKey() const;
    QCoro::Task<> runRemoteRecommendations(QString key);
    QCoro::Task<> runTmdbDiscovery(QString key);
    bool foreground() const;
    void notifyAfterIdleUnlessDisposed();

    LibraryProvider &m_library;
    std::optional<QString> m_remoteBoostsKey;
    bool m_remoteBoostsLoading = false;
    std::optional<QString> m_discoveryKey;
    bool m_discoveryLoading = false;
    bool m_discoveryLoaded = false;
    std::unique_ptr<CatalogWatchedIndex> m_watchedIndex;
    std::int64_t m_watchedIndexStamp = -1;
};

} // namespace kivo
