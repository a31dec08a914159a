// The VOD pool (every on-demand title held in memory), its variant index of
// families, the canonical family key, the visibility of a source's on-demand
// content, and the variant choice: an item's variants, the one to open, a
// list collapsed to one entry per family, the remembered choice and counts.
#pragma once

#include "models/media_item.h"

#include <QHash>
#include <QList>
#include <functional>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryVod;
class VodCacheLoan;
class VodCacheMap;
struct LibraryVodState;
struct VodCatalogIdentity;
struct VodFamilyLayout;
struct VodIngestPlan;
struct VodVariantMaps;

// A background build's pool (the on-demand titles by id) and its families.
struct VodPoolBuild {
    std::shared_ptr<const std::vector<MediaItem>> pool;
    std::shared_ptr<const VodVariantMaps> maps;
};

class LibraryVodIndex {
public:
    // Pools over this many cache and catalogue items build in the background.
    static constexpr qsizetype kSyncBuildMax = 2500;
    static constexpr std::int64_t kShortResumeMs = 5'000;
    static constexpr std::int64_t kLongResumeMs = 20'000;

    LibraryVodIndex(LibraryProvider &library, LibraryVod &vod);
    LibraryVodIndex(const LibraryVodIndex &) = delete;
    LibraryVodIndex &operator=(const LibraryVodIndex &) = delete;

    // ---- Pool and index.
    static bool isVodMovieFamilyItem(const MediaItem &item);
    std::int64_t vodPoolStamp() const;
    std::shared_ptr<const std::vector<MediaItem>> vodPool();
    std::vector<MediaItem> collectVodPoolItems() const;
    bool indexCurrent() const;
    // Current maps, else the retained ones; may be null.
    const VodVariantMaps *readableMaps() const;
    void ensureVodVariantIndex();
    void scheduleVodVariantIndexBuild(bool force = false);
    // The pool of the cache's, the catalogue's and the category titles (in
    // this order, a later item of an id in an earlier one's place) and its
    // variant maps. Pure; runs on any thread.
    static VodPoolBuild buildVodPool(std::vector<MediaItem> cached,
                                     std::shared_ptr<const std::vector<MediaItem>> catalog,
                                     std::vector<MediaItem> category);
    // Synchronous build over the pool; installs for `stamp`.
    void buildVodVariantIndexSync(const std::vector<MediaItem> &pool, std::int64_t stamp);
    // Arms the resume of an owed build after focus or foreground.
    void scheduleDeferredVodVariantIndexResume(const QString &reason,
                                               std::optional<std::int64_t> blurredForMs = std::nullopt);
    void resumeDeferredVodVariantIndex();
    // The shell lost the focus or the app went to the background.
    void noteShellAway(bool background);
    std::optional<QString> canonicalVodGroupKey(const MediaItem &item);
    std::shared_ptr<const VodCatalogIdentity> catalogIdentityLookup();
    // Drops the index after item identities changed.
    void invalidateVodVariantIndex();
    // The cache content changed: revision up, derived caches dropped.
    void touchVodCache();
    void replaceVodCacheItem(const MediaItem &item);
    // Lays a plan's families over the index: per family the members of other
    // sources stay, the plan's source's members become the plan's.
    // The copy of the index is made on a worker; `plan` must outlive the task.
    QCoro::Task<> mergePackedVodVariantIndex(const VodIngestPlan &plan, QString sourceId);

    // ---- Visibility.
    bool isSourceVodContentVisible(const std::optional<QString> &sourceId) const;
    bool isListedVodSourceVisible(const std::optional<QString> &sourceId) const;
    // Source filter of database queries: none before the sources are known
    // and no source qualifies.
    std::optional<QStringList> vodAllowedSourceIds(const std::optional<QStringList> &sourceKeys = std::nullopt) const;

    // ---- Variant choice.
    // The family members found for an item id in the database; set by the holder.
    std::function<const QList<MediaItem> *(const QString &id)> familyOverlayFor;
    // Every variant list adds the item's overlay members.
    std::vector<MediaItem> vodVariantsFor(const MediaItem &item);
    MediaItem resolveVodVariant(const MediaItem &item);
    std::vector<MediaItem> collapseVodVariants(const std::vector<MediaItem> &items);
    static bool vodVariantTitleCompatible(const MediaItem &item, const MediaItem &other);
    // Remembers the choice for the whole family and saves it.
    QCoro::Task<> setPreferredVodVariant(MediaItem variant);
    VodFamilyLayout vodFamilyLayoutFor(const MediaItem &item);
    int vodSourceCountFor(const MediaItem &item);
    int vodVariantCountFor(const MediaItem &item);
    // The key that makes two shelf or search entries one title: "series:" or
    // "vod:" and the family key of a series or film, "id:" and the id of
    // anything else but a series; a series without a family key by its
    // AniList id ("al:"), TMDB id ("tmdb-tv:") or title and year ("series:").
    QString searchDedupeKey(const MediaItem &item);
    // What searchDedupeKey takes from the item alone (no index state), so a
    // caller may keep it while the item's fields stay the same.
    struct DedupeKeyInput {
        std::optional<QString> groupKey;
        // The name aliases, read only when there is no group key.
        QStringList aliases;
        // The key when no family key is found.
        QString fallback;
    };
    static DedupeKeyInput dedupeKeyInput(const MediaItem &item);
    // The index state the family keys are looked up in, taken once for a
    // loop that changes nothing of the index or the catalogue meanwhile.
    struct FamilyKeyLookup {
        const VodVariantMaps *maps = nullptr;
        std::shared_ptr<const VodCatalogIdentity> identity;
        // Keeps `maps` alive, so that an address seen again is the same state.
        std::shared_ptr<const VodVariantMaps> mapsOwner;
    };
    FamilyKeyLookup familyKeyLookup();
    // searchDedupeKey with the item's part worked out before.
    QString searchDedupeKey(const MediaItem &item, const DedupeKeyInput &input, const FamilyKeyLookup &lookup);

private:
    // The members of an item's family, unranked; false when it stands alone.
    bool collectVodVariants(const MediaItem &item, VodCacheMap &result);
    static std::optional<QString> canonicalGroupKeyIn(const FamilyKeyLookup &lookup,
                                                      const std::optional<QString> &groupKey,
                                                      const QStringList &aliases);
    QCoro::Task<> finishVodVariantIndexBuild(std::int64_t stamp);
    // The pool of the lent cache items (none when the cache took them back
    // first), the catalogue and the category items, built on a worker.
    static QCoro::Task<VodPoolBuild> buildVodPoolInIsolate(std::shared_ptr<VodCacheLoan> loan,
                                                           std::shared_ptr<const std::vector<MediaItem>> catalog,
                                                           std::vector<MediaItem> category);
    void installMaps(std::shared_ptr<const VodVariantMaps> maps, std::int64_t stamp);
    const MediaItem *itemById(const QString &id) const;
    bool earlyPaintGuard() const;

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    LibraryVodState &m_state;
    // The source of each id a merged plan brought, for ids not held in memory.
    QHash<QString, QString> m_memberSources;
    // Counts the recordings into m_memberSources.
    std::uint64_t m_memberSourcesRevision = 0;
};

} // namespace kivo
