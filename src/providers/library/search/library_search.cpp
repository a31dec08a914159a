/*
 * Completes title families from the VOD database and keeps them in an overlay keyed by item id.
 * Home-shelf items wait in a queue that a single pump empties one by one; each is searched by
 * title, its hits are clustered and ranked, and the family is merged into the overlay. Sets of
 * queued ids and of hydrating and hydrated family keys keep work from being repeated. A change to
 * the overlay raises a revision in the library state, by which the pump decides whether to notify
 * listeners. After a wait, the provider is checked before state is used.
 */
#include "providers/library/search/library_search.h"

#include "compat/detach.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/search/guide_search_hits.h"
#include "providers/library/search/remote_search.h"
#include "providers/library/search/search_hit_collapse.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/vod_variant_index.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {

const QString kSearchTag = QStringLiteral("vod");

// A held family with such a member counts as complete in hydrateVodFamilyFromDb.
bool fromPlaylistOrPanel(const MediaItem &item) {
    return item.origin == MediaOrigin::iptvXtream || item.origin == MediaOrigin::iptvM3u;
}

} // namespace

LibrarySearch::LibrarySearch(LibraryProvider &library)
    : m_library(library), m_collapse(std::make_unique<SearchHitCollapse>(library)),
      m_guideHits(std::make_unique<GuideSearchHits>(library)),
      m_remote(std::make_unique<RemoteSearch>(library)) {}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
LibrarySearch::~LibrarySearch() = default;

int LibrarySearch::vodFamilyOverlayStamp() const {
    return m_library.state().vodFamilyOverlayRevision;
}

// The pointer leads into the overlay's hash, so a later merge can invalidate it. Use it at once
// and do not keep it across a wait.
const QList<MediaItem> *LibrarySearch::familyOverlayFor(const QString &id) const {
    const auto it = m_state.vodFamilyOverlay.constFind(id);
    return it == m_state.vodFamilyOverlay.constEnd() ? nullptr : &*it;
}

bool LibrarySearch::isSearchFilm(const MediaItem &item) {
    // A series id made only of blanks counts as none.
    return item.kind == MediaKind::vod && !item.seasonNumber && !item.episodeNumber &&
           (!item.seriesId || item.seriesId->trimmed().isEmpty());
}

// Members that share a key are hydrated together: once one is done, requests for the others return
// early.
QString LibrarySearch::hydrationKeyOf(const MediaItem &item) {
    if (const std::optional<QString> canonical = m_library.vod().index().canonicalVodGroupKey(item);
        canonical && !canonical->isEmpty())
        return *canonical;
    if (const std::optional<QString> group = VodGrouping::groupKey(item); group && !group->isEmpty())
        return *group;
    return item.id;
}

// ---- The home hydrate pump

void LibrarySearch::enqueueHomeFamilyHydrate(const QList<MediaItem> &items) {
    if (!m_library.vod().dbActive() || m_library.isDisposed())
        return;
    bool added = false;
    for (const MediaItem &item : items) {
        // Queued items are recognised by id, finished work by family key. Two members of one
        // family can thus both be queued; the second is turned away by hydrateVodFamilyFromDb when
        // its turn comes.
        if (!LibraryVodIndex::isVodMovieFamilyItem(item) || m_state.homeFamilyHydrateQueued.contains(item.id))
            continue;
        const QString key = hydrationKeyOf(item);
        if (m_state.hydratedVodFamilies.contains(key) || m_state.hydratingVodFamilies.contains(key))
            continue;
        m_state.homeFamilyHydrateQueue.push_back(item);
        m_state.homeFamilyHydrateQueued.insert(item.id);
        added = true;
    }
    if (added)
        scheduleHomeFamilyHydratePump();
}

void LibrarySearch::scheduleHomeFamilyHydratePump() {
    // The two flags allow one pending timer or one running pump at a time. Items added while the
    // pump runs are picked up by its loop.
    if (m_library.isDisposed() || m_state.homeFamilyHydrateScheduled || m_state.homeFamilyHydrateRunning ||
        m_state.homeFamilyHydrateQueue.empty())
        return;
    m_state.homeFamilyHydrateScheduled = true;
    QPointer<LibraryProvider> self(&m_library);
    // The zero timer postpones the pump to the event loop, so several shelves queued in one go
    // share a run. With the provider as context, the timer does not fire after its destruction.
    QTimer::singleShot(0, &m_library, [self, this] {
        if (gone(self))
            return;
        m_state.homeFamilyHydrateScheduled = false;
        detach(pumpHomeFamilyHydrate(), kSearchTag);
    });
}

