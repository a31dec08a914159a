// Owns the home-shelf snapshot: the noted paints, its visible part, its file,
// the stamp of what the home shelves show and the caches of those shelves; its shelves() hold the shelf
// helpers, the discovery shelves and the remote boosts. Uses live, sources,
// vod, persist and downloads.
#pragma once

#include "models/media_item.h"

#include <QList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryHomeShelves;
class LibraryProvider;
struct HomeShelfSnapshot;
enum class HomeContentType;

// The home-shelf snapshot of a library; lives and dies with its holder.
class LibraryHomeSnapshot {
public:
    static constexpr int kSnapshotShelfCap = 18;
    static constexpr int kSnapshotLiveCap = 12;
    static constexpr int kPaintShelfWindow = 24;
    static constexpr int kPaintLiveWindow = 12;

    struct HomeShelfPaint {
        QList<MediaItem> continueWatching, watching, movies, series, forYou, myList, trending, popular,
            recentLive;
        bool watchLive = false;
        QList<HomeContentType> typeOrder;
    };

    explicit LibraryHomeSnapshot(LibraryProvider &library);
    ~LibraryHomeSnapshot();
    LibraryHomeSnapshot(const LibraryHomeSnapshot &) = delete;
    LibraryHomeSnapshot &operator=(const LibraryHomeSnapshot &) = delete;

    LibraryHomeShelves &shelves() const { return *m_shelves; }

    // Called with the movie, series, for-you, my-list, trending and popular
    // items of every paint (family hydration of the catalogue group).
    std::function<void(const QList<MediaItem> &)> enqueueHomeFamilyHydrate;

    void noteHomeShelfPaint(const HomeShelfPaint &paint);
    // Changes whenever anything a home shelf shows may have changed (history
    // head, watchlist, previews, list lengths, sources, pinned channels,
    // downloads, cover orientation, SIMKL shelf, discovery, parental lock,
    // snapshot); compared within one run only.
    std::uint64_t homeShelfContentStamp() const;
    // 0 for an empty SIMKL watching shelf, else a hash of its (id, progress).
    std::uint64_t simklWatchingShelfStamp() const;

    std::shared_ptr<const HomeShelfSnapshot> homeShelfSnapshot() const;
    std::shared_ptr<const HomeShelfSnapshot> heldHomeShelfSnapshot() const { return m_homeShelfSnapshot; }
    void applyHomeShelfSnapshot(const HomeShelfSnapshot &snapshot);
    void scheduleHomeShelfSnapshotPersist();
    QCoro::Task<> persistHomeShelfSnapshotNow();
    void clearHomeShelfSnapshot();
    // The sources changed: the snapshot keeps only what they still show.
    void pruneHomeShelfSnapshotToVisibleSources();
    // Drops every cached home-shelf list so its next read builds it again.
    void invalidateHomeShelfCaches();
    bool homeSnapshotItemAllowed(const MediaItem &item) const;
    static QList<MediaItem> leanShelfItems(const QList<MediaItem> &items, int cap = kSnapshotShelfCap);
    int homeShelfSnapshotRevision() const { return m_homeShelfSnapshotRevision; }

    // The continue-watching shelf of the library (vod().continueWatching()).
    QList<MediaItem> continueWatchingList() const;
    // What the continue-watching row shows: the list above, filled from the
    // snapshot's row while the history still backs those titles, the
    // snapshot's row while the library loads; never the watching row's titles.
    QList<MediaItem> continueWatchingRow() const;
    // The recommendations shelf of the library (vod().continueWatching());
    // each read starts a run of the remote boosts when their inputs changed.
    QList<MediaItem> recommendationsShelf() const;
    // The order of the live, film and series blocks: by the recent history,
    // else the snapshot's stored order.
    QList<HomeContentType> homeTypeOrder() const;

private:
    void setHeldSnapshot(std::shared_ptr<const HomeShelfSnapshot> snapshot);

    LibraryProvider &m_library;
    std::unique_ptr<LibraryHomeShelves> m_shelves;
    std::shared_ptr<const HomeShelfSnapshot> m_homeShelfSnapshot;
    std::optional<std::uint64_t> m_homeShelfSnapshotStamp;
    std::optional<std::uint64_t> m_homeShelfSnapshotSavedStamp;
    bool m_homeShelfSnapshotPersistScheduled = false;
    int m_homeShelfSnapshotRevision = 0;
};

} // namespace kivo
