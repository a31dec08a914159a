/*
 * Turns raw search hits into the list to show: variants of one film, series or channel become one
 * entry, then the list is sorted and cut to the limit. A Run carries the state through four steps
 * that must keep their order: pool the hits with their known variants, cluster the pool, pick one
 * entry for each family key, and sort. The same steps run in one go or with pauses for the UI.
 * Separately, it chooses films without a TMDB id from the hits and enriches them in the
 * background, where a newer run replaces an older one.
 */
#include "providers/library/search/search_hit_collapse.h"

#include "compat/ui_yield.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/vod_variant_index.h"
#include "services/metadata/external_ids.h"

#include <QSet>
#include <algorithm>
#include <memory>

namespace kivo {

namespace {

const QString kEpgTag = QStringLiteral("epg");

// A film must carry no season, episode or series id; a VOD item with one of these is treated as
// part of a series and grouped with the other hits.
bool isSearchFilmOrSeries(const MediaItem &item) {
    if (item.kind == MediaKind::series)
        return true;
    return item.kind == MediaKind::vod && !item.seasonNumber && !item.episodeNumber &&
           (!item.seriesId || item.seriesId->trimmed().isEmpty());
}

// Live items tagged as guide entries aren't channels, so they skip the channel families and are
// deduplicated by the index's key.
bool isChannel(const MediaItem &item) {
    return item.kind == MediaKind::live && !item.tags.contains(kEpgTag);
}

bool hasTmdbId(const MediaItem &item) {
    const std::optional<qint64> id =
        ExternalIds::resolvedTmdbId(item.id, item.originalTitle, item.title, item.tmdbId, item.tags);
    return id && *id >= 1;
}

} // namespace

SearchHitCollapse::SearchHitCollapse(LibraryProvider &library) : m_library(library) {}

// If the base title comes out empty, the whole name is used instead. If even that normalises to
// nothing, the item's id becomes the key, so channels without a usable name don't all fall into
// one family.
QString SearchHitCollapse::searchLiveFamilyKey(const MediaItem &item) {
    const QString name = item.channelName.value_or(item.title).trimmed();
    const QString base = ChannelQuality::baseTitle(name);
    const QString key = ChannelQuality::normalizeKey(base.isEmpty() ? name : base);
    return key.isEmpty() ? QStringLiteral("id:") + item.id : QStringLiteral("live:") + key;
}

// Called for a channel whose family is already listed. Keeps one entry, prefers the one with more
// catch-up days, and remembers the larger number for both ids.
void SearchHitCollapse::mergeSearchLiveCatchup(std::vector<MediaItem> &result, const MediaItem &item) {
    LibraryLive &live = m_library.live();
    const std::int64_t a = item.catchupDays >= 1 ? item.catchupDays : live.liveFamilyCatchupDays(item);
    if (a > 0)
        live.rememberFamilyCatchupDays(item.id, a);
    const QString key = searchLiveFamilyKey(item);
    // The key isn't stored with the result, so it's worked out again for each listed channel until
    // one matches.
    const auto entry = std::find_if(result.begin(), result.end(), [&](const MediaItem &m) {
        return isChannel(m) && searchLiveFamilyKey(m) == key;
    });
    if (entry == result.end())
        return;
    const std::int64_t d = entry->catchupDays;
    const std::int64_t b = d > 0 ? d : live.liveFamilyCatchupDays(*entry);
    if (const std::int64_t most = std::max(a, b); most > 0) {
        live.rememberFamilyCatchupDays(item.id, most);
        live.rememberFamilyCatchupDays(entry->id, most);
    }
    // An item with its own days replaces an entry without any, even if the entry's family value is
    // higher: with d=0, b=9 and 3 days on the item, the item wins. Otherwise more days win: 7
    // replaces 5, while 3 leaves 7 alone. Assigning in place keeps the entry's position.
    if ((d < 1 && item.catchupDays > 0) || (b < a && a > 0))
        *entry = item;
}

// The state of one collapse between its steps.
struct SearchHitCollapse::Run {
    int limit = 0;
    QString query;
    std::vector<MediaItem> vodList;
    std::vector<MediaItem> others;
    std::vector<MediaItem> pool;
    VodVariantMaps poolMaps;
    std::vector<MediaItem> result;
};

// Runs the steps without a pause. The order here and in the steps array of the yielding form must
// stay the same, or the two give different lists.
std::vector<MediaItem> SearchHitCollapse::collapseSearchHits(const std::vector<MediaItem> &hits, int limit,
                                                             const QString &query) {
    Run run = startRun(hits, limit, query);
    poolStep(run);
    clusterStep(run);
    keyStep(run);
    orderStep(run);
    return std::move(run.result);
}

// The hits and the query are taken by value because the coroutine outlives the call and the
// caller's objects may be gone after a pause.
QCoro::Task<std::vector<MediaItem>> SearchHitCollapse::collapseSearchHitsYielding(std::vector<MediaItem> hits,
                                                                                  int limit, QString query) {
    QPointer<LibraryProvider> self(&m_library);
    Run run = startRun(hits, limit, query);
    Stopwatch slice;
    using Step = void (SearchHitCollapse::*)(Run &);
    const Step steps[] = {&SearchHitCollapse::poolStep, &SearchHitCollapse::clusterStep,
                          &SearchHitCollapse::keyStep, &SearchHitCollapse::orderStep};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // No pause before the first step, so four steps have three pauses. The steps reach into
        // the library, which is why it's tested after each pause.
        if (i > 0) {
            QCoro::Task<> yielding = endUiSlice(slice, QStringLiteral("search-collapse"));
            co_await yielding;
            if (gone(self))
                co_return {};
        }
        (this->*steps[i])(run);
    }
    co_return std::move(run.result);
}

