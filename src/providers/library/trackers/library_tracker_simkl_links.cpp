// The SIMKL shelves' placeholders linked through the custom catalogues'
// remote search, and the resolution of a tap on any tracker placeholder.
#include "providers/library/trackers/library_tracker_simkl.h"

#include "compat/detach.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/search/library_search.h"
#include "providers/library/search/remote_search.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_betaseries.h"
#include "providers/library/trackers/library_tracker_letterboxd.h"
#include "providers/library/trackers/library_tracker_relink.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_shell_hits.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/background_action_queue.h"
#include "services/betaseries/betaseries_match.h"
#include "services/diagnostics/kivo_log.h"
#include "services/letterboxd/letterboxd_match.h"
#include "services/serializd/serializd_match.h"
#include "services/simkl/simkl_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_shelf.h"

#include <QHash>
#include <QSet>

namespace kivo {

namespace {

// The placeholder with its missing ids and year taken from its SIMKL entry.
MediaItem remoteProbeOf(MediaItem shell, const SimklLibraryItem *entry) {
    // Without an entry the placeholder goes into the match with its own ids and year alone.
    if (!entry)
        return shell;
    shell.simklId = tracker_shelf::firstOf(shell.simklId, entry->ids.simkl);
    shell.tmdbId = tracker_shelf::firstOf(shell.tmdbId, entry->ids.tmdb);
    shell.imdbId = tracker_shelf::firstOf(shell.imdbId, entry->ids.imdb);
    shell.tvdbId = tracker_shelf::firstOf(shell.tvdbId, entry->ids.tvdb);
    shell.anilistId = tracker_shelf::firstOf(shell.anilistId, entry->ids.anilist);
    shell.year = tracker_shelf::firstOf(shell.year, entry->year);
    return shell;
}

// The hit carrying the placeholder's tracker state.
MediaItem remoteLinkedFromHit(const MediaItem &shell, const MediaItem &hit, bool plan) {
    // On the plan shelf the tags are rebuilt from the hit's own list with the plan tag added,
    // overwriting whatever takeOverShell put there; on the watching shelf its tags stay.
    MediaItem linked = LibraryTrackerRelink::takeOverShell(shell, hit);
    if (plan)
        linked.tags = tracker_shelf::withTagLast(hit.tags, LibraryTrackerRelink::kPlanTag);
    return linked;
}

// The reverse of remoteProbeOf: it rebuilds a SIMKL entry from a stored placeholder, so that
// linkShellsViaRemoteSearch, which expects entries, can run from the shelf alone with no fresh
// list from SIMKL.
SimklLibraryItem remoteEntryOfShell(const MediaItem &shell, bool plan) {
    SimklLibraryItem entry;
    entry.title = shell.title;
    entry.isShow = shell.kind == MediaKind::series;
    entry.ids.simkl = shell.simklId;
    entry.ids.tmdb = shell.tmdbId;
    entry.ids.imdb = shell.imdbId;
    entry.ids.tvdb = shell.tvdbId;
    entry.ids.anilist = shell.anilistId;
    entry.year = shell.year;
    entry.posterUrl = shell.posterUrl;
    entry.lastWatchedAt = shell.lastWatchedAt;
    entry.status = plan ? QStringLiteral("plantowatch") : QStringLiteral("watching");
    return entry;
}

} // namespace

// Read again at each step instead of being kept, since the app can leave the foreground while a
// coroutine is suspended.
bool LibraryTrackerSimkl::foreground() const {
    return m_library.lifecycle().shell().appForeground;
}

// True when at least one custom source has a playlist address that is not blank; a null source
// list counts as having none.
bool LibraryTrackerSimkl::hasRemoteCatalog() const {
    const SharedList<IptvSource> &sources = m_library.sources().list();
    if (!sources)
        return false;
    return std::any_of(sources->begin(), sources->end(), [](const IptvSource &source) {
        return source.type == IptvSourceType::custom &&
               !source.playlistUrl.value_or(QString()).trimmed().isEmpty();
    });
}

// Starts one detached job per shelf that still holds placeholders, so the caller does not wait for
// the searches. Each call gets its own copy of the shelf, which later changes to the state cannot
// touch.
void LibraryTrackerSimkl::scheduleRemoteLinksAfterSync() {
    if (m_library.isDisposed() || !foreground())
        return;
    const LibraryState &st = m_library.state();
    if (std::any_of(st.simklWatching.begin(), st.simklWatching.end(), isSimklWatchingShell))
        detach(scheduleRemoteShellLink(st.simklWatching), TrackerLog::kTag);
    if (std::any_of(st.simklPlanToWatch.begin(), st.simklPlanToWatch.end(), isSimklPlanShell))
        detach(scheduleRemoteShellLink(st.simklPlanToWatch, true), TrackerLog::kTag);
}

QCoro::Task<> LibraryTrackerSimkl::scheduleRemoteShellLink(std::vector<MediaItem> shelf, bool plan) {
    const ShellTest isShell = plan ? ShellTest(isSimklPlanShell) : ShellTest(isSimklWatchingShell);
    // Cheap tests that keep pointless jobs out of the queue. The job tests the foreground again,
    // because time may pass before it runs.
    if (m_library.isDisposed() || !hasRemoteCatalog() || !foreground() ||
        std::none_of(shelf.begin(), shelf.end(), isShell))
        co_return;
    QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
        [this, copy = std::move(shelf), plan]() { return remoteLinkJob(copy, plan); },
        plan ? QStringLiteral("simkl-plan-remote-link") : QStringLiteral("simkl-remote-link"),
        BackgroundPriority::normal);
    co_await queued;
}

