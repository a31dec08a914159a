// The variant choice: the variants of an item's family, the one to open, a
// list collapsed to one entry per family, the remembered choice, the
// version picker's layout and the counts of tiles.
#include "providers/library/vod/library_vod_index.h"

#include "core/json_read.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/vod/library_vod.h"
#include "services/iptv/vod_family_layout.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/vod_variant_index.h"
#include "services/library/series_watchlist.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

const QString *preferredVariantIdFor(const StringMap &map, const QString &key) {
    return stringMapValue(map, key);
}

} // namespace

// Gathers the family through collectVodVariants and ranks it by preferred languages. When nothing
// was gathered, because the item is outside the film and series families, the early paint guard is
// up or no member is visible, the item stands alone if its source is visible. Otherwise the list
// is empty, so callers must not assume a first element.
std::vector<MediaItem> LibraryVodIndex::vodVariantsFor(const MediaItem &item) {
    VodCacheMap result;
    if (!collectVodVariants(item, result)) {
        if (isSourceVodContentVisible(item.sourceId))
            return {item};
        return {};
    }
    std::vector<MediaItem> out(result.items().cbegin(), result.items().cend());
    VodGrouping::RankOptions options;
    options.preferredLangs = m_library.locale().preferredContentLangs();
    // The sort is stable, so variants that compare equal keep the order they had in result.
    std::stable_sort(out.begin(), out.end(), [&options](const MediaItem &a, const MediaItem &b) {
        return VodGrouping::compareVariants(a, b, options) < 0;
    });
    return out;
}