SearchHitCollapse::Run SearchHitCollapse::startRun(const std::vector<MediaItem> &hits, int limit,
                                                   const QString &query) {
    Run run;
    run.limit = limit;
    run.query = query;
    for (const MediaItem &hit : hits)
        (isSearchFilmOrSeries(hit) ? run.vodList : run.others).push_back(hit);
    return run;
}

// Hits go in first, variants from the index after them, each id once. Hits A and B, where A has
// the variants B and C, give the pool A, B, C.
void SearchHitCollapse::poolStep(Run &run) {
    LibraryVodIndex &index = m_library.vod().index();
    QSet<QString> pooled;
    for (const MediaItem &item : run.vodList)
        if (!pooled.contains(item.id)) {
            pooled.insert(item.id);
            run.pool.push_back(item);
        }
    for (const MediaItem &item : run.vodList)
        for (const MediaItem &variant : index.vodVariantsFor(item))
            if (!pooled.contains(variant.id)) {
                pooled.insert(variant.id);
                run.pool.push_back(variant);
            }
}

void SearchHitCollapse::clusterStep(Run &run) {
    if (!run.pool.empty())
        run.poolMaps = VodVariantIndex::clusterItems(run.pool);
    // The later steps work from the maps, so the pooled copies are released here.
    run.pool.clear();
}

// Walks the hits in their given order and lets the first of each family stand for it. Films,
// series, channels and the rest share one set of keys, whose prefixes keep the kinds apart.
void SearchHitCollapse::keyStep(Run &run) {
    LibraryVodIndex &index = m_library.vod().index();
    const VodVariantMaps &poolMaps = run.poolMaps;
    // May be null, and is used only inside this step, which has no pause during which the index
    // could change.
    const VodVariantMaps *indexMaps = index.readableMaps();
    const std::shared_ptr<const VodCatalogIdentity> identity =
        run.vodList.empty() ? nullptr : index.catalogIdentityLookup();
    // The pool's clusters are asked first because they include the hits of this very search; the
    // library's index and the identity lookup only fill gaps.
    auto canonicalFor = [&](const QString &k) -> std::optional<QString> {
        if (const QString *v = poolMaps.canonical.find(k))
            return *v;
        if (indexMaps)
            if (const QString *v = indexMaps->canonical.find(k))
                return *v;
        if (identity)
            if (const auto it = identity->aliasToIdentity.constFind(k);
                it != identity->aliasToIdentity.constEnd())
                return *it;
        return std::nullopt;
    };
    auto vodFamilyKey = [&](const MediaItem &item) {
        // A group key is enough by itself, known to the maps or not. Name aliases count only if
        // one leads to a known family; if none does, the item stays alone under its id.
        if (const std::optional<QString> k = VodGrouping::groupKey(item))
            return QStringLiteral("vod:") + canonicalFor(*k).value_or(*k);
        for (const QString &alias : VodGrouping::nameGroupAliases(item))
            if (const std::optional<QString> c = canonicalFor(alias))
                return QStringLiteral("vod:") + *c;
        return QStringLiteral("id:") + item.id;
    };

    std::vector<MediaItem> &result = run.result;
    QSet<QString> keys;
    for (const MediaItem &item : run.vodList) {
        const QString key = vodFamilyKey(item);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        result.push_back(index.resolveVodVariant(item));
    }
    for (const MediaItem &item : run.others) {
        if (!isChannel(item)) {
            const QString key = index.searchDedupeKey(item);
            if (!keys.contains(key)) {
                keys.insert(key);
                result.push_back(item);
            }
            continue;
        }
        const QString key = searchLiveFamilyKey(item);
        if (!keys.contains(key)) {
            keys.insert(key);
            result.push_back(item);
        } else {
            // A repeated channel isn't simply dropped, since it may offer more catch-up days than
            // the one listed.
            mergeSearchLiveCatchup(result, item);
        }
    }
}

