// The library's sources: what the sources screen changes (order, enabled
// flag, name, removal), the list it shows under the parental lock and which
// sources' content is visible.
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_guide_hooks.h"

#include "providers/library_provider.h"

#include "compat/detach.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kLibrarySourcesManageTag = QStringLiteral("source");

int indexOfSource(const std::vector<IptvSource> &list, const QString &id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i);
    return -1;
}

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
    removed = kept.size() != list->size();
    return kept;
}

} // namespace

const IptvSource *LibrarySources::sourceById(const QString &sourceId) const {
    if (!m_state.list)
        return nullptr;
    for (const IptvSource &s : *m_state.list)
        if (s.id == sourceId)
            return &s;
    return nullptr;
}

bool LibrarySources::isSourceContentVisible(const QString &sourceId) const {
    if (m_library.parentalLock && m_library.parentalLock->isSourceIdHidden(sourceId))
        return false;
    const IptvSource *source = sourceById(sourceId);
    return !source || source->enabled;
}

bool LibrarySources::isListedVodSourceVisible(const QString &sourceId) const {
    if (!isSourceContentVisible(sourceId))
        return false;
    const IptvSource *source = sourceById(sourceId);
    if (source)
        return source->vodEnabled;
    return !m_state.known;
}

std::vector<IptvSource> LibrarySources::parentalVisibleSources() const {
    const ParentalLockProvider *lock = m_library.parentalLock.data();
    if (!lock || (lock->loaded() && (!lock->hasPin() || lock->unlocked())))
        return std::vector<IptvSource>(m_state.list->begin(), m_state.list->end());
    std::vector<IptvSource> out;
    for (const IptvSource &s : *m_state.list)
        if (!lock->isSourceIdHidden(s.id))
            out.push_back(s);
    return out;
}

int LibrarySources::pauseOpportunisticIdle() {
    if (m_library.isDisposed())
        return 0;
    const QString reason = QStringLiteral("sources-open");
    const int dropped = m_library.lifecycle().dropOpportunisticIdle(reason);
    KivoLog::i(QStringLiteral("bg"), QStringLiteral("pause idle reason=") + reason +
                                         QStringLiteral(" dropped=") + QString::number(dropped));
    return dropped;
}

