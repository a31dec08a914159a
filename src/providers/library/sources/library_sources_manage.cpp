// The library's sources: the part itself, what the sources screen changes
// (order, enabled flag, name, removal), the list it shows under the parental
// lock, which sources' content is visible and the catalogue counts per source.
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_removal.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_vod_rows.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_item_helpers.h"
#include "providers/library/persist/library_persist.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/source_shelf.h"
#include "services/library/source_colors.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"

#include <algorithm>
#include <functional>

namespace kivo {

namespace {

const QString kLibrarySourcesManageTag = QStringLiteral("source");

// Stands for the user's own items rather than an entry of the source list: the visibility check
// lets it through before any lookup, and the source filter resolves it by item origin.
const QString kLocalSourceId = QStringLiteral("__local__");

// Gives -1 for an unknown id. The index belongs to the list passed in, so it is used before any
// wait, after which the list may have been replaced.
int indexOfSource(const std::vector<IptvSource> &list, const QString &id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i);
    return -1;
}

// An item without a source id belongs to no source, so a removal never takes it.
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
    // Assigned on every call rather than accumulated, so a caller that shares one flag between
    // several lists must copy it after each call.
    removed = kept.size() != list->size();
    return kept;
}

} // namespace

// Members are built in the order the class declares them, not the order written here. The lifetime
// token and the timer context must therefore be declared before the members that receive guard()
// or the context pointer.
LibrarySources::LibrarySources(SourceHolder holder, LibrarySourcesContext context, SourceShellGate &shell,
                               SourceLiveRows &liveRows, SourceVodRows &vodRows)
    : m_holder(holder), m_lists(holder.lists), m_notices(holder.notices), m_activity(holder.activity),
      m_facts(holder.facts), m_ctx(context), m_timerContext(std::make_unique<QObject>()),
      m_alive(std::make_shared<const bool>(true)), m_shell(shell), m_liveRows(&liveRows), m_vodRows(vodRows),
      m_streamUrls(*this), m_catalogs(std::make_unique<LibraryCatalogSources>(*this, shell, vodRows)),
      m_mediaServers(std::make_unique<LibraryMediaServers>(*this, shell, vodRows)),
      m_probes(context.network, holder.facts, guard()),
      m_addSoftSync(syncSourceHook, shell, context.disposal, guard()),
      m_status(context, guard(), m_timerContext.get(), shell, holder.notices, holder.activity, m_state.list),
      m_idle(*this, shell, vodRows) {
    // Starts as an empty list instead of null, because the editing methods dereference the list
    // without a check.
    m_state.list = makeSharedList<IptvSource>();
}

LibrarySources::~LibrarySources() {
    // Waiting tasks find the part gone before their waits end with its timer context.
    m_alive.reset();
    m_timerContext.reset();
}

void LibrarySources::disposeSyncStatus() {
    m_status.dispose();
    m_idle.dispose();
}

// Counts all sources in one pass over the catalogue. Items with no source id or an empty one are
// left out, and a source without items gets no entry, which QHash::value later reads as 0.
QHash<QString, qint64> LibrarySources::catalogCountsBySource() const {
    QHash<QString, qint64> counts;
    for (const MediaItem &item : *m_lists.catalog())
        if (item.sourceId && !item.sourceId->isEmpty())
            ++counts[*item.sourceId];
    return counts;
}

// Takes the counts as an argument so that a caller checking many sources walks the catalogue once.
// Live and VOD rows are looked up separately, since a source can have content there with a
// catalogue count of 0.
bool LibrarySources::sourceShelfLooksEmpty(const IptvSource &source,
                                           const QHash<QString, qint64> &counts) const {
    const bool hasVod = m_vodRows.sourceHasVodRows(source.id);
    // The qualification is needed: inside the class the plain name would find this method instead
    // of the free function.
    return kivo::sourceShelfLooksEmpty(counts.value(source.id),
                                       m_activity.liveSourceIds().contains(source.id), hasVod,
                                       source.lastSyncedAt, source.type);
}