// Sorting comes before cutting, so the limit removes the weakest entries rather than the latest
// ones. Scores 5, 9 and 9 put the two nines first, ordered between themselves by title.
void SearchHitCollapse::orderStep(Run &run) {
    std::vector<MediaItem> &result = run.result;
    const QString trimmed = run.query.trimmed();
    if (trimmed.isEmpty()) {
        std::stable_sort(result.begin(), result.end(), [](const MediaItem &a, const MediaItem &b) {
            return VodGrouping::compareDisplayTitle(a, b) < 0;
        });
    } else {
        std::vector<std::pair<int, MediaItem>> scored;
        scored.reserve(result.size());
        // Moving m in the same call as scoring it is fine: std::move is only a cast, and the item
        // is moved when the pair is built, after the score is known.
        for (MediaItem &m : result)
            scored.emplace_back(IptvSearchQuery::scoreItem(trimmed, m, &VodGrouping::displayTitle),
                                std::move(m));
        std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
            if (a.first != b.first)
                return a.first > b.first;
            return VodGrouping::compareDisplayTitle(a.second, b.second) < 0;
        });
        result.clear();
        for (auto &[score, m] : scored)
            result.push_back(std::move(m));
    }
    // A negative limit means no limit, while 0 empties the list.
    if (run.limit >= 0 && result.size() > std::size_t(run.limit))
        result.resize(std::size_t(run.limit));
}

// Picks Xtream films that have a stream id but no TMDB id, at most kMaxEnrichSeeds of them. A film
// without a year or a significant title word is passed over, because the key below needs both.
std::vector<MediaItem> SearchHitCollapse::searchTmdbEnrichmentSeeds(const std::vector<MediaItem> &hits) {
    std::vector<MediaItem> seeds;
    QSet<QString> keys;
    for (const MediaItem &item : hits) {
        if (int(seeds.size()) >= kMaxEnrichSeeds)
            break;
        if (item.origin != MediaOrigin::iptvXtream || item.kind != MediaKind::vod || item.seasonNumber ||
            item.episodeNumber || (item.seriesId && !item.seriesId->trimmed().isEmpty()) ||
            item.streamId.value_or(QString()).isEmpty())
            continue;
        if (hasTmdbId(item))
            continue;
        const std::optional<qint64> year =
            item.year ? std::optional<qint64>(*item.year) : VodGrouping::yearFromTitle(item.title);
        if (!year)
            continue;
        const QStringList tokens = VodGrouping::significantTitleTokens(item.title);
        if (tokens.isEmpty())
            continue;
        // Year and longest word form the key, so likely variants of one film use up a single seed:
        // 2011 with the words night and harbour gives 2011:harbour. On equal length the earlier
        // word stays.
        QString longest = tokens.first();
        for (const QString &t : tokens)
            if (t.size() > longest.size())
                longest = t;
        const QString key = QString::number(*year) + QLatin1Char(':') + longest;
        if (keys.contains(key))
            continue;
        keys.insert(key);
        seeds.push_back(item);
    }
    return seeds;
}

QCoro::Task<> SearchHitCollapse::enrichMissingTmdbForSearchHits(std::vector<MediaItem> hits) {
    const std::vector<MediaItem> seeds = searchTmdbEnrichmentSeeds(hits);
    if (seeds.empty())
        co_return;
    // Raised only when there are seeds, so a search with nothing to enrich doesn't stop a run in
    // progress.
    const int generation = ++m_enrichGeneration;
    QPointer<LibraryProvider> self(&m_library);
    bool found = false;
    for (const MediaItem &seed : seeds) {
        if (gone(self) || generation != m_enrichGeneration)
            co_return;
        QCoro::Task<> yielding = m_library.lifecycle().yieldToBrowse(QStringLiteral("search-tmdb-enrich"));
        co_await yielding;
        if (gone(self) || generation != m_enrichGeneration)
            co_return;
        // The cached item may be newer than the hit and may have gained an id since, for instance
        // through an earlier seed. It's copied because the pointer into the cache shouldn't be
        // relied on across the wait below.
        const MediaItem *cached = m_library.vod().state().cache.find(seed.id);
        MediaItem current = cached ? *cached : seed;
        if (hasTmdbId(current))
            continue;
        LibraryVodTitles::EnrichOptions options;
        options.discoverSiblings = true;
        options.awaitSiblings = true;
        options.userFacing = false;
        QCoro::Task<MediaItem> enriching =
            m_library.vod().titles().enrichVodItem(std::move(current), options);
        const MediaItem enriched = co_await enriching;
        if (gone(self))
            co_return;
        found = found || (enriched.tmdbId && *enriched.tmdbId > 0);
    }
    // The index is invalidated and listeners are told once for the whole run, and only if an id
    // was found. A run that was replaced does neither.
    if (!found || gone(self) || generation != m_enrichGeneration)
        co_return;
    m_library.vod().index().invalidateVodVariantIndex();
    m_library.notifyListeners();
}

std::vector<MediaItem>
SearchHitCollapse::vodVariantsForSearch(const MediaItem &item,
                                        const QHash<QString, QList<MediaItem>> &index) {
    // An empty list in the given index counts as no entry, so the library's own index is asked
    // instead.
    if (const auto it = index.constFind(item.id); it != index.constEnd() && !it->isEmpty())
        return std::vector<MediaItem>(it->cbegin(), it->cend());
    return m_library.vod().index().vodVariantsFor(item);
}

} // namespace kivo
