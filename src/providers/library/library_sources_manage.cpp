// The library's sources: what the sources screen changes (order, enabled
// flag, name, removal) and the list it shows under the parental lock.
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/vod/library_vod.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kLibrarySourcesManageTag = QStringLiteral("source");

// Returns the first match or -1. Callers test for -1 before they turn the result into an index.
int indexOfSource(const std::vector<IptvSource> &list, const QString &id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i);
    return -1;
}

// An item without a source id belongs to no source, so it does not match and survives a removal.
bool fromSource(const MediaItem &item, const QString &id) {
    return item.sourceId && *item.sourceId == id;
}

// The items of other sources; `removed` tells whether any went.
std::vector<MediaItem> withoutSource(const SharedList<MediaItem> &list, const QString &id, bool &removed) {
    std::vector<MediaItem> kept;
    kept.reserve(list->size());
    for (const MediaItem &item : *list)
        if (!fromSource(item, id))
            kept.push_back(item);
    // Items are only left out, so a different size proves that some went. The flag is written in
    // both cases, which lets a caller use one variable for several lists in turn.
    removed = kept.size() != list->size();
    return kept;
}

} // namespace

// Without a lock the full list is returned, and likewise when a loaded lock has no PIN or is
// unlocked. A lock that has not loaded yet still filters, so its hidden sources do not show up for
// a moment at start.
std::vector<IptvSource> LibraryProvider::parentalVisibleSources() const {
    const ParentalLockProvider *lock = parentalLock.data();
    if (!lock || (lock->loaded() && (!lock->hasPin() || lock->unlocked())))
        return std::vector<IptvSource>(sources->begin(), sources->end());
    std::vector<IptvSource> out;
    for (const IptvSource &s : *sources)
        if (!lock->isSourceIdHidden(s.id))
            out.push_back(s);
    return out;
}

// Returns how many queued jobs were dropped, or 0 when the library is already disposed.
int LibraryProvider::pauseOpportunisticIdle() {
    if (m_disposed)
        return 0;
    const QString reason = QStringLiteral("sources-open");
    const int dropped = dropOpportunisticIdle(reason);
    KivoLog::i(QStringLiteral("bg"), QStringLiteral("pause idle reason=") + reason +
                                         QStringLiteral(" dropped=") + QString::number(dropped));
    return dropped;
}

