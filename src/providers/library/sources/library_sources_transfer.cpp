// The library's sources: export into a sources document, import by merging
// or replacing, and the prune of what is held for sources that went.
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_vod_rows.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_item_helpers.h"
#include "providers/library/library_wait.h"
#include "providers/library/persist/library_persist.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/library/source_colors.h"
#include "services/storage/library_store.h"
#include "services/storage/sources_export.h"
#include "services/storage/sources_import.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kLibrarySourcesTransferTag = QStringLiteral("source");

} // namespace

// Without a set of ids every source is exported, while an empty set exports none. The chosen
// sources are copied before the document is awaited, so a list replaced meanwhile does not alter
// the export.
QCoro::Task<SourcesExportDocument> LibrarySources::buildSourcesExport(std::optional<QSet<QString>> sourceIds,
                                                                      std::optional<QString> passphrase,
                                                                      SourcesSecretsMode secretsMode) {
    QList<IptvSource> selected;
    // The list is walked rather than the ids, so the export keeps the list's order and an id that
    // matches no source is passed over.
    for (const IptvSource &s : *m_state.list)
        if (!sourceIds || sourceIds->contains(s.id))
            selected.append(s);
    QCoro::Task<SourcesExportDocument> creating =
        SourcesExportDocument::create(std::move(passphrase), secretsMode, std::move(selected), m_ctx.clock);
    co_return co_await creating;
}

// Returns the size of the list after the import, or 0 when the owner went away during an await.
// The order is fixed: open the document, swap the list, save it, clean up after dropped sources,
// tell listeners, then start the soft syncs.
QCoro::Task<int> LibrarySources::importSourcesDocument(SourcesExportDocument document,
                                                       std::optional<QString> passphrase,
                                                       SourcesImportMode mode) {
    // Taken before the first await. After a suspension the guard is asked before members are used
    // again, because the object may have gone in the meantime.
    SourcesGuard self = guard();
    // A missing or wrong passphrase throws here, before anything changes.
    QCoro::Task<QList<IptvSource>> opening = document.materialize(std::move(passphrase));
    const QList<IptvSource> imported = co_await opening;
    if (gone(self))
        co_return 0;

    // Copied only after the document is open, so the merge starts from the list as it is now and
    // not as it was when the import began. The copy also tells replace mode which sources were
    // there before.
    const QList<IptvSource> current(m_state.list->begin(), m_state.list->end());
    const QList<IptvSource> merged = mergeImportedSources(current, imported, mode);
    std::vector<IptvSource> coloured =
        assignMissingSourceColors(std::vector<IptvSource>(merged.begin(), merged.end()));
    // Ids that survive the merge. In replace mode a source of the old list that is missing here
    // counts as dropped.
    QSet<QString> kept;
    for (const IptvSource &s : coloured)
        kept.insert(s.id);

    // The old list is held so that it can be handed to saveListOrRestore below.
    SharedList<IptvSource> previous = m_state.list;
    m_state.list = makeSharedList(std::move(coloured));
    // From the swap to the save there is no await, so on this thread no other task can run between
    // the new list and the dropping of what was derived from the old one.
    ++m_lists.sourceVisibilityRevision();
    ++m_lists.sourceAppearanceRevision();
    // With the index empty, the next label lookup goes through ensureSourceNameIndex and rebuilds
    // names and colours from the new list.
    m_streamUrls.sourceNameIndex.reset();
    m_streamUrls.sourceColorIndex.clear();
    m_streamUrls.sourceIndexSource = nullptr;
    m_liveRows->dropSourceListCaches();
    m_notices.invalidateHomeShelfCaches();
    m_state.known = true;
    m_notices.pruneHomeShelfSnapshotToVisibleSources();
    // The save is awaited before any password is deleted. Putting the old list back would not
    // bring a deleted password back, so an exception here must leave the import before that step.
    co_await saveListOrRestore(std::move(previous));
    if (gone(self))
        co_return 0;

    // Only replace mode cleans up here; a merge goes straight on to the notifications.
    if (mode == SourcesImportMode::replace) {
        LibraryStore store = m_ctx.store;
        // The loop runs over the local copy, which stays valid even if the member list is replaced
        // during one of the awaits.
        for (const IptvSource &s : current) {
            if (kept.contains(s.id))
                continue;
            try {
                co_await store.deleteSourcePassword(s.id);
            } catch (const std::exception &e) {
                // A failed removal is logged and the loop goes on, so one stubborn entry does not
                // keep the other passwords or stop the prune.
                KivoLog::w(kLibrarySourcesTransferTag,
                           QStringLiteral("import: secret removal failed id=") + s.id, errorText(e));
            }
            if (gone(self))
                co_return 0;
        }
        // The dropped sources' rows, items, caches and categories.
        co_await pruneUnknownSourceCaches();
        if (gone(self))
            co_return 0;
    }

    // Listeners are told after the prune, so in replace mode they do not read the new list next to
    // items of dropped sources.
    m_notices.notifyListeners();
    m_notices.noteSyncableChange(true);
    m_shell.logSourcesFeatureSummary(QStringLiteral("import"));
    KivoLog::i(kLibrarySourcesTransferTag, QStringLiteral("import mode=%1 incoming=%2 total=%3")
                                               .arg(kSourcesImportModeNames.name(mode))
                                               .arg(imported.size())
                                               .arg(m_state.list->size()));

    // Imported sources are found again by id or by dedupe key, since one may stand in the list
    // under another id. If id b with key K was imported and the list holds id a with key K, then a
    // is synced.
    QSet<QString> importedIds;
    QSet<QString> importedKeys;
    for (const IptvSource &s : imported) {
        importedIds.insert(s.id);
        const QString key = s.dedupeKey();
        // An empty key is left out, otherwise all sources without a key would match each other.
        if (!key.isEmpty())
            importedKeys.insert(key);
    }
    // Holding the shared list keeps it alive through the loop even if a kick replaces the member,
    // and the returned count comes from the same list.
    const SharedList<IptvSource> now = m_state.list;
    for (const IptvSource &s : *now) {
        if (!s.enabled)
            continue;
        const QString key = s.dedupeKey();
        if (importedIds.contains(s.id) || (!key.isEmpty() && importedKeys.contains(key)))
            m_addSoftSync.kickSoftSyncAfterHomeReady(s.id, QStringLiteral("import"));
    }
    co_return int(now->size());
}