// Fills result, unranked, by following keys to members: first the item's own key, its canonical
// key and its name aliases, then the identity keys of whatever those brought in, and last the
// overlay. Returns false when result stays empty or the lookup is not allowed to run.
bool LibraryVodIndex::collectVodVariants(const MediaItem &item, VodCacheMap &result) {
    if (!isVodMovieFamilyItem(item) || earlyPaintGuard())
        return false;
    ensureVodVariantIndex();
    const VodVariantMaps *maps = readableMaps();
    // The shared pointer keeps this catalogue state alive while the lambdas below hold iterators
    // into it. The maps pointer may be null and is tested before each use.
    const std::shared_ptr<const VodCatalogIdentity> identity = catalogIdentityLookup();
    const std::optional<QString> ownKey = VodGrouping::groupKey(item);

    // Whether the held entry of the item's id is the item itself, whose key is ownKey.
    bool ownHeld = false;
    auto addMember = [&](const MediaItem &member) {
        if (isVodMovieFamilyItem(member) && isSourceVodContentVisible(member.sourceId)) {
            // A catalogue copy with the item's id may carry other fields than the item passed in,
            // so ownKey can no longer be reused for the held entry.
            if (member.id == item.id)
                ownHeld = false;
            result.insert(member);
        }
    };
    // The item goes in first, so it counts even when no index knows it. If its source is hidden it
    // is left out, yet visible siblings can still be gathered.
    if (isSourceVodContentVisible(item.sourceId)) {
        result.insert(item);
        ownHeld = true;
    }

    // The variant index's canonical map is asked first; the catalogue's aliases answer only when
    // it has no entry for the key.
    auto targetOf = [&](const QString &key) -> std::optional<QString> {
        if (maps)
            if (const QString *family = maps->canonical.find(key))
                return *family;
        if (const auto it = identity->aliasToIdentity.constFind(key); it != identity->aliasToIdentity.constEnd())
            return *it;
        return std::nullopt;
    };
    auto addKey = [&](const std::optional<QString> &key) {
        if (!key || key->isEmpty())
            return;
        std::optional<QString> target = targetOf(*key);
        // A key that is its own target would otherwise be walked twice.
        if (target && *target == *key)
            target.reset();
        const bool targetIsIdentity = target && VodGrouping::isIdentityGroupKey(*target);
        QStringList handled{*key};
        if (target)
            handled.append(*target);
        for (const QString &k : std::as_const(handled)) {
            // A "name:" key that no identity claims is weak evidence, since different titles can
            // share a name. It is followed only when it leads to an identity key or is the item's
            // own key; an alias with neither is skipped.
            const bool unownedName =
                k.startsWith(QLatin1String("name:")) && !identity->aliasToIdentity.contains(k);
            if (unownedName && !targetIsIdentity && k != ownKey)
                continue;
            if (maps)
                if (const QStringList *ids = maps->families.find(k))
                    for (const QString &id : *ids)
                        if (const MediaItem *member = itemById(id))
                            addMember(*member);
            if (const auto it = identity->catalogByKey.constFind(k); it != identity->catalogByKey.constEnd())
                for (const MediaItem &member : *it) {
                    if (unownedName) {
                        const std::optional<QString> memberKey = VodGrouping::groupKey(member);
                        // In an unclaimed name bucket, a member with an identity key of its own
                        // joins only if that key is the target. Without a target every such member
                        // is turned away, while members that have no identity key pass.
                        if (memberKey && VodGrouping::isIdentityGroupKey(*memberKey) && memberKey != target)
                            continue;
                    }
                    addMember(member);
                }
        }
    };

    // canonicalVodGroupKey(item), with the item's keys worked out once.
    const QStringList ownAliases = VodGrouping::nameGroupAliases(item);
    addKey(ownKey);
    // The aliases are handed over only when the item has no group key, the same rule
    // dedupeKeyInput follows.
    addKey(canonicalGroupKeyIn(familyKeyLookup(), ownKey, ownKey ? QStringList() : ownAliases));
    for (const QString &alias : ownAliases)
        addKey(alias);
    // A copy is walked because addKey inserts into result during the loop. Members added by this
    // round do not have their own keys followed in turn.
    const QList<MediaItem> gathered = result.items();
    // Taken together with the copy: ownHeld may change during the loop, but the copied entry stays
    // what it was.
    const bool ownGathered = ownHeld;
    for (const MediaItem &member : gathered) {
        const std::optional<QString> key =
            ownGathered && member.id == item.id ? ownKey : VodGrouping::groupKey(member);
        if (key && VodGrouping::isIdentityGroupKey(*key))
            addKey(key);
    }
    // Overlay members only fill gaps: an id already gathered keeps its entry, and the visibility
    // check in addMember still applies.
    if (familyOverlayFor)
        if (const QList<MediaItem> *found = familyOverlayFor(item.id))
            for (const MediaItem &member : *found)
                if (!result.contains(member.id))
                    addMember(member);
    return !result.isEmpty();
}

// Decides whether one variant may stand in for another. Matching raw titles settle it before the
// platform label test, so that test only rejects pairs whose raw titles differ; display titles are
// the last resort.
bool LibraryVodIndex::vodVariantTitleCompatible(const MediaItem &item, const MediaItem &other) {
    if (&item == &other || item.id == other.id)
        return true;
    if (SeriesWatchlistTitle::titlesMatch(item.title, other.title))
        return true;
    if (SeriesWatchlistTitle::isPlatformLabel(item.title) != SeriesWatchlistTitle::isPlatformLabel(other.title))
        return false;
    return SeriesWatchlistTitle::titlesMatch(VodGrouping::displayTitle(item), VodGrouping::displayTitle(other));
}