// Both positions refer to the list before the move, and the source ends up at index to. With A, B,
// C a move from 0 to 2 first leaves B, C and then inserts at 2, which gives B, C, A. Bad or equal
// positions change nothing and save nothing.
QCoro::Task<> LibraryProvider::reorderSources(int from, int to) {
    QPointer<LibraryProvider> self(this);
    const int n = int(sources->size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        co_return;
    std::vector<IptvSource> next(sources->begin(), sources->end());
    IptvSource moved = next[std::size_t(from)];
    next.erase(next.begin() + from);
    next.insert(next.begin() + to, std::move(moved));
    // A new list replaces the old one instead of being edited in place, so code that still holds
    // the old list keeps a stable view.
    sources = makeSharedList(std::move(next));
    // The copy lives in this coroutine's frame, so the save does not lean on the library's member
    // while suspended.
    LibraryStore store = *m_store;
    co_await store.saveSources(QList<IptvSource>(sources->begin(), sources->end()));
    // The library may have gone away during the save; its members must not be touched before this
    // test.
    if (gone(self))
        co_return;
    notifyListeners();
    noteSyncableChange(true);
}

QCoro::Task<> LibraryProvider::moveSourceEarlier(QString sourceId) {
    const int at = indexOfSource(*sources, sourceId);
    // Greater than 0 rules out both an unknown id (-1) and the first source, which has no place to
    // move to.
    if (at > 0)
        co_await reorderSources(at, at - 1);
}

QCoro::Task<> LibraryProvider::moveSourceLater(QString sourceId) {
    const int at = indexOfSource(*sources, sourceId);
    // With three sources, index 1 may move to 2, but index 2 fails the test because 3 is not below
    // 3.
    if (at >= 0 && at + 1 < int(sources->size()))
        co_await reorderSources(at, at + 1);
}

// Changes the list and drops the dependent caches before the first suspension, so other code does
// not meet the new flag with old channel lists. Setting the value it already has is a no-op.
QCoro::Task<> LibraryProvider::setSourceEnabled(QString sourceId, bool enabled) {
    QPointer<LibraryProvider> self(this);
    const int at = indexOfSource(*sources, sourceId);
    if (at < 0 || (*sources)[std::size_t(at)].enabled == enabled)
        co_return;
    std::vector<IptvSource> next(sources->begin(), sources->end());
    next[std::size_t(at)].enabled = enabled;
    // Copied now because next is moved away on the following line and the index may no longer fit
    // the list after the save.
    const IptvSource changed = next[std::size_t(at)];
    sources = makeSharedList(std::move(next));
    ++sourceVisibilityRevision;
    m_state->liveChannelsCache.reset();
    m_state->liveGroupCountsCache.reset();
    m_state->liveGroupNamesCache.reset();
    m_state->onNowCache.reset();
    invalidateHomeShelfCaches();
    pruneHomeShelfSnapshotToVisibleSources();
    LibraryStore store = *m_store;
    co_await store.saveSources(QList<IptvSource>(sources->begin(), sources->end()));
    if (gone(self))
        co_return;
    notifyListeners();
    noteSyncableChange(true);
    logSourcesFeatureSummary(QStringLiteral("enable"));
    // Guide data is merged from several sources, so switching one that can supply it calls for a
    // new merge. It runs detached and does not hold up the caller.
    if (changed.type == IptvSourceType::xmltv || canAttachEpg(changed.type))
        detach(reloadMergedXmltvEpg(QStringLiteral("source-enable"), QSet<QString>{sourceId}),
               kLibrarySourcesManageTag);
}

QCoro::Task<> LibraryProvider::renameSource(QString sourceId, QString name) {
    QPointer<LibraryProvider> self(this);
    const QString trimmed = name.trimmed();
    const int at = indexOfSource(*sources, sourceId);
    // Compared after trimming, so adding spaces around the current name is no change.
    if (trimmed.isEmpty() || at < 0 || (*sources)[std::size_t(at)].name == trimmed)
        co_return;
    std::vector<IptvSource> next(sources->begin(), sources->end());
    next[std::size_t(at)].name = trimmed;
    sources = makeSharedList(std::move(next));
    ++sourceAppearanceRevision;
    // Listeners hear of the new name before it is saved, so the screen does not wait for storage.
    notifyListeners();
    LibraryStore store = *m_store;
    co_await store.saveSources(QList<IptvSource>(sources->begin(), sources->end()));
    if (gone(self))
        co_return;
    noteSyncableChange(true);
}

// Works in three stages: find the pinned channels of the source, take it out of the lists in
// memory, then save and clear the databases. Memory is changed without a suspension in between, so
// other code sees the source either fully present or fully gone from these lists.
QCoro::Task<> LibraryProvider::removeSource(QString sourceId) {
    QPointer<LibraryProvider> self(this);
    const int at = indexOfSource(*sources, sourceId);
    if (at < 0)
        co_return;
    LibraryStore store = *m_store;

    // Pinned channels of the source, found while its rows still exist.
    QSet<QString> pinnedOfSource;
    // These lists may hold items that the database lookup below does not return, so both are
    // searched and the ids merged in a set.
    for (const SharedList<MediaItem> &pinned : {m_state->favoriteChannelItems, m_state->recentChannelItems})
        for (const MediaItem &item : *pinned)
            if (fromSource(item, sourceId))
                pinnedOfSource.insert(item.id);
    // The id lists carry no source, so the rows are needed to tell whose channels they are. With
    // no pinned ids the query is skipped.
    if (liveDbActive && !(favoriteChannelIds.isEmpty() && recentChannelIds.isEmpty())) {
        try {
            const std::vector<MediaItem> channels =
                co_await m_liveDb->channelsByIds(favoriteChannelIds + recentChannelIds);
            for (const MediaItem &item : channels)
                if (fromSource(item, sourceId))
                    pinnedOfSource.insert(item.id);
        } catch (...) {
            // A failed lookup does not stop the removal. It goes on with the ids found in the
            // pinned lists, so some pinned ids of the source may stay.
            KivoLog::w(kLibrarySourcesManageTag,
                       QStringLiteral("remove: pinned channel lookup failed id=") + sourceId);
        }
        if (gone(self))
            co_return;
    }

    // The list without the source; guide links to it are dropped.
    std::vector<IptvSource> next;
    next.reserve(sources->size());
    // Read again from the current list, not from the index found at the start, since the list may
    // have changed during the lookup.
    for (const IptvSource &s : *sources) {
        if (s.id == sourceId)
            continue;
        IptvSource kept = s;
        // Without this another source would keep pointing at a guide that no longer exists.
        if (kept.epgSourceId && *kept.epgSourceId == sourceId)
            kept.epgSourceId.reset();
        next.push_back(std::move(kept));
    }
    // Collected before next is moved away; the live database is pruned against these ids later.
    QSet<QString> known;
    for (const IptvSource &s : next)
        known.insert(s.id);
    sources = makeSharedList(std::move(next));
    ++sourceVisibilityRevision;
    m_state->liveChannelsCache.reset();
    m_state->liveGroupCountsCache.reset();
    m_state->liveGroupNamesCache.reset();
    m_state->onNowCache.reset();
    syncingSourceIds.remove(sourceId);
    setSourceSyncStatus(sourceId, std::nullopt);

    bool removed = false;
    std::vector<MediaItem> keptCatalog = withoutSource(catalog, sourceId, removed);
    const bool catalogChanged = removed;
    // Copied, not moved, because the same items are needed again for the save further down.
    if (catalogChanged)
        catalog = makeSharedList(keptCatalog);
    std::vector<MediaItem> keptHistory = withoutSource(history, sourceId, removed);
    const bool historyChanged = removed;
    if (historyChanged) {
        history = makeSharedList(keptHistory);
        ++historyRevision;
        // Continue watching is tied to the history, so the cache and its hash go when entries are
        // lost.
        m_state->continueWatchingCache.reset();
        m_state->continueWatchingHash = -1;
    }
    std::vector<MediaItem> keptWatchlist = withoutSource(watchlist, sourceId, removed);
    const bool watchlistChanged = removed;
    if (watchlistChanged)
        watchlist = makeSharedList(keptWatchlist);
    std::vector<MediaItem> keptLocal = withoutSource(localMedia, sourceId, removed);
    const bool localChanged = removed;
    if (localChanged) {
        localMedia = makeSharedList(keptLocal);
        ++localMediaRevision;
    }
    QList<IptvCategory> keptCategories;
    for (const IptvCategory &c : *categories)
        if (!c.sourceId || *c.sourceId != sourceId)
            keptCategories.append(c);
    // As with the items, a smaller count shows that something was taken out. Categories without a
    // source id are kept.
    const bool categoriesChanged = keptCategories.size() != qsizetype(categories->size());
    if (categoriesChanged)
        categories = makeSharedList(std::vector<IptvCategory>(keptCategories.begin(), keptCategories.end()));
    // Takes the ids by value, so the original list stays intact for the size comparison below.
    auto notPinned = [&pinnedOfSource](QStringList ids) {
        ids.removeIf([&pinnedOfSource](const QString &id) { return pinnedOfSource.contains(id); });
        return ids;
    };
    const QStringList favourites = notPinned(favoriteChannelIds);
    const QStringList recents = notPinned(recentChannelIds);
    const bool favouritesChanged = favourites.size() != favoriteChannelIds.size();
    const bool recentsChanged = recents.size() != recentChannelIds.size();
    favoriteChannelIds = favourites;
    recentChannelIds = recents;
    // Comes after the lists are replaced, because pruning has to judge by the sources that remain.
    invalidateHomeShelfCaches();
    pruneHomeShelfSnapshotToVisibleSources();

    // The source list is saved first. If the library goes away right after, the source is already
    // gone from storage even though later clean-up has not run.
    co_await store.saveSources(QList<IptvSource>(sources->begin(), sources->end()));
    if (gone(self))
        co_return;
    co_await store.deleteSourcePassword(sourceId);
    if (gone(self))
        co_return;
    // Lists that lost nothing are not written again.
    if (catalogChanged)
        co_await store.saveCatalog(std::move(keptCatalog));
    if (historyChanged)
        co_await store.saveHistory(std::move(keptHistory));
    if (watchlistChanged)
        co_await store.saveWatchlist(std::move(keptWatchlist));
    if (localChanged)
        co_await store.saveLocalMedia(std::move(keptLocal));
    if (categoriesChanged)
        co_await store.saveCategories(keptCategories);
    if (favouritesChanged)
        co_await store.saveFavoriteChannelIds(favourites);
    if (recentsChanged)
        co_await store.saveRecentChannelIds(recents);
    if (gone(self))
        co_return;
    if (liveDbActive) {
        // Gets the ids to keep, so rows of other unknown sources are removed as well, not just
        // those of this one.
        co_await m_liveDb->pruneUnknownSources(known);
        if (gone(self))
            co_return;
        liveSourceIds.remove(sourceId);
    }
    co_await m_vod->removeSourceRows(sourceId);
    if (gone(self))
        co_return;
    noteSyncableChange(true);
    logSourcesFeatureSummary(QStringLiteral("remove"));
    notifyListeners();
    // The set is tested too, because the pinned item lists can hold channels of the source even
    // when neither id list got shorter.
    if (favouritesChanged || recentsChanged || !pinnedOfSource.isEmpty())
        detach(reloadPinnedLiveChannels(), kLibrarySourcesManageTag);
    // The merged guide may still contain programmes from the removed source or from a link dropped
    // above, so it is built again in the background.
    detach(reloadMergedXmltvEpg(QStringLiteral("source-remove"), QSet<QString>{sourceId}),
           kLibrarySourcesManageTag);
}

} // namespace kivo
