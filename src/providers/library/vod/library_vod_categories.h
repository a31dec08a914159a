// The film and series categories of the on-demand part: the portal
// categories and the group names of the titles merged into one sorted list
// per kind, cached by a stamp and filtered by the parental lock at every
// read; making sure a category has rows (a portal fetch of that one
// category, at most three at once, concurrent requests of one category
// sharing one fetch); and whether the catalogue is still loading.
#pragma once

#include "models/iptv_category.h"
#include "models/media_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Completion;
class LibraryProvider;
class LibraryVod;
struct IptvSource;

class LibraryVodCategories {
public:
    static constexpr int kNetworkSlots = 3;
    // Fetched categories with more titles go to the VOD database.
    static constexpr qsizetype kInMemoryMax = 400;
    static constexpr qsizetype kInsertBatch = 120;
    static constexpr int kGroupIndexRounds = 8;
    static inline const QString kGroupCategoryPrefix = QStringLiteral("catalog-group:");

    LibraryVodCategories(LibraryProvider &library, LibraryVod &vod);
    ~LibraryVodCategories();
    LibraryVodCategories(const LibraryVodCategories &) = delete;
    LibraryVodCategories &operator=(const LibraryVodCategories &) = delete;

    // ---- Category lists.
    // The cached lists after the parental filter (empty while the lock loads).
    QList<IptvCategory> vodCategories();
    QList<IptvCategory> seriesCategories();
    // Rebuilds both lists when the stamp moved.
    void ensureOnDemandCategoriesCache();
    // Portal categories, then group names, one per lower-cased trimmed name
    // (the first wins), sorted by lower-cased name; before the parental filter.
    QList<IptvCategory> unifiedOnDemandCategories(IptvCategoryKind kind);
    std::int64_t onDemandCategoriesStampNow() const;
    // The category is the source's, or the source has titles of the kind in it.
    bool onDemandCategoryMatchesSource(const IptvCategory &category, bool series, const QString &sourceKey);
    bool hasOnDemandInGroup(const QString &group, bool series, const QString &sourceKey);
    // "catalog-group:<kind>:<name>", never fetched from a portal.
    static IptvCategory groupCategory(const QString &name, IptvCategoryKind kind);
    static bool isGroupCategory(const IptvCategory &category);
    // Enabled, and an Xtream panel with its on-demand switch on or a Stalker portal.
    static bool isPortalSource(const IptvSource &source);

    // ---- Category rows.
    // Hydrates, builds the group index and samples the category; a portal
    // category still empty is fetched unless a manual sync holds the focus
    // or the catalogue writer is busy. Fetch failures reach the caller.
    QCoro::Task<> ensureVodCategoryAvailable(IptvCategory category);
    // Joins the running fetch of the category, else starts one.
    QCoro::Task<> fetchVodCategoryRows(IptvCategory category);
    // One fetch in a network slot and the storage of its titles.
    QCoro::Task<> runVodCategoryFetch(IptvSource source, IptvCategory category);
    // Completes once a slot is held; waiters are served in arrival order.
    QCoro::Task<> acquireVodCategoryNetworkSlot();
    void releaseVodCategoryNetworkSlot();
    int slotsHeld() const { return m_slotsHeld; }
    qsizetype slotWaiters() const { return qsizetype(m_slotWaiters.size()); }
    // Completes when the group index is current, or its build was deferred
    // or gave up.
    QCoro::Task<> ensureVodGroupIndex();

    // ---- Loading state.
    // "hydrate-active", "hydrate-sqlite-ready", "hydrate-idle-wait",
    // "prefetch n=<n>", "prefetch sources=<n>" or "idle".
    QString vodCatalogLoadingReason(const std::optional<QSet<QString>> &sourceIds = std::nullopt) const;
    // An empty set asks about any source.
    bool isVodCatalogLoading(const QSet<QString> &sourceIds = {}) const;
    bool isVodPrefetching() const;

private:
    struct GroupName {
        QString name;
        bool adult = false;
    };
    class GroupNames;
    void collectGroupNames(IptvCategoryKind kind, GroupNames &names);
    bool lockHidesAdult() const;
    // The database's group names of the kind with rows that are not adult,
    // by source, read for the current group cache; none until read.
    const QHash<QString, QSet<QString>> *adultFreeDbGroups(bool series);
    QCoro::Task<> readAdultFreeDbGroups(int revision);
    QCoro::Task<> storeInMemory(IptvCategory category, QList<MediaItem> titles);
    QCoro::Task<> storeInDatabase(IptvSource source, IptvCategory category, QList<MediaItem> titles);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    // Running fetches by "<source>|<kind>|<category id>".
    QHash<QString, std::shared_ptr<Completion>> m_fetches;
    int m_slotsHeld = 0;
    std::deque<std::shared_ptr<Completion>> m_slotWaiters;
    // The adult-free database groups and the group cache revision they were read for.
    QHash<QString, QSet<QString>> m_adultFreeFilmGroups;
    QHash<QString, QSet<QString>> m_adultFreeSeriesGroups;
    std::optional<int> m_adultFreeRevision;
    bool m_adultFreeReading = false;
    int m_adultFreeReads = 0;
};

} // namespace kivo