// Picks the variant to open: a remembered choice first, then the best language rank. With no
// variants the item comes back unchanged, even if its source is hidden.
MediaItem LibraryVodIndex::resolveVodVariant(const MediaItem &item) {
    const std::vector<MediaItem> variants = vodVariantsFor(item);
    if (variants.empty())
        return item;
    if (variants.size() == 1)
        return variants.front();
    const StringMap &preferred = m_library.state().preferredVodVariants;
    auto savedUnder = [&](const QString &key) -> const MediaItem * {
        const QString *id = preferredVariantIdFor(preferred, key);
        if (!id)
            return nullptr;
        // A remembered id counts only while it is among the current variants and its title fits.
        // Otherwise the lookup falls through to the next key or to the ranking.
        for (const MediaItem &variant : variants)
            if (variant.id == *id && vodVariantTitleCompatible(item, variant))
                return &variant;
        return nullptr;
    };
    const QString preferenceKey = VodGrouping::preferenceKey(item);
    if (const MediaItem *saved = savedUnder(preferenceKey))
        return *saved;
    if (const std::optional<QString> family = canonicalVodGroupKey(item); family && *family != preferenceKey)
        if (const MediaItem *saved = savedUnder(*family))
            return *saved;
    std::vector<const MediaItem *> candidates;
    for (const MediaItem &variant : variants)
        if (vodVariantTitleCompatible(item, variant))
            candidates.push_back(&variant);
    // No title may fit when the item itself was left out for its hidden source. Taking every
    // variant then keeps candidates filled, which the dereference of best at the end relies on.
    if (candidates.empty())
        for (const MediaItem &variant : variants)
            candidates.push_back(&variant);
    const QStringList langs = m_library.locale().preferredContentLangs();
    const MediaItem *best = nullptr;
    int bestRank = 0;
    for (const MediaItem *candidate : candidates) {
        const int rank = VodGrouping::rankFor(*candidate, langs);
        // Equal ranks go to the display title that sorts first, and a full tie keeps the earlier
        // variant. With ranks 5, 7, 7 the second 7 wins only if its title sorts before the first
        // one's.
        if (!best || rank > bestRank || (rank == bestRank && VodGrouping::compareDisplayTitle(*candidate, *best) < 0)) {
            best = candidate;
            bestRank = rank;
        }
    }
    return *best;
}

// Keeps one entry per family at the position of its first item, so families A, B, A give two
// entries. The entry is the resolved variant, which need not be in the input. Items without a
// family key pass through, duplicates included.
std::vector<MediaItem> LibraryVodIndex::collapseVodVariants(const std::vector<MediaItem> &items) {
    ensureVodVariantIndex();
    std::vector<MediaItem> out;
    out.reserve(items.size());
    QSet<QString> families;
    for (const MediaItem &item : items) {
        if (!isVodMovieFamilyItem(item)) {
            out.push_back(item);
            continue;
        }
        const std::optional<QString> family = canonicalVodGroupKey(item);
        if (!family) {
            out.push_back(item);
            continue;
        }
        if (families.contains(*family))
            continue;
        families.insert(*family);
        out.push_back(resolveVodVariant(item));
    }
    return out;
}

// Stores the choice under the keys of every family member, so resolveVodVariant finds it whichever
// variant it starts from. The variant is taken by value because the coroutine can outlive the
// caller's object.
QCoro::Task<> LibraryVodIndex::setPreferredVodVariant(MediaItem variant) {
    QStringList keys;
    auto add = [&keys](const std::optional<QString> &key) {
        if (key && !keys.contains(*key))
            keys.append(*key);
    };
    add(VodGrouping::preferenceKey(variant));
    add(canonicalVodGroupKey(variant));
    for (const MediaItem &member : vodVariantsFor(variant)) {
        // A member without a group key is remembered by its id.
        add(VodGrouping::groupKey(member).value_or(member.id));
        add(canonicalVodGroupKey(member));
    }
    StringMap map = m_library.state().preferredVodVariants;
    for (const QString &key : std::as_const(keys)) {
        auto at = std::find_if(map.begin(), map.end(), [&key](const auto &entry) { return entry.first == key; });
        if (at != map.end())
            at->second = variant.id;
        else
            map.append({key, variant.id});
    }
    m_library.state().preferredVodVariants = map;
    // Memory, revision and listeners are brought up to date before the first suspension, so
    // readers see the choice without waiting for the write. Nothing here rolls it back if the save
    // fails.
    ++m_library.state().vodVariantRevision;
    m_library.notifyListeners();
    LibraryStore store = m_library.store();
    co_await store.savePreferredVodVariants(std::move(map));
}

VodFamilyLayout LibraryVodIndex::vodFamilyLayoutFor(const MediaItem &item) {
    return VodGrouping::familyLayout(vodVariantsFor(item), m_library.locale().preferredContentLangs());
}