// When idle work is not allowed the pump stops and the rest stays queued until it is scheduled
// again.
bool LibrarySearch::pumpMayRun() const {
    return !m_library.isDisposed() && m_library.lifecycle().allowIdleBackgroundWork();
}

QCoro::Task<> LibrarySearch::pumpHomeFamilyHydrate() {
    if (m_state.homeFamilyHydrateRunning || m_library.isDisposed())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    m_state.homeFamilyHydrateRunning = true;
    const int stampAtStart = vodFamilyOverlayStamp();
    try {
        int done = 0;
        while (!m_state.homeFamilyHydrateQueue.empty() && pumpMayRun()) {
            // Taken out of the queue before the wait, because the queue can grow while this
            // coroutine is suspended.
            MediaItem item = std::move(m_state.homeFamilyHydrateQueue.front());
            m_state.homeFamilyHydrateQueue.pop_front();
            m_state.homeFamilyHydrateQueued.remove(item.id);
            // Hydrates without notifying; the pump announces changes in batches instead.
            QCoro::Task<> hydrating = hydrateVodFamilyFromDb(std::move(item), false);
            co_await hydrating;
            if (gone(self))
                co_return;
            // With six items, listeners can be told after the fourth and, below, once more at the
            // end, but only if the overlay has changed since the pump started.
            if (++done % kPumpNotifyEvery == 0 && vodFamilyOverlayStamp() != stampAtStart)
                m_library.notifyListenersAfterIdle();
            // Returns to the event loop between two families.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (gone(self))
                co_return;
        }
    } catch (...) {
        if (!gone(self))
            m_state.homeFamilyHydrateRunning = false;
        throw;
    }
    m_state.homeFamilyHydrateRunning = false;
    if (m_library.isDisposed())
        co_return;
    // Covers a last batch smaller than kPumpNotifyEvery.
    if (vodFamilyOverlayStamp() != stampAtStart)
        m_library.notifyListenersAfterIdle();
    if (!m_state.homeFamilyHydrateQueue.empty() && pumpMayRun())
        scheduleHomeFamilyHydratePump();
}

// ---- One family

QCoro::Task<> LibrarySearch::hydrateVodFamilyFromDb(MediaItem item, bool notify) {
    if (!m_library.vod().dbActive() || !LibraryVodIndex::isVodMovieFamilyItem(item))
        co_return;
    const QString key = hydrationKeyOf(item);
    if (m_state.hydratedVodFamilies.contains(key) || m_state.hydratingVodFamilies.contains(key))
        co_return;
    // Entered before the wait, so a second request for the same family returns at once.
    m_state.hydratingVodFamilies.insert(key);
    QPointer<LibraryProvider> self(&m_library);
    try {
        const QList<MediaItem> *held = familyOverlayFor(item.id);
        // More than one member, with one from a playlist or panel, is enough to skip the database.
        if (held && held->size() > 1 && std::any_of(held->cbegin(), held->cend(), fromPlaylistOrPanel)) {
            m_state.hydratedVodFamilies.insert(key);
        } else {
            const QString title = VodGrouping::displayTitle(item).trimmed();
            // Shorter titles are not searched, and the family is not marked hydrated.
            if (title.size() > 1) {
                VodSearchQuery query;
                query.text = title;
                query.excludeAdult = m_library.sources().parentalExcludeAdult();
                query.limit = kHydrateQueryLimit;
                if (item.kind == MediaKind::series)
                    query.series = true;
                QCoro::Task<std::vector<MediaItem>> searching = m_library.vodDb().searchFts(std::move(query));
                const std::vector<MediaItem> hits = co_await searching;
                if (gone(self))
                    co_return;
                if (!hits.empty())
                    mergeVodSearchFamilyOverlay(vodHydrateOverlayIndex(item, hits), notify);
                // Must follow the merge: a full overlay makes the merge clear this set, and a key
                // inserted earlier would be lost.
                m_state.hydratedVodFamilies.insert(key);
            }
        }
    } catch (const std::exception &error) {
        if (gone(self))
            co_return;
        KivoLog::w(kSearchTag, QStringLiteral("hydrateVodFamilyFromDb failed: ") + errorText(error));
    }
    if (!gone(self))
        m_state.hydratingVodFamilies.remove(key);
}

VodSearchFamilyIndex LibrarySearch::vodHydrateOverlayIndex(const MediaItem &item,
                                                           const std::vector<MediaItem> &hits) {
    std::vector<MediaItem> all;
    all.reserve(hits.size() + 1);
    // Included so that a family can form even if the search did not return the item. A film hit
    // with the same id replaces this copy in vodSearchFamilyIndex.
    all.push_back(item);
    all.insert(all.end(), hits.begin(), hits.end());
    const VodSearchFamilyIndex families = vodSearchFamilyIndex(all);
    const auto it = families.constFind(item.id);
    if (it == families.constEnd() || it->isEmpty())
        return {};
    VodSearchFamilyIndex out;
    // Other families among the hits are left out. A family of A, B and C gives three entries with
    // the same list, so a lookup works from whichever member is at hand.
    for (const MediaItem &member : *it)
        out.insert(member.id, *it);
    return out;
}