// Works on a snapshot: it derives entries from the placeholders, links them by remote search, then
// carries the links over to the shelf as it stands by then. The live shelf is not written until
// the searches are over.
QCoro::Task<> LibraryTrackerSimkl::remoteLinkJob(std::vector<MediaItem> copy, bool plan) {
    // The pointer lets the coroutine notice that the provider went away while it was suspended.
    // Test gone(self) after a co_await before touching m_library again.
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self) || !foreground())
        co_return;
    const ShellTest isShell = plan ? ShellTest(isSimklPlanShell) : ShellTest(isSimklWatchingShell);
    LibraryProvider::QuietScope quiet(m_library);
    std::vector<SimklLibraryItem> entries;
    for (const MediaItem &item : copy)
        if (isShell(item))
            entries.push_back(remoteEntryOfShell(item, plan));
    std::vector<MediaItem> linked;
    try {
        QCoro::Task<std::vector<MediaItem>> linking =
            linkShellsViaRemoteSearch(copy, std::move(entries), isShell, plan);
        linked = co_await linking;
    } catch (...) {
        // A failure that escapes the linking drops this run's links; the live shelf and the store
        // have not been touched yet.
        co_return;
    }
    if (gone(self) || !foreground() || !LibraryTrackers::shelfChanged(copy, linked))
        co_return;
    // The reference is taken after the last search, and nothing suspends between here and the
    // assignment below, so no other change to the shelf can slip in and be overwritten.
    TrackerShelf &shelf =
        plan ? m_library.state().simklPlanToWatch : m_library.state().simklWatching;
    std::vector<MediaItem> applied = applyLinked(shelf, copy, linked, isShell);
    // Links can exist and still not apply, for example when their placeholders left the shelf
    // during the searches; then there is nothing to save.
    if (!LibraryTrackers::shelfChanged(shelf, applied))
        co_return;
    // Copied, not moved, because the same list is handed to the store next. Memory is updated
    // before the save, so readers see the links while it is being written.
    shelf = applied;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving =
        plan ? store.saveSimklPlanToWatch(std::move(applied)) : store.saveSimklWatching(std::move(applied));
    co_await saving;
    if (!gone(self))
        m_library.notifyListenersAfterIdle();
}