QCoro::Task<> LibrarySources::reorderSources(int from, int to) {
    QPointer<LibraryProvider> self(&m_library);
    const int n = int(m_state.list->size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    IptvSource moved = next[std::size_t(from)];
    next.erase(next.begin() + from);
    next.insert(next.begin() + to, std::move(moved));
    m_state.list = makeSharedList(std::move(next));
    LibraryStore store = m_library.store();
    co_await store.saveSources(QList<IptvSource>(m_state.list->begin(), m_state.list->end()));
    if (gone(self))
        co_return;
    m_library.notifyListeners();
    m_library.noteSyncableChange(true);
}

QCoro::Task<> LibrarySources::moveSourceEarlier(QString sourceId) {
    const int at = indexOfSource(*m_state.list, sourceId);
    if (at > 0)
        co_await reorderSources(at, at - 1);
}

QCoro::Task<> LibrarySources::moveSourceLater(QString sourceId) {
    const int at = indexOfSource(*m_state.list, sourceId);
    if (at >= 0 && at + 1 < int(m_state.list->size()))
        co_await reorderSources(at, at + 1);
}

QCoro::Task<> LibrarySources::setSourceEnabled(QString sourceId, bool enabled) {
    QPointer<LibraryProvider> self(&m_library);
    const int at = indexOfSource(*m_state.list, sourceId);
    if (at < 0 || (*m_state.list)[std::size_t(at)].enabled == enabled)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    next[std::size_t(at)].enabled = enabled;
    const IptvSource changed = next[std::size_t(at)];
    m_state.list = makeSharedList(std::move(next));
    ++m_library.sourceVisibilityRevision;
    m_library.state().liveChannelsCache.reset();
    m_library.state().liveGroupCountsCache.reset();
    m_library.state().liveGroupNamesCache.reset();
    m_library.state().onNowCache.reset();
    m_library.invalidateHomeShelfCaches();
    m_library.pruneHomeShelfSnapshotToVisibleSources();
    LibraryStore store = m_library.store();
    co_await store.saveSources(QList<IptvSource>(m_state.list->begin(), m_state.list->end()));
    if (gone(self))
        co_return;
    m_library.notifyListeners();
    m_library.noteSyncableChange(true);
    m_library.lifecycle().logSourcesFeatureSummary(QStringLiteral("enable"));
    if (changed.type == IptvSourceType::xmltv || canAttachEpg(changed.type))
        detach(m_guide->reloadMergedXmltvEpg(QStringLiteral("source-enable"), QSet<QString>{sourceId}),
               kLibrarySourcesManageTag);
}

QCoro::Task<> LibrarySources::renameSource(QString sourceId, QString name) {
    QPointer<LibraryProvider> self(&m_library);
    const QString trimmed = name.trimmed();
    const int at = indexOfSource(*m_state.list, sourceId);
    if (trimmed.isEmpty() || at < 0 || (*m_state.list)[std::size_t(at)].name == trimmed)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    next[std::size_t(at)].name = trimmed;
    m_state.list = makeSharedList(std::move(next));
    ++m_library.sourceAppearanceRevision;
    m_library.notifyListeners();
    LibraryStore store = m_library.store();
    co_await store.saveSources(QList<IptvSource>(m_state.list->begin(), m_state.list->end()));
    if (gone(self))
        co_return;
    m_library.noteSyncableChange(true);
}

QCoro::Task<> LibrarySources::removeSource(QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    const int at = indexOfSource(*m_state.list, sourceId);
    if (at < 0)
        co_return;
    LibraryStore store = m_library.store();

    // Pinned channels of the source, found while its rows still exist.
    QSet<QString> pinnedOfSource;
    for (const SharedList<MediaItem> &pinned :
         {m_library.state().favoriteChannelItems, m_library.state().recentChannelItems})
        for (const MediaItem &item : *pinned)
            if (fromSource(item, sourceId))
                pinnedOfSource.insert(item.id);
    if (m_library.liveDbActive &&
        !(m_library.favoriteChannelIds.isEmpty() && m_library.recentChannelIds.isEmpty())) {
        try {
            const std::vector<MediaItem> channels = co_await m_library.liveDb().channelsByIds(
                m_library.favoriteChannelIds + m_library.recentChannelIds);
            for (const MediaItem &item : channels)
                if (fromSource(item, sourceId))
                    pinnedOfSource.insert(item.id);
        } catch (...) {
            KivoLog::w(kLibrarySourcesManageTag,
                       QStringLiteral("remove: pinned channel lookup failed id=") + sourceId);
        }
        if (gone(self))
            co_return;
    }

    // The list without the source; guide links to it are dropped.
    std::vector<IptvSource> next;
    next.reserve(m_state.list->size());
    for (const IptvSource &s : *m_state.list) {
        if (s.id == sourceId)
            continue;
        IptvSource kept = s;
        if (kept.epgSourceId && *kept.epgSourceId == sourceId)
            kept.epgSourceId.reset();
        next.push_back(std::move(kept));
    }
    QSet<QString> known;
    for (const IptvSource &s : next)
        known.insert(s.id);
    m_state.list = makeSharedList(std::move(next));
    ++m_library.sourceVisibilityRevision;
    m_library.state().liveChannelsCache.reset();
    m_library.state().liveGroupCountsCache.reset();
    m_library.state().liveGroupNamesCache.reset();
    m_library.state().onNowCache.reset();
    m_library.syncingSourceIds.remove(sourceId);
    setSourceSyncStatus(sourceId, std::nullopt);

    bool removed = false;
    std::vector<MediaItem> keptCatalog = withoutSource(m_library.catalog, sourceId, removed);
    const bool catalogChanged = removed;
    if (catalogChanged)
        m_library.catalog = makeSharedList(keptCatalog);
    std::vector<MediaItem> keptHistory = withoutSource(m_library.history, sourceId, removed);
    const bool historyChanged = removed;
    if (historyChanged) {
        m_library.history = makeSharedList(keptHistory);
        ++m_library.historyRevision;
        m_library.state().continueWatchingCache.reset();
        m_library.state().continueWatchingHash = -1;
    }
    std::vector<MediaItem> keptWatchlist = withoutSource(m_library.watchlist, sourceId, removed);
    const bool watchlistChanged = removed;
    if (watchlistChanged)
        m_library.watchlist = makeSharedList(keptWatchlist);
    std::vector<MediaItem> keptLocal = withoutSource(m_library.localMedia, sourceId, removed);
    const bool localChanged = removed;
    if (localChanged) {
        m_library.localMedia = makeSharedList(keptLocal);
        ++m_library.localMediaRevision;
    }
    QList<IptvCategory> keptCategories;
    for (const IptvCategory &c : *m_library.categories)
        if (!c.sourceId || *c.sourceId != sourceId)
            keptCategories.append(c);
    const bool categoriesChanged = keptCategories.size() != qsizetype(m_library.categories->size());
    if (categoriesChanged)
        m_library.categories =
            makeSharedList(std::vector<IptvCategory>(keptCategories.begin(), keptCategories.end()));
    auto notPinned = [&pinnedOfSource](QStringList ids) {
        ids.removeIf([&pinnedOfSource](const QString &id) { return pinnedOfSource.contains(id); });
        return ids;
    };
    const QStringList favourites = notPinned(m_library.favoriteChannelIds);
    const QStringList recents = notPinned(m_library.recentChannelIds);
    const bool favouritesChanged = favourites.size() != m_library.favoriteChannelIds.size();
    const bool recentsChanged = recents.size() != m_library.recentChannelIds.size();
    m_library.favoriteChannelIds = favourites;
    m_library.recentChannelIds = recents;
    m_library.invalidateHomeShelfCaches();
    m_library.pruneHomeShelfSnapshotToVisibleSources();

    co_await store.saveSources(QList<IptvSource>(m_state.list->begin(), m_state.list->end()));
    if (gone(self))
        co_return;
    co_await store.deleteSourcePassword(sourceId);
    if (gone(self))
        co_return;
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
    if (m_library.liveDbActive) {
        co_await m_library.liveDb().pruneUnknownSources(known);
        if (gone(self))
            co_return;
        m_library.liveSourceIds.remove(sourceId);
    }
    co_await vodHooks.removeRows(sourceId);
    if (gone(self))
        co_return;
    m_library.noteSyncableChange(true);
    m_library.lifecycle().logSourcesFeatureSummary(QStringLiteral("remove"));
    m_library.notifyListeners();
    if (favouritesChanged || recentsChanged || !pinnedOfSource.isEmpty())
        detach(liveHooks.reloadPins(), kLibrarySourcesManageTag);
    detach(m_guide->reloadMergedXmltvEpg(QStringLiteral("source-remove"), QSet<QString>{sourceId}),
           kLibrarySourcesManageTag);
}

} // namespace kivo