// Treats the current source list as the truth, so callers must have put the final list in place
// first. It works through live rows, VOD rows, catalogue items, categories and the home shelf, and
// last the pinned channels.
QCoro::Task<> LibrarySources::pruneUnknownSourceCaches() {
    SourcesGuard self = guard();
    QSet<QString> known;
    for (const IptvSource &s : *m_state.list)
        known.insert(s.id);
    known.insert(QStringLiteral("__local__")); // the user's own items have no source
    LibraryStore store = m_ctx.store;

    // The ids whose live rows the database reports as pruned. It stays empty when the live
    // database is not active, and then the pinned channels below are left alone.
    QSet<QString> removed;
    if (m_activity.liveDbActive()) {
        try {
            QCoro::Task<QSet<QString>> pruning = m_ctx.liveDb.pruneUnknownSources(known);
            removed = co_await pruning;
        } catch (const std::exception &e) {
            if (gone(self))
                co_return;
            KivoLog::w(QStringLiteral("live"), QStringLiteral("prune unknown sources failed"), errorText(e));
            // A failed prune counts as nothing removed: VOD rows, catalogue and categories are
            // still cleaned, but the live bookkeeping and the pins stay as they were.
            removed.clear();
        }
        if (gone(self))
            co_return;
    }
    if (!removed.isEmpty()) {
        for (const QString &id : removed)
            m_activity.liveSourceIds().remove(id);
        ++m_activity.liveDbRevision();
        // The deletions are detached, so the prune does not wait for them; the import above awaits
        // its own, one after the other.
        for (const QString &id : removed)
            detach(store.deleteSourcePassword(id), kLibrarySourcesTransferTag);
        QStringList ids(removed.cbegin(), removed.cend());
        // A set has no fixed order; sorting gives the same log line for the same ids.
        ids.sort();
        KivoLog::i(QStringLiteral("live"), QStringLiteral("pruned dropped sources n=%1 ids=%2")
                                               .arg(removed.size())
                                               .arg(ids.join(QLatin1Char(','))));
        for (const QString &id : removed)
            m_liveRows->forgetSource(id);
    }

    co_await m_vodRows.pruneVodToKnownSources(known);
    if (gone(self))
        co_return;

    // Items of unknown sources would count as visible: they go too.
    auto unknown = [&known](const MediaItem &item) {
        // Only an item that names a source outside the known set goes. With a known set of a and
        // __local__, an item of b is dropped, while one with a missing or empty source id stays.
        return item.sourceId && !item.sourceId->isEmpty() && !known.contains(*item.sourceId);
    };
    // Looking first avoids needless work: when nothing is unknown, the shared list keeps its
    // identity and neither a save nor a shelf rebuild is asked for.
    if (std::any_of(m_lists.catalog()->begin(), m_lists.catalog()->end(), unknown)) {
        std::vector<MediaItem> kept;
        kept.reserve(m_lists.catalog()->size());
        for (const MediaItem &item : *m_lists.catalog())
            if (!unknown(item))
                kept.push_back(item);
        // A new list is put in place instead of editing the old one, so code that still holds the
        // old shared list can finish reading it.
        m_lists.catalog() = makeSharedList(std::move(kept));
        m_notices.schedulePersist(PersistTarget::catalog);
        m_notices.invalidateHomeShelfCaches();
    }

    QList<IptvCategory> keptCategories;
    for (const IptvCategory &c : *m_lists.categories())
        if (!c.sourceId || known.contains(*c.sourceId))
            keptCategories.append(c);
    // The filter can only drop entries, so an equal size means nothing changed and the save is
    // skipped.
    if (keptCategories.size() != qsizetype(m_lists.categories()->size())) {
        m_lists.categories() =
            makeSharedList(std::vector<IptvCategory>(keptCategories.begin(), keptCategories.end()));
        detach(store.saveCategories(keptCategories), kLibrarySourcesTransferTag);
    }
    m_notices.pruneHomeShelfSnapshotToVisibleSources();

    // Pinned channels are checked only when the live database dropped a source; otherwise the work
    // is done here.
    if (removed.isEmpty())
        co_return;
    // Favourites and recents are joined without duplicates so that one query serves both:
    // favourites 1, 2 and recents 2, 3 ask for 1, 2, 3.
    QStringList pinned = m_lists.favoriteChannelIds();
    for (const QString &id : std::as_const(m_lists.recentChannelIds()))
        if (!pinned.contains(id))
            pinned.append(id);
    if (!pinned.isEmpty()) {
        try {
            QCoro::Task<std::vector<MediaItem>> reading = m_ctx.liveDb.channelsByIds(pinned);
            const std::vector<MediaItem> rows = co_await reading;
            if (gone(self))
                co_return;
            // A pin survives if its row is still in the database or if its held item passes the
            // test below. Relying on rows alone would lose pins that have no row there.
            QSet<QString> existing;
            for (const MediaItem &row : rows)
                existing.insert(row.id);
            // Pins held with a source still known, or with none (radio), stay.
            for (const SharedList<MediaItem> &held :
                 {m_lists.favoriteChannelItems(), m_lists.recentChannelItems()})
                for (const MediaItem &item : *held)
                    if (!item.sourceId || item.sourceId->isEmpty() || known.contains(*item.sourceId))
                        existing.insert(item.id);
            // Works on its own copy, so the member lists stay whole until both results are ready,
            // and the order of the pins is kept.
            auto keepExisting = [&existing](QStringList ids) {
                ids.removeIf([&existing](const QString &id) { return !existing.contains(id); });
                return ids;
            };
            const QStringList favourites = keepExisting(m_lists.favoriteChannelIds());
            const QStringList recents = keepExisting(m_lists.recentChannelIds());
            // Sizes are enough to compare because ids are only removed. If either list shrank,
            // both are written.
            if (favourites.size() != m_lists.favoriteChannelIds().size() ||
                recents.size() != m_lists.recentChannelIds().size()) {
                // Memory is updated before the writes, so when a save throws, the error is logged
                // and the shortened lists stay in use.
                m_lists.favoriteChannelIds() = favourites;
                m_lists.recentChannelIds() = recents;
                QCoro::Task<> savingFavourites = store.saveFavoriteChannelIds(favourites);
                co_await savingFavourites;
                QCoro::Task<> savingRecents = store.saveRecentChannelIds(recents);
                co_await savingRecents;
            }
        } catch (const std::exception &e) {
            if (gone(self))
                co_return;
            KivoLog::w(QStringLiteral("live"), QStringLiteral("prune pinned channels failed"), errorText(e));
        }
        if (gone(self))
            co_return;
    }
    // Reached also when there were no pins or the check above failed, so the held channel items
    // are read again after every prune that removed a live source.
    QCoro::Task<> reloading = m_liveRows->reloadPinnedChannels();
    co_await reloading;
    if (gone(self))
        co_return;
    m_notices.invalidateHomeShelfCaches();
}