// The pointer leads into the current list. Every edit swaps in a new list, so don't keep the
// pointer across a co_await or a change; copy the source instead.
const IptvSource *LibrarySources::sourceById(const QString &sourceId) const {
    if (!m_state.list)
        return nullptr;
    for (const IptvSource &s : *m_state.list)
        if (s.id == sourceId)
            return &s;
    return nullptr;
}

// The parental lock is asked before the enabled flag, so a hidden source stays hidden even when
// enabled. An id that is not in the list counts as visible, which keeps items whose source can't
// be looked up.
bool LibrarySources::isSourceContentVisible(const QString &sourceId) const {
    if (sourceId.isEmpty() || sourceId == kLocalSourceId)
        return true;
    if (m_facts.parentalLock() && m_facts.parentalLock()->isSourceIdHidden(sourceId))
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
    // An id without a list entry is let through only until the list is known. After that its rows
    // count as left over from a source that is gone, unlike in the general check above, which
    // keeps showing them.
    return !m_state.known;
}

std::vector<IptvSource> LibrarySources::parentalVisibleSources() const {
    const ParentalLockProvider *lock = m_facts.parentalLock();
    // The full list is given when there is no lock, or when a loaded lock has no PIN or is
    // unlocked. Until the lock has loaded, the filter below applies, so hidden sources don't show
    // briefly at startup. With a loaded lock, a PIN set and not unlocked, a list of A, B, C with B
    // hidden gives A, C.
    if (!lock || (lock->loaded() && (!lock->hasPin() || lock->unlocked())))
        return std::vector<IptvSource>(m_state.list->begin(), m_state.list->end());
    std::vector<IptvSource> out;
    for (const IptvSource &s : *m_state.list)
        if (!lock->isSourceIdHidden(s.id))
            out.push_back(s);
    return out;
}

// The caller has already put its edited list in place and passes the one before it. A normal
// return means the edit is stored; a failure throws, so the caller's steps after the wait, such as
// its notifications, are skipped.
QCoro::Task<> LibrarySources::saveListOrRestore(SharedList<IptvSource> previous) {
    SourcesGuard self = guard();
    // Remembers which list this call writes, because another edit may replace the current one
    // while the write waits.
    const SharedList<IptvSource> written = m_state.list;
    LibraryStore store = m_ctx.store;
    try {
        co_await store.saveSources(QList<IptvSource>(written->begin(), written->end()));
    } catch (const std::exception &e) {
        // Once the part is gone no member may be touched, so the error goes on as it is.
        if (gone(self))
            throw;
        KivoLog::w(kLibrarySourcesManageTag, QStringLiteral("save sources failed, list restored"),
                   errorText(e));
        // Rolls back only if the list is still the one written here. If a second edit replaced it
        // meanwhile, restoring would throw that newer edit away.
        if (m_state.list == written) {
            m_state.list = std::move(previous);
            m_streamUrls.sourceNameIndex.reset();
            m_streamUrls.sourceColorIndex.clear();
            m_streamUrls.sourceIndexSource = nullptr;
            // This code doesn't know which edit failed, so it renews both what depends on names
            // and colours and what depends on visibility. A failed rename and a failed enable are
            // undone by the same steps.
            ++m_lists.sourceAppearanceRevision();
            ++m_lists.sourceVisibilityRevision();
            m_liveRows->dropSourceListCaches();
            m_notices.invalidateHomeShelfCaches();
            m_notices.pruneHomeShelfSnapshotToVisibleSources();
            m_notices.notifyPierceQuiet();
        }
        // An error already worded for the user passes unchanged; others are wrapped so that the
        // screen gets a readable message with the cause appended.
        if (dynamic_cast<const UserFacingError *>(&e))
            throw;
        throw UserFacingError(QStringLiteral("Could not save the sources: ") + errorText(e));
    }
}

bool LibrarySources::parentalExcludeAdult() const {
    const ParentalLockProvider *lock = m_facts.parentalLock();
    if (!lock)
        return false;
    // The exact opposite of the condition that lifts the filter in parentalVisibleSources, so a
    // lock that has not loaded counts as in force. Keep the two in step, along with the one for
    // group names below.
    const bool inForce = !lock->loaded() || (lock->hasPin() && !lock->unlocked());
    return inForce && lock->hideSourceAdult();
}