// Carries links found on an older copy over to the current shelf, keeping its order and its newer
// items. With copy [A, B], linked [X, B] and current [B, A, C], the result is [B, X, C]; if
// current already held X, A would stay a placeholder.
std::vector<MediaItem> LibraryTrackerSimkl::applyLinked(const std::vector<MediaItem> &current,
                                                        const std::vector<MediaItem> &copy,
                                                        const std::vector<MediaItem> &linked,
                                                        const ShellTest &isShell) {
    QHash<QString, MediaItem> byShellId;
    // The lists are paired by position, which works because the linking returns one item for each
    // input item in the same order. A changed id is what marks a link.
    for (std::size_t i = 0; i < copy.size() && i < linked.size(); ++i)
        if (isShell(copy[i]) && linked[i].id != copy[i].id)
            byShellId.insert(copy[i].id, linked[i]);
    QSet<QString> held;
    for (const MediaItem &item : current)
        held.insert(item.id);
    std::vector<MediaItem> out;
    out.reserve(current.size());
    for (const MediaItem &item : current) {
        const auto found = byShellId.constFind(item.id);
        // The item is tested again, as the one now under this id may no longer be a placeholder.
        // Adding the new id to held stops a second placeholder from taking the same title.
        if (isShell(item) && found != byShellId.constEnd() && !held.contains(found->id)) {
            held.insert(found->id);
            out.push_back(*found);
        } else {
            out.push_back(item);
        }
    }
    return out;
}

// Returns one item per input item in the same order, either the original or its link; applyLinked
// depends on that.
QCoro::Task<std::vector<MediaItem>> LibraryTrackerSimkl::linkShellsViaRemoteSearch(
    std::vector<MediaItem> shelf, std::vector<SimklLibraryItem> entries, ShellTest isShell, bool plan) {
    if (!foreground() || !hasRemoteCatalog())
        co_return shelf;
    QPointer<LibraryProvider> self(&m_library);
    QHash<QString, SimklLibraryItem> byTitle;
    // Titles are keyed trimmed and in lower case, so " Dark " and "dark" share one key, and the
    // last entry with a key wins.
    for (SimklLibraryItem &entry : entries)
        byTitle.insert(entry.title.trimmed().toLower(), std::move(entry));
    // Only real items block a hit at first; the ids of accepted hits are added in the loop, so one
    // title cannot appear twice.
    QSet<QString> held;
    for (const MediaItem &item : shelf)
        if (!isShell(item))
            held.insert(item.id);

    std::vector<MediaItem> out;
    out.reserve(shelf.size());
    int searches = 0;
    bool touched = false;
    for (std::size_t i = 0; i < shelf.size(); ++i) {
        const MediaItem &item = shelf[i];
        if (!foreground()) {
            // Leaving the foreground ends the searching but keeps the links made so far; the rest
            // is copied unchanged to preserve length and order.
            out.insert(out.end(), shelf.begin() + std::ptrdiff_t(i), shelf.end());
            break;
        }
        if (!isShell(item) || searches >= kRemoteSearchCap) {
            out.push_back(item);
            continue;
        }
        try {
            co_await tracker_shelf::yieldOnce();
            // The shelf is this coroutine's own parameter, so it can still be returned after the
            // provider is gone; the links made so far are dropped.
            if (gone(self))
                co_return shelf;
            // Counted before the search runs, so empty and failed searches use up the cap as well,
            // while real items do not.
            ++searches;
            RemoteCatalogSearchOptions options;
            // The side effects are switched off for each search; the cache touch and the persist
            // are done once after the loop instead.
            options.persist = false;
            options.notify = false;
            options.touchVod = false;
            QCoro::Task<std::vector<MediaItem>> searching =
                m_library.search().remote().searchRemoteCatalogs(item.title, kRemoteHitLimit, options);
            const std::vector<MediaItem> hits = co_await searching;
            if (gone(self))
                co_return shelf;
            if (hits.empty()) {
                out.push_back(item);
                continue;
            }
            // Set by any non-empty result, even when no hit is accepted below.
            touched = true;
            const auto entry = byTitle.constFind(item.title.trimmed().toLower());
            const MediaItem probe = remoteProbeOf(item, entry == byTitle.constEnd() ? nullptr : &*entry);
            const std::optional<MediaItem> hit = tracker_shell_hits::bestHit(probe, hits);
            // An episode cannot stand in for a shelf title, and a title already on the shelf must
            // not be added again.
            if (!hit || hit->isEpisode() || held.contains(hit->id)) {
                out.push_back(item);
                continue;
            }
            held.insert(hit->id);
            // The link is made from the probe, not the item, so ids filled in from the entry are
            // passed on too.
            out.push_back(remoteLinkedFromHit(probe, *hit, plan));
        } catch (...) {
            // One failed search costs only its own link; the placeholder stays and the loop goes
            // on.
            out.push_back(item);
        }
    }
    if (touched && !gone(self)) {
        m_library.vod().index().touchVodCache();
        m_library.persist().schedulePersist(PersistTarget::catalog);
    }
    co_return out;
}