// Counts distinct trimmed source ids, so "a", "a " and a variant without a source give 1. The
// result is 0 when no visible variant names a source.
int LibraryVodIndex::vodSourceCountFor(const MediaItem &item) {
    // The variants' order does not count here, so they are not ranked.
    QSet<QString> ids;
    const auto add = [&ids](const MediaItem &variant) {
        if (variant.sourceId && !variant.sourceId->trimmed().isEmpty())
            ids.insert(variant.sourceId->trimmed());
    };
    VodCacheMap result;
    if (collectVodVariants(item, result)) {
        for (const MediaItem &variant : result.items())
            add(variant);
    } else if (isSourceVodContentVisible(item.sourceId)) {
        add(item);
    }
    return int(ids.size());
}

int LibraryVodIndex::vodVariantCountFor(const MediaItem &item) {
    return int(vodVariantsFor(item).size());
}

// Builds the key under which search results count as the same title. The family key wins; without
// one, a film or episode is told apart by its id alone, and a series falls back to its AniList id,
// its TMDB id, then title and year. Ids of zero or less count as missing, and a missing year
// leaves the key ending in "|".
QString LibraryVodIndex::searchDedupeKey(const MediaItem &item) {
    const bool series = item.kind == MediaKind::series;
    if (series || (item.kind == MediaKind::vod && !item.isEpisode()))
        if (const std::optional<QString> family = canonicalVodGroupKey(item); family && !family->isEmpty())
            return (series ? QStringLiteral("series:") : QStringLiteral("vod:")) + *family;
    if (!series)
        return QStringLiteral("id:") + item.id;
    if (item.anilistId.value_or(0) > 0)
        return QStringLiteral("al:") + QString::number(*item.anilistId);
    if (item.tmdbId.value_or(0) > 0)
        return QStringLiteral("tmdb-tv:") + QString::number(*item.tmdbId);
    return QStringLiteral("series:") + VodGrouping::normalizeTitle(item.title) + u'|' +
           (item.year ? QString::number(*item.year) : QString());
}

// Works out the parts of the key that depend on the item alone, leaving the family lookup to the
// searchDedupeKey overload that takes them.
LibraryVodIndex::DedupeKeyInput LibraryVodIndex::dedupeKeyInput(const MediaItem &item) {
    DedupeKeyInput input;
    const bool series = item.kind == MediaKind::series;
    if (series || (item.kind == MediaKind::vod && !item.isEpisode())) {
        input.groupKey = VodGrouping::groupKey(item);
        if (!input.groupKey)
            input.aliases = VodGrouping::nameGroupAliases(item);
    }
    // The same chain as in searchDedupeKey(item). Both must change together, or one title would
    // get different keys from the two paths.
    if (!series)
        input.fallback = QStringLiteral("id:") + item.id;
    else if (item.anilistId.value_or(0) > 0)
        input.fallback = QStringLiteral("al:") + QString::number(*item.anilistId);
    else if (item.tmdbId.value_or(0) > 0)
        input.fallback = QStringLiteral("tmdb-tv:") + QString::number(*item.tmdbId);
    else
        input.fallback = QStringLiteral("series:") + VodGrouping::normalizeTitle(item.title) + u'|' +
                         (item.year ? QString::number(*item.year) : QString());
    return input;
}

// Finishes the key from prepared parts and a given lookup. The input must come from this same
// item, since only the kind prefix is read from the item here.
QString LibraryVodIndex::searchDedupeKey(const MediaItem &item, const DedupeKeyInput &input,
                                         const FamilyKeyLookup &lookup) {
    const bool series = item.kind == MediaKind::series;
    if (series || (item.kind == MediaKind::vod && !item.isEpisode()))
        if (const std::optional<QString> family = canonicalGroupKeyIn(lookup, input.groupKey, input.aliases);
            family && !family->isEmpty())
            return (series ? QStringLiteral("series:") : QStringLiteral("vod:")) + *family;
    return input.fallback;
}

} // namespace kivo
