// Search hits as the user sees them: one entry per film family (through the
// variant to play), one per live channel family (preferring a variant with
// catch-up), one per guide programme or other item, ranked by the query and
// cut to a limit; and the background TMDB look-up of a few Xtream films among
// the hits, so that later collapses can fold them into families.
#pragma once

#include "models/media_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

// Part of the search part; lives and dies with it.
class SearchHitCollapse {
public:
    static constexpr int kMaxEnrichSeeds = 4;

    explicit SearchHitCollapse(LibraryProvider &library);
    SearchHitCollapse(const SearchHitCollapse &) = delete;
    SearchHitCollapse &operator=(const SearchHitCollapse &) = delete;

    std::vector<MediaItem> collapseSearchHits(const std::vector<MediaItem> &hits, int limit,
                                              const QString &query);
    // The same, ending a UI slice between its steps.
    QCoro::Task<std::vector<MediaItem>> collapseSearchHitsYielding(std::vector<MediaItem> hits, int limit,
                                                                   QString query);
    // "live:" and the normalised base title, else "id:" and the id.
    static QString searchLiveFamilyKey(const MediaItem &item);
    // Keeps the family's entry on a variant with catch-up and remembers the
    // longest catch-up known for both ids.
    void mergeSearchLiveCatchup(std::vector<MediaItem> &result, const MediaItem &item);
    // Up to four Xtream films without a TMDB id, one per year and longest title token.
    static std::vector<MediaItem> searchTmdbEnrichmentSeeds(const std::vector<MediaItem> &hits);
    // Looks the seeds up one by one as background work; a newer run stops it.
    QCoro::Task<> enrichMissingTmdbForSearchHits(std::vector<MediaItem> hits);
    // The item's entry of a search family index, else its VOD variants.
    std::vector<MediaItem> vodVariantsForSearch(const MediaItem &item,
                                                const QHash<QString, QList<MediaItem>> &index);
    int enrichGeneration() const { return m_enrichGeneration; }

private:
    struct Run;
    static Run startRun(const std::vector<MediaItem> &hits, int limit, const QString &query);
    void poolStep(Run &run);
    void clusterStep(Run &run);
    void keyStep(Run &run);
    void orderStep(Run &run);

    LibraryProvider &m_library;
    int m_enrichGeneration = 0;
};

} // namespace kivo