// ---- Rebuild after a profile sync

namespace {

// The rebuild order by type: catalogues and media servers first, then playlists and portals, XMLTV
// guides last.
int kindRank(IptvSourceType type) {
    switch (type) {
    case IptvSourceType::custom:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        return 0;
    case IptvSourceType::m3u:
    case IptvSourceType::xtream:
    case IptvSourceType::stalker:
        return 1;
    case IptvSourceType::xmltv:
        return 2;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new type. A value outside the enum ranks last.
    return 2;
}

} // namespace

// Picks enabled sources whose shelves look empty. It returns copies, because the caller awaits
// between them and the list may be replaced meanwhile.
std::vector<IptvSource> LibrarySources::rebuildTargets() const {
    const QHash<QString, qint64> counts = catalogCountsBySource();
    const std::int64_t nowUs = DateTime::nowUtc(m_ctx.clock).usSinceEpoch();
    std::vector<IptvSource> targets;
    for (const IptvSource &s : *m_state.list) {
        if (!s.enabled || s.id == QLatin1String("demo-open-movies") || !sourceShelfLooksEmpty(s, counts))
            continue;
        // M3U and custom sources that were synced recently are left out even if their shelf looks
        // empty, so an empty one is not fetched again on each rebuild. One that was never synced
        // passes.
        const bool heavy = s.type == IptvSourceType::m3u || s.type == IptvSourceType::custom;
        if (heavy && s.lastSyncedAt) {
            const std::int64_t ageUs = nowUs - s.lastSyncedAt->usSinceEpoch();
            // The limit is in milliseconds and the age in microseconds, hence the factor 1000. A
            // negative age, as after the clock was set back, counts as recent; an age of exactly
            // the limit is stale enough.
            if (ageUs < 0 || ageUs < LibrarySourcesIdle::kStaleAgeMs * 1000)
                continue;
        }
        targets.push_back(s);
    }
    // Sorted by rank, then by name without regard to case; equal entries keep their list order.
    // Xtream Alpha, Plex Zed and custom beta come out as beta, Zed, Alpha.
    std::stable_sort(targets.begin(), targets.end(), [](const IptvSource &a, const IptvSource &b) {
        const int ra = kindRank(a.type);
        const int rb = kindRank(b.type);
        if (ra != rb)
            return ra < rb;
        return a.name.toLower() < b.name.toLower();
    });
    return targets;
}

// The steps depend on their order: VOD data is migrated and both sets of source ids are refreshed
// before the prune, and targets are chosen only after it. Each step is awaited before the next
// begins.
QCoro::Task<> LibrarySources::rebuildCatalogFromSources() {
    SourcesGuard self = guard();
    QCoro::Task<> settling = m_shell.waitUntilHomeRevealSettled();
    co_await settling;
    if (gone(self))
        co_return;
    QCoro::Task<> migrating = m_vodRows.migrateVodJsonToDb();
    co_await migrating;
    if (gone(self))
        co_return;
    QCoro::Task<> refreshingLive = m_liveRows->refreshLiveSourceIds();
    co_await refreshingLive;
    if (gone(self))
        co_return;
    QCoro::Task<> refreshing = m_vodRows.refreshVodSourceIds();
    co_await refreshing;
    if (gone(self))
        co_return;
    QCoro::Task<> pruning = pruneUnknownSourceCaches();
    co_await pruning;
    if (gone(self))
        co_return;

    const std::vector<IptvSource> targets = rebuildTargets();
    // Having no targets skips only the syncs; the healing at the end still runs.
    if (targets.empty()) {
        const auto enabled = std::count_if(m_state.list->begin(), m_state.list->end(),
                                           [](const IptvSource &s) { return s.enabled; });
        KivoLog::i(
            kLibrarySourcesTransferTag,
            QStringLiteral("rebuildCatalog skip reason=profile-sync (shelves warm) sources=%1").arg(enabled));
    } else {
        QStringList kinds;
        for (const IptvSource &s : targets)
            kinds << kIptvSourceTypeNames.name(s.type);
        KivoLog::i(kLibrarySourcesTransferTag,
                   QStringLiteral("rebuildCatalog start reason=profile-sync n=%1 kinds=%2")
                       .arg(targets.size())
                       .arg(kinds.join(QLatin1Char(','))));
        // Sources are synced one at a time, so that a rebuild after a profile sync does not start
        // all of them at once.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Looked up again by id because earlier syncs and pauses may have changed the list; a
            // source that has been removed is skipped.
            const IptvSource *source = sourceById(targets[i].id);
            if (!source)
                continue;
            const bool held =
                m_vodRows.sourceHasVodRows(source->id) || m_vodRows.cachedSourceVodCount(source->id) > 0;
            SourceSyncOptions options;
            options.blockUi = false;
            // VOD is refreshed only for a source that holds none, and not for Xtream or Stalker. A
            // Jellyfin source without rows gets true, with 12 cached items false, and an Xtream
            // source gets false either way.
            options.refreshVod =
                !held && source->type != IptvSourceType::xtream && source->type != IptvSourceType::stalker;
            options.reason = QStringLiteral("rebuild-catalog");
            // The id is copied because the pointer leads into the list, which may be replaced
            // while the sync is awaited. The error log below needs it too.
            const QString id = source->id;
            try {
                auto sync = syncSourceHook; // the hook may be replaced while it runs
                QCoro::Task<> syncing = sync ? sync(id, options) : syncSource(id, options);
                co_await syncing;
            } catch (const std::exception &e) {
                // One failed source is logged and the loop moves on to the next; nothing is logged
                // once the owner is gone.
                if (!gone(self))
                    KivoLog::w(kLibrarySourcesTransferTag,
                               QStringLiteral("rebuildCatalog sync failed id=") + id, errorText(e));
            }
            if (gone(self))
                co_return;
            // The pause lies between two sources only, so the last one is not followed by a wait.
            if (i + 1 < targets.size()) {
                co_await sleepOnClock(m_ctx.clock, timerContext(), kRebuildPauseMs);
                if (gone(self))
                    co_return;
            }
        }
        KivoLog::i(kLibrarySourcesTransferTag,
                   QStringLiteral("rebuildCatalog done reason=profile-sync n=%1").arg(targets.size()));
    }
    // Runs last because healing reads source ids from the catalogue, which the syncs above may
    // have filled. Its result is not needed, and no member is used afterwards.
    QCoro::Task<bool> healing = m_streamUrls.healOrphanedSourceIds();
    co_await healing;
}

} // namespace kivo