QStringList LibrarySources::parentalExcludedGroupNames() const {
    const ParentalLockProvider *lock = m_facts.parentalLock();
    if (!lock || (lock->loaded() && (!lock->hasPin() || lock->unlocked())))
        return {};
    return lock->hiddenLiveGroupNames();
}

std::optional<std::uint32_t> LibrarySources::colorForSourceId(const std::optional<QString> &sourceId) const {
    if (!sourceId || sourceId->isEmpty())
        return std::nullopt;
    // The index is built on demand and dropped when the list changes, so it must be ensured before
    // the lookup.
    m_streamUrls.ensureSourceNameIndex();
    const auto found = m_streamUrls.sourceColorIndex.constFind(*sourceId);
    // Two cases give no colour: the id is not indexed, or it is indexed for a source that has no
    // colour set.
    if (found == m_streamUrls.sourceColorIndex.constEnd() || !found.value())
        return std::nullopt;
    return parseSourceColor(*found.value());
}

// Tries the item's own source id, then an id recovered for the item, then the sole source for its
// origin. A step also falls through when its source exists but has no colour, so the colour can
// come from a later step.
std::optional<std::uint32_t> LibrarySources::sourceColorFor(const MediaItem &item) const {
    if (isTrackerListShell(item))
        return std::nullopt;
    if (auto color = colorForSourceId(item.sourceId))
        return color;
    if (auto color = colorForSourceId(m_streamUrls.recoveredSourceIdFor(item)))
        return color;
    return colorForSourceId(m_streamUrls.soleSourceIdForOrigin(item.origin));
}

std::vector<MediaItem> LibrarySources::filterBySource(const std::vector<MediaItem> &items,
                                                      const std::optional<QSet<QString>> &sourceIds) {
    // No set and an empty set both mean no filter, not an empty result.
    if (!sourceIds || sourceIds->isEmpty())
        return items;
    std::vector<MediaItem> out;
    // The local id selects by origin only when it stands alone. In a set such as __local__ and A,
    // the loop further down compares source ids, so a local file without a source id is not
    // picked.
    if (sourceIds->size() == 1 && sourceIds->contains(kLocalSourceId)) {
        for (const MediaItem &item : items)
            if (item.origin == MediaOrigin::localFile || item.origin == MediaOrigin::url ||
                item.origin == MediaOrigin::torrent)
                out.push_back(item);
        return out;
    }
    for (const MediaItem &item : items)
        if (item.sourceId && sourceIds->contains(*item.sourceId))
            out.push_back(item);
    return out;
}

std::optional<DateTime>
LibrarySources::newestCatalogSyncAt(const std::optional<QSet<QString>> &sourceIds) const {
    // Empty ids are dropped first, and an empty result means all sources. A set holding only an
    // empty string therefore widens the question to the whole list instead of matching nothing.
    QSet<QString> wanted;
    if (sourceIds)
        for (const QString &id : *sourceIds)
            if (!id.isEmpty())
                wanted.insert(id);
    std::optional<DateTime> newest;
    if (!m_state.list)
        return newest;
    for (const IptvSource &s : *m_state.list) {
        // Disabled and never synced sources don't count, so the result is empty when no wanted
        // source is both enabled and synced.
        if (!s.enabled || !s.lastSyncedAt || (!wanted.isEmpty() && !wanted.contains(s.id)))
            continue;
        if (!newest || *s.lastSyncedAt > *newest)
            newest = s.lastSyncedAt;
    }
    return newest;
}