// Collects the films and their known variants without duplicates, clusters them, ranks each
// cluster and enters it under each member's id. A film without variants gets a family of one.
VodSearchFamilyIndex LibrarySearch::vodSearchFamilyIndex(const std::vector<MediaItem> &items) {
    QHash<QString, MediaItem> byId;
    std::vector<MediaItem> ordered;
    // The first copy of an id stays, and ordered keeps arrival order, which the hash does not.
    auto store = [&](const MediaItem &m) {
        if (byId.contains(m.id))
            return;
        byId.insert(m.id, m);
        ordered.push_back(m);
    };
    for (const MediaItem &item : items) {
        if (!isSearchFilm(item))
            continue;
        // The item's own entry wins over a variant stored under its id.
        if (byId.contains(item.id)) {
            byId[item.id] = item;
            // Both containers need the new copy: clustering reads ordered, while the members are
            // taken from byId.
            for (MediaItem &m : ordered)
                if (m.id == item.id)
                    m = item;
        } else {
            store(item);
        }
        for (const MediaItem &variant : m_library.vod().index().vodVariantsFor(item))
            store(variant);
    }
    if (ordered.empty())
        return {};
    const VodVariantMaps maps = VodVariantIndex::clusterItems(ordered);
    VodGrouping::RankOptions options;
    options.preferredLangs = m_library.locale().preferredContentLangs();
    VodSearchFamilyIndex out;
    for (const auto &[familyKey, ids] : maps.families.entries()) {
        QList<MediaItem> members;
        for (const QString &id : ids)
            if (const auto it = byId.constFind(id); it != byId.constEnd())
                members.append(*it);
        if (members.isEmpty())
            continue;
        // Equally ranked members keep the order in which the cluster listed them.
        std::stable_sort(members.begin(), members.end(), [&options](const MediaItem &a, const MediaItem &b) {
            return VodGrouping::compareVariants(a, b, options) < 0;
        });
        for (const MediaItem &member : std::as_const(members))
            out.insert(member.id, members);
    }
    return out;
}

void LibrarySearch::mergeVodSearchFamilyOverlay(const VodSearchFamilyIndex &index, bool notify) {
    if (index.isEmpty())
        return;
    bool changed = false;
    // With 790 entries held, an index of 12 makes 802 and empties the overlay, even if some ids
    // overlap. The hydrated keys go too, or the dropped families would not be fetched again.
    if (m_state.vodFamilyOverlay.size() + index.size() > kOverlayMaxEntries) {
        m_state.vodFamilyOverlay.clear();
        m_state.hydratedVodFamilies.clear();
        changed = true;
    }
    for (auto it = index.constBegin(); it != index.constEnd(); ++it) {
        const QList<MediaItem> &fresh = it.value();
        if (fresh.isEmpty())
            continue;
        const auto held = m_state.vodFamilyOverlay.find(it.key());
        // A longer fresh list replaces the held one whole; at equal or smaller size the two are
        // joined below.
        if (held == m_state.vodFamilyOverlay.end() || held->size() < fresh.size()) {
            m_state.vodFamilyOverlay.insert(it.key(), fresh);
            changed = true;
            // The insert may rehash, so held must not be used after it.
            continue;
        }
        QHash<QString, qsizetype> heldAt;
        for (qsizetype i = 0; i < held->size(); ++i)
            heldAt.insert(held->at(i).id, i);
        bool bringsNew = false;
        for (const MediaItem &m : fresh)
            bringsNew = bringsNew || !heldAt.contains(m.id);
        // Without a new id the held list stays as it is, and the revision does not move for it.
        if (!bringsNew)
            continue;
        // Held order is kept and new members go to the end: A, B, C joined with a fresh B and D
        // gives A, fresh B, C, D.
        QList<MediaItem> joined = *held;
        for (const MediaItem &m : fresh) {
            if (const auto at = heldAt.constFind(m.id); at != heldAt.constEnd()) {
                joined[*at] = m;
            } else {
                heldAt.insert(m.id, joined.size());
                joined.append(m);
            }
        }
        *held = std::move(joined);
        changed = true;
    }
    if (!changed)
        return;
    // Raised once per merge, however many entries changed.
    ++m_library.state().vodFamilyOverlayRevision;
    if (notify)
        m_library.notifyListeners();
}

} // namespace kivo