// ---- Taps on placeholders

std::optional<MediaItem> LibraryTrackerSimkl::resolveWatchingTap(const MediaItem &item) {
    // Anything that is not a placeholder resolves to itself. Placeholders of the three trackers
    // tested below go to their own resolvers, and the remaining ones are matched by ids, title and
    // year against the local pools.
    if (!isTrackerListShell(item))
        return item;
    if (isSerializdWatchingShell(item) || isSerializdWatchlistShell(item))
        return m_trackers.serializd().resolveTap(item);
    if (isBetaseriesWatchingShell(item) || isBetaseriesPlanShell(item))
        return m_trackers.betaSeries().resolveTap(item);
    if (isLetterboxdWatchlistShell(item))
        return m_trackers.letterboxd().resolveTap(item);
    const TrackerMatchPools pools = m_trackers.matchPools();
    SimklIds ids;
    ids.simkl = item.simklId;
    ids.tmdb = item.tmdbId;
    ids.imdb = item.imdbId;
    ids.tvdb = item.tvdbId;
    ids.anilist = item.anilistId;
    const std::optional<MediaItem> found = matchSimklIdsToLocal(
        ids, pools.catalog, pools.history, item.title, pools.watchlist, item.year, pools.vodCacheItems);
    // A match that is itself a placeholder would lead nowhere, so it counts as not found, as does
    // one that acceptsMatch turns down.
    if (found && !isTrackerListShell(*found) && tracker_shell_hits::acceptsMatch(item, *found))
        return found;
    return std::nullopt;
}

// Tries the cheapest source first: the local pools, then the VOD index if a matcher is set, then a
// remote search. An empty result means that none gave an acceptable title; errors from the last
// two reach the caller.
QCoro::Task<std::optional<MediaItem>> LibraryTrackerSimkl::resolveWatchingTapAsync(MediaItem item) {
    if (std::optional<MediaItem> local = resolveWatchingTap(item))
        co_return local;
    QPointer<LibraryProvider> self(&m_library);
    if (matchViaVodIndex) {
        QCoro::Task<std::optional<MediaItem>> matching = matchViaVodIndex(item);
        const std::optional<MediaItem> indexed = co_await matching;
        if (gone(self))
            co_return std::nullopt;
        // A rejected index match does not end the lookup; it falls through to the remote search.
        if (indexed && !isTrackerListShell(*indexed) && !tracker_shell_hits::idsContradict(item, *indexed))
            co_return indexed;
    }
    // Unlike the shelf linking, this search runs with the default options.
    QCoro::Task<std::vector<MediaItem>> searching =
        m_library.search().remote().searchRemoteCatalogs(item.title, kTapHitLimit);
    const std::vector<MediaItem> hits = co_await searching;
    if (gone(self))
        co_return std::nullopt;
    co_return tracker_shell_hits::bestHit(item, hits);
}

} // namespace kivo
