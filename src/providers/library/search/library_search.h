// Completes on-demand families from the VOD database: a title's full-text
// hits grouped into its family and kept in the family overlay that every
// variant list adds, the home-shelf hydrate pump, and the families of search
// hits. Uses vod, sources and the lifecycle.
#pragma once

#include "models/media_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

// Item id to its family's members, best first.
using VodSearchFamilyIndex = QHash<QString, QList<MediaItem>>;

// The fields only the search part holds.
struct LibrarySearchState {
    // Per item id, its family's members found in the database, best first.
    VodSearchFamilyIndex vodFamilyOverlay;
    QSet<QString> hydratedVodFamilies;
    QSet<QString> hydratingVodFamilies;
    std::deque<MediaItem> homeFamilyHydrateQueue;
    QSet<QString> homeFamilyHydrateQueued;
    bool homeFamilyHydrateRunning = false;
    bool homeFamilyHydrateScheduled = false;
};

// Lives and dies with its holder.
class LibrarySearch {
public:
    static constexpr qsizetype kOverlayMaxEntries = 800;
    static constexpr qint64 kHydrateQueryLimit = 120;
    static constexpr int kPumpNotifyEvery = 4;

    explicit LibrarySearch(LibraryProvider &library);
    LibrarySearch(const LibrarySearch &) = delete;
    LibrarySearch &operator=(const LibrarySearch &) = delete;

    LibrarySearchState &state() { return m_state; }
    const LibrarySearchState &state() const { return m_state; }
    // Bumped whenever the overlay changes (tiles key their rebuilds on it).
    int vodFamilyOverlayStamp() const;
    // The overlay's members for an item id, or null.
    const QList<MediaItem> *familyOverlayFor(const QString &id) const;

    // Queues the movie-family items of a home shelf for hydration.
    void enqueueHomeFamilyHydrate(const QList<MediaItem> &items);
    void scheduleHomeFamilyHydratePump();
    QCoro::Task<> pumpHomeFamilyHydrate();
    // Completes one item's family from the database (the detail screens).
    QCoro::Task<> hydrateVodFamilyFromDb(MediaItem item, bool notify = true);
    // The item's family among the hits, keyed by each member's id.
    VodSearchFamilyIndex vodHydrateOverlayIndex(const MediaItem &item, const std::vector<MediaItem> &hits);
    // Families of the films of a list and their variants (the search screen).
    VodSearchFamilyIndex vodSearchFamilyIndex(const std::vector<MediaItem> &items);
    void mergeVodSearchFamilyOverlay(const VodSearchFamilyIndex &index, bool notify = false);
    // Canonical family key, else group key, else id.
    QString hydrationKeyOf(const MediaItem &item);
    // A film: kind vod, no season or episode, no series id.
    static bool isSearchFilm(const MediaItem &item);

private:
    bool pumpMayRun() const;

    LibraryProvider &m_library;
    LibrarySearchState m_state;
};

} // namespace kivo