// The target is the index the source has after the move. Indexes out of range or equal end the
// call without a write or a notification.
QCoro::Task<> LibrarySources::reorderSources(int from, int to) {
    SourcesGuard self = guard();
    const int n = int(m_state.list->size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    IptvSource moved = next[std::size_t(from)];
    next.erase(next.begin() + from);
    // The insertion happens after the erase, so no correction of the index is needed. Moving 0 to
    // 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D; moving 3 to 1 gives A, D, B, C.
    next.insert(next.begin() + to, std::move(moved));
    SharedList<IptvSource> previous = m_state.list;
    m_state.list = makeSharedList(std::move(next));
    co_await saveListOrRestore(std::move(previous));
    if (gone(self))
        co_return;
    m_notices.notifyListeners();
    m_notices.noteSyncableChange(true);
}

QCoro::Task<> LibrarySources::moveSourceEarlier(QString sourceId) {
    const int at = indexOfSource(*m_state.list, sourceId);
    // One test covers both an unknown id, which is -1, and a source already at the top, which is
    // 0.
    if (at > 0)
        co_await reorderSources(at, at - 1);
}

QCoro::Task<> LibrarySources::moveSourceLater(QString sourceId) {
    const int at = indexOfSource(*m_state.list, sourceId);
    // The lower bound is needed here: for an unknown id, -1 + 1 is 0, which would pass the size
    // test in a list that is not empty.
    if (at >= 0 && at + 1 < int(m_state.list->size()))
        co_await reorderSources(at, at + 1);
}

// The new flag and the dropped caches take effect in memory before the write, while listeners hear
// of it only after the write succeeds. An unknown id or an unchanged flag does nothing.
QCoro::Task<> LibrarySources::setSourceEnabled(QString sourceId, bool enabled) {
    SourcesGuard self = guard();
    const int at = indexOfSource(*m_state.list, sourceId);
    if (at < 0 || (*m_state.list)[std::size_t(at)].enabled == enabled)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    next[std::size_t(at)].enabled = enabled;
    // Copied before the vector is moved into the shared list; the type is still needed after the
    // wait, when the current list may be another one.
    const IptvSource changed = next[std::size_t(at)];
    SharedList<IptvSource> previous = m_state.list;
    m_state.list = makeSharedList(std::move(next));
    // The revision and caches must follow the swap of the list, because the pruning of the home
    // shelves reads which sources are visible now.
    ++m_lists.sourceVisibilityRevision();
    m_liveRows->dropSourceListCaches();
    m_notices.invalidateHomeShelfCaches();
    m_notices.pruneHomeShelfSnapshotToVisibleSources();
    m_state.known = true;
    co_await saveListOrRestore(std::move(previous));
    if (gone(self))
        co_return;
    m_notices.notifyListeners();
    m_notices.noteSyncableChange(true);
    m_shell.logSourcesFeatureSummary(QStringLiteral("enable"));
    // Only sources that are guides or can have one attached affect the merged guide. The reload
    // runs detached, so the switch doesn't wait for it.
    if (changed.type == IptvSourceType::xmltv || canAttachEpg(changed.type))
        detach(m_guide->reloadMergedXmltvEpg(QStringLiteral("source-enable"), QSet<QString>{sourceId}),
               kLibrarySourcesManageTag);
}

QCoro::Task<> LibrarySources::renameSource(QString sourceId, QString name) {
    SourcesGuard self = guard();
    const QString trimmed = name.trimmed();
    const int at = indexOfSource(*m_state.list, sourceId);
    // Compares the trimmed name, so adding spaces around the current name causes no write. A name
    // of spaces alone is ignored.
    if (trimmed.isEmpty() || at < 0 || (*m_state.list)[std::size_t(at)].name == trimmed)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    next[std::size_t(at)].name = trimmed;
    SharedList<IptvSource> previous = m_state.list;
    m_state.list = makeSharedList(std::move(next));
    // Only the name index is dropped; a rename leaves the colours as they were. The source pointer
    // goes with it so that the index is not taken for current.
    m_streamUrls.sourceNameIndex.reset();
    m_streamUrls.sourceIndexSource = nullptr;
    ++m_lists.sourceAppearanceRevision();
    // Notifies before the write so that the new name shows at once. If the write fails,
    // saveListOrRestore puts the old name back and notifies again.
    m_notices.notifyPierceQuiet();
    co_await saveListOrRestore(std::move(previous));
    if (gone(self))
        co_return;
    m_notices.noteSyncableChange(true);
}

// Works in three stages: drop the source from memory and notify, clear its live rows and pins,
// then write every changed section. Unlike the other edits it does not roll back; failed writes
// are collected and reported by one exception at the end.
QCoro::Task<> LibrarySources::removeSource(QString sourceId) {
    SourcesGuard self = guard();
    const int at = indexOfSource(*m_state.list, sourceId);
    if (at < 0)
        co_return;
    m_status.state().firstCatalogSyncSourceIds.remove(sourceId);

    // The ids of the source's items, for the per-item caches.
    QSet<QString> itemIds;
    // Must run before the lists are filtered below, since afterwards the source's items could no
    // longer be found in them.
    for (const SharedList<MediaItem> &list : {m_lists.catalog(), m_lists.history(), m_lists.watchlist()})
        for (const MediaItem &item : *list)
            if (fromSource(item, sourceId))
                itemIds.insert(item.id);
    for (const QString &id : m_vodRows.forgetSourceVod(sourceId))
        itemIds.insert(id);

    // The list without the source; guide links to it are dropped.
    std::vector<IptvSource> next;
    next.reserve(m_state.list->size());
    for (const IptvSource &s : *m_state.list) {
        if (s.id == sourceId)
            continue;
        IptvSource kept = s;
        // Another source may take its guide from the one being removed. If B has A as its guide
        // source and A goes, B stays in the list with the link cleared.
        if (kept.epgSourceId && *kept.epgSourceId == sourceId)
            kept.epgSourceId.reset();
        next.push_back(std::move(kept));
    }
    // Has to be worked out before the vector is moved into the shared list in the next statement.
    const bool portalLeft = std::any_of(next.begin(), next.end(), [](const IptvSource &s) {
        return s.type == IptvSourceType::xtream || s.type == IptvSourceType::stalker;
    });
    m_state.list = makeSharedList(std::move(next));
    ++m_lists.sourceVisibilityRevision();
    m_activity.syncingSourceIds().remove(sourceId);
    m_status.setSourceSyncStatus(sourceId, std::nullopt);

    bool removed = false;
    // The filtered vector is kept beside the shared list because its contents are moved into the
    // store write later. The flag is copied right away, as the next call overwrites it.
    std::vector<MediaItem> keptCatalog = withoutSource(m_lists.catalog(), sourceId, removed);
    const bool catalogChanged = removed;
    if (catalogChanged)
        m_lists.catalog() = makeSharedList(keptCatalog);
    std::vector<MediaItem> keptHistory = withoutSource(m_lists.history(), sourceId, removed);
    const bool historyChanged = removed;
    if (historyChanged) {
        m_lists.history() = makeSharedList(keptHistory);
        ++m_lists.historyRevision();
        // The continue-watching list is derived from the history, so its cache and hash are reset
        // with it; otherwise it could still show entries of the removed source.
        m_lists.continueWatchingCache().reset();
        m_lists.continueWatchingHash() = -1;
    }
    std::vector<MediaItem> keptWatchlist = withoutSource(m_lists.watchlist(), sourceId, removed);
    const bool watchlistChanged = removed;
    if (watchlistChanged)
        m_lists.watchlist() = makeSharedList(keptWatchlist);
    std::vector<MediaItem> keptLocal = withoutSource(m_lists.localMedia(), sourceId, removed);
    const bool localChanged = removed;
    if (localChanged) {
        m_lists.localMedia() = makeSharedList(keptLocal);
        ++m_lists.localMediaRevision();
    }

    // Categories: none at all once no portal source is left.
    QList<IptvCategory> keptCategories;
    if (portalLeft)
        for (const IptvCategory &c : *m_lists.categories())
            if (!c.sourceId || *c.sourceId != sourceId)
                keptCategories.append(c);
    // Comparing sizes is enough, because the loop only leaves entries out. With no portal source
    // left, any stored category counts as a change and all of them go.
    const bool categoriesChanged = keptCategories.size() != qsizetype(m_lists.categories()->size());
    if (categoriesChanged)
        m_lists.categories() =
            makeSharedList(std::vector<IptvCategory>(keptCategories.begin(), keptCategories.end()));

    // The other parts drop what they hold of the source; derived state is
    // read again from what is left.
    const SourceRemoval removal{sourceId, std::move(itemIds)};
    std::vector<SourceRemovalWrites> owedWrites;
    // Each listener forgets the source at once but hands back its store writes as a function,
    // which may be empty. The functions are called only after the live rows are done, so that
    // their writes join the same list and error handling.
    for (SourceRemovalListener *listener : m_removalListeners)
        owedWrites.push_back(listener->dropRemovedSource(removal));
    m_mediaServers->forgetSession(sourceId);
    m_notices.invalidateHomeShelfCaches();
    m_state.known = true;
    m_notices.pruneHomeShelfSnapshotToVisibleSources();
    m_streamUrls.sourceNameIndex.reset();
    m_streamUrls.sourceColorIndex.clear();
    m_streamUrls.sourceIndexSource = nullptr;
    // Listeners are told here, before the first wait, so the source disappears without waiting for
    // the database.
    m_notices.notifyListeners();

    // Pinned channels of the source: the items held, and the rows of the
    // pinned ids while they still exist.
    QSet<QString> pinnedOfSource;
    for (const SharedList<MediaItem> &pinned : {m_lists.favoriteChannelItems(), m_lists.recentChannelItems()})
        for (const MediaItem &item : *pinned)
            if (fromSource(item, sourceId))
                pinnedOfSource.insert(item.id);
    // The lookup has to come before the live rows are replaced, as the rows are what links a
    // pinned id to its source. It adds pins whose items are not held in memory, and is skipped
    // when nothing is pinned.
    if (m_activity.liveDbActive() &&
        !(m_lists.favoriteChannelIds().isEmpty() && m_lists.recentChannelIds().isEmpty())) {
        try {
            const std::vector<MediaItem> channels = co_await m_ctx.liveDb.channelsByIds(
                m_lists.favoriteChannelIds() + m_lists.recentChannelIds());
            for (const MediaItem &item : channels)
                if (fromSource(item, sourceId))
                    pinnedOfSource.insert(item.id);
        } catch (const std::exception &e) {
            // A failed lookup doesn't stop the removal; the pins found among the held items are
            // still dropped. Only locals are used here, since the check for a part that is gone
            // comes after this block.
            KivoLog::w(kLibrarySourcesManageTag,
                       QStringLiteral("remove: pinned channel lookup failed id=") + sourceId, errorText(e));
        }
        if (gone(self))
            co_return;
    }

    // The live rows; a failure leaves the source out of the live set.
    if (m_activity.liveDbActive()) {
        try {
            // Replacing the source's rows with an empty list is how they are deleted.
            co_await m_liveRows->replaceSourceLiveRows({}, sourceId);
        } catch (const std::exception &e) {
            if (gone(self))
                co_return;
            KivoLog::w(kLibrarySourcesManageTag, QStringLiteral("remove: live rows failed id=") + sourceId,
                       errorText(e));
            // Does by hand what keeps the rest consistent after a failure: the id leaves the live
            // set and the revision moves on, so the source no longer counts as having live
            // channels.
            m_activity.liveSourceIds().remove(sourceId);
            ++m_activity.liveDbRevision();
        }
        if (gone(self))
            co_return;
    }
    // Takes the ids by value, so the filtering leaves the stored lists alone until their sizes
    // have been compared. The ids are read after the waits, so a channel pinned meanwhile is kept.
    auto notPinned = [&pinnedOfSource](QStringList ids) {
        ids.removeIf([&pinnedOfSource](const QString &id) { return pinnedOfSource.contains(id); });
        return ids;
    };
    const QStringList favourites = notPinned(m_lists.favoriteChannelIds());
    const QStringList recents = notPinned(m_lists.recentChannelIds());
    const bool pinsChanged = favourites.size() != m_lists.favoriteChannelIds().size() ||
                             recents.size() != m_lists.recentChannelIds().size();
    m_lists.favoriteChannelIds() = favourites;
    m_lists.recentChannelIds() = recents;

    // Every write is tried; a failed one is journalled, the write-behind
    // sections among them are marked for the retry, and the removal fails.
    LibraryStore store = m_ctx.store;
    // Each entry has a section name for the log and the error, an optional retry target, and a
    // function that starts the write. Nothing starts while the list is being built. The store and
    // data are captured by value, so these writes don't depend on later edits.
    std::vector<SourceRemovalWrite> writes;
    writes.push_back(
        {"sources", std::nullopt,
         [store, list = QList<IptvSource>(m_state.list->begin(), m_state.list->end())]() mutable {
             return store.saveSources(list);
         }});
    writes.push_back({"secrets", std::nullopt,
                      [store, sourceId]() mutable { return store.deleteSourcePassword(sourceId); }});
    // A section is written only if the removal changed it. A source with catalogue items but no
    // history causes a catalogue write and no history write.
    if (catalogChanged)
        writes.push_back(
            {"catalog", PersistTarget::catalog, [store, items = std::move(keptCatalog)]() mutable {
                 return store.saveCatalog(std::move(items));
             }});
    if (historyChanged)
        writes.push_back(
            {"history", PersistTarget::history, [store, items = std::move(keptHistory)]() mutable {
                 return store.saveHistory(std::move(items));
             }});
    if (watchlistChanged)
        writes.push_back({"watchlist", std::nullopt, [store, items = std::move(keptWatchlist)]() mutable {
                              return store.saveWatchlist(std::move(items));
                          }});
    if (localChanged)
        writes.push_back(
            {"localMedia", PersistTarget::localMedia, [store, items = std::move(keptLocal)]() mutable {
                 return store.saveLocalMedia(std::move(items));
             }});
    if (categoriesChanged)
        writes.push_back({"categories", std::nullopt, [store, keptCategories]() mutable {
                              return store.saveCategories(keptCategories);
                          }});
    if (pinsChanged) {
        writes.push_back({"favorites", std::nullopt, [store, favourites]() mutable {
                              return store.saveFavoriteChannelIds(favourites);
                          }});
        writes.push_back({"recents", std::nullopt,
                          [store, recents]() mutable { return store.saveRecentChannelIds(recents); }});
    }
    // This one captures the part itself, unlike the store writes. It may start only because the
    // loop below checks after each wait that the part still exists.
    writes.push_back(
        {"vod", std::nullopt, [this, sourceId] { return m_vodRows.removeSourceVodRows(sourceId); }});
    // Runs after the part's own writes are listed, so those of the listeners come last.
    for (const SourceRemovalWrites &owed : owedWrites)
        if (owed)
            owed(writes);
    QStringList failed;
    for (SourceRemovalWrite &write : writes) {
        // Writes run one after another, and a failure only moves on to the next. If history and
        // secrets fail, both names are collected, but only history has a retry target and is
        // scheduled again.
        QCoro::Task<> task = write.start();
        try {
            co_await task;
        } catch (const std::exception &e) {
            if (gone(self))
                co_return;
            failed.append(QString::fromUtf8(write.section));
            KivoLog::w(kLibrarySourcesManageTag,
                       QStringLiteral("remove: write failed id=%1 section=%2")
                           .arg(sourceId, QString::fromUtf8(write.section)),
                       errorText(e));
            if (write.retry)
                m_notices.schedulePersist(*write.retry);
        }
        if (gone(self))
            co_return;
    }

    // Reached with failed writes too, because the source is already gone from memory and the rest
    // of the app has to follow.
    m_notices.noteSyncableChange(true);
    m_shell.logSourcesFeatureSummary(QStringLiteral("remove"));
    m_notices.notifyListeners();
    // The set is tested as well as the id lists: an item of the source may still be held although
    // its id was no longer pinned.
    if (pinsChanged || !pinnedOfSource.isEmpty())
        detach(m_liveRows->reloadPinnedChannels(), kLibrarySourcesManageTag);
    detach(m_guide->reloadMergedXmltvEpg(QStringLiteral("source-remove"), QSet<QString>{sourceId}),
           kLibrarySourcesManageTag);
    // Thrown last, so the notifications and both reloads have been started before the caller sees
    // the error. The message names the failed sections, such as history, secrets.
    if (!failed.isEmpty())
        throw UserFacingError(
            QStringLiteral("The source was removed, but some changes could not be saved (") +
            failed.join(QStringLiteral(", ")) + QStringLiteral("). They will be saved again."));
}

} // namespace kivo
