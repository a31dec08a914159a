/*
 * Brings the user's Serializd lists into the library and reports finished episodes back. A sync
 * reads the remote lists, matches them to local titles, then stores both shelves, the statuses,
 * the watch progress and the sync time in turn; after a success it starts a relink of the shelves
 * and a flush of waiting scrobbles. A finished episode needs Serializd's season id before it can
 * be logged, and what fails goes into a queue in the library state. Nearly all data lives in
 * LibraryState, with LibraryStore writing it out, so code resuming after a suspension checks that
 * the library still exists.
 */
#include "providers/library/trackers/library_tracker_serializd.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_shell_hits.h"
#include "services/background/background_action_queue.h"
#include "services/serializd/serializd_client.h"
#include "services/serializd/serializd_match.h"
#include "services/simkl/simkl_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_shelf.h"

namespace kivo {

namespace {

const QString kWatchingTag = QStringLiteral("serializd-watching");
const QString kWatchlistTag = QStringLiteral("serializd-watchlist");

std::shared_ptr<const std::vector<MediaItem>> serializdShared(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

// The VOD cache's items followed by `shelf`.
std::shared_ptr<const std::vector<MediaItem>> serializdExtra(const TrackerMatchPools &pools,
                                                             const std::vector<MediaItem> &shelf) {
    // Copies both lists into a new one, as the pools are shared and must not be changed. A missing
    // VOD cache leaves just the shelf items.
    std::vector<MediaItem> extra;
    if (pools.vodCacheItems)
        extra = *pools.vodCacheItems;
    extra.insert(extra.end(), shelf.begin(), shelf.end());
    return serializdShared(std::move(extra));
}

// Ids and numbers start at 1 here, so an absent value, 0 and negatives all fail.
bool serializdPositive(const std::optional<std::int64_t> &value) {
    return value && *value >= 1;
}

// Equality covers everything the entry serializes, not just show, season and episode.
bool samePendingSerializd(const PendingSerializdScrobble &a, const PendingSerializdScrobble &b) {
    return a.toJson() == b.toJson();
}

} // namespace

const TrackerSyncSpec &LibraryTrackerSerializd::spec() {
    // One shared instance without a precondition. Callers that need the sign-in test copy it and
    // set the test on their copy, since it captures their own object.
    static const TrackerSyncSpec s{kSource,
                                   QStringLiteral("serializd-sync"),
                                   {},
                                   true,
                                   false,
                                   false,
                                   TrackerSyncSpec::PhaseEnd::plainReset,
                                   true,
                                   TrackerSyncSpec::EndNotify::afterIdle};
    return s;
}

LibraryTrackerSerializd::LibraryTrackerSerializd(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

LibraryTrackerSerializd::~LibraryTrackerSerializd() {
    *m_alive = false;
}

bool LibraryTrackerSerializd::signedIn() const {
    return m_library.state().serializdCredentials.isAuthenticated();
}

// ---- Sync

QCoro::Task<> LibraryTrackerSerializd::syncActivity(bool force) {
    // The frame's entry step decides whether to go on and passes its own force value to the body,
    // so runBody uses that one and not the argument given here.
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    QCoro::Task<> entering = m_trackers.frame().enter(s, force, [this](bool forced) -> QCoro::Task<> {
        QCoro::Task<TrackerSyncFrame::Outcome> running = runBody(forced);
        co_await running;
    });
    co_await entering;
}

QCoro::Task<TrackerSyncFrame::Outcome> LibraryTrackerSerializd::runBody(bool force) {
    TrackerSyncSpec s = spec();
    // Set again because runBody builds its own copy of the spec and does not see the one made in
    // syncActivity.
    s.precondition = [this] { return signedIn(); };
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<TrackerSyncFrame::Outcome> running =
        m_trackers.frame().run(s, force, [this] { return syncWork(); });
    const TrackerSyncFrame::Outcome outcome = co_await running;
    // Follow-up work starts only after a full success and is not awaited, so the outcome is
    // returned without waiting for the relink or the network. The library is tested first because
    // both calls use it.
    if (outcome == TrackerSyncFrame::Outcome::succeeded && !gone(self)) {
        detach(relinkShelves(), TrackerLog::kTag);
        detach(flushPendingScrobbles(), TrackerLog::kTag);
    }
    co_return outcome;
}

QCoro::Task<> LibraryTrackerSerializd::syncWork() {
    QPointer<LibraryProvider> self(&m_library);
    // The shared pointer keeps the client alive through the request even if the network part
    // replaces it meanwhile.
    const std::shared_ptr<SerializdClient> client = m_library.network().serializd();
    if (!client)
        throw UserFacingError(QStringLiteral("Serializd sync failed (no client)"));
    const SerializdCredentials credentials = m_library.state().serializdCredentials;

    // Everything is read and matched before anything is kept, so a failed
    // read leaves the shelves, statuses and last sync time as they were.
    QCoro::Task<SerializdUserLists> reading = client->getUserLists(credentials);
    const SerializdUserLists lists = co_await reading;
    if (gone(self))
        co_return;
    // Gives the event loop a turn between the download and the matching.
    co_await tracker_shelf::yieldOnce();
    if (gone(self))
        co_return;
    m_trackers.setSyncPhase(TrackerSyncPhase::matching);
    const TrackerMatchPools pools = m_trackers.matchPools();
    QCoro::Task<std::vector<MediaItem>> resolvingWatching = resolveSerializdWatchingItemsAsync(
        lists.currentlyWatching, pools.catalog, pools.vodCacheItems, pools.history, pools.watchlist);
    std::vector<MediaItem> watching = co_await resolvingWatching;
    if (gone(self))
        co_return;
    // Runs after the watching list because the resolved watching items are added to the candidates
    // here, behind the VOD cache items. Swapping the two steps would take them away from the
    // watchlist match.
    QCoro::Task<std::vector<MediaItem>> resolvingWatchlist = resolveSerializdWatchlistItemsAsync(
        lists.watchlist, pools.catalog, serializdExtra(pools, watching), pools.history, pools.watchlist);
    std::vector<MediaItem> watchlist = co_await resolvingWatchlist;
    if (gone(self))
        co_return;
    m_trackers.setSyncPhase(TrackerSyncPhase::merging);
    std::vector<TrackerStatusEntry> entries = lists.toStatusEntries();
    // The index is obtained before the first write, so the progress step at the end has it ready
    // and a failure here leaves the stored data untouched.
    QCoro::Task<LibraryTrackers::IndexPtr> indexing = m_trackers.ensureMatchIndex();
    const LibraryTrackers::IndexPtr index = co_await indexing;
    if (gone(self))
        co_return;

    LibraryState &st = m_library.state();
    LibraryStore store = m_library.store();
    const QString name = lists.username.value_or(QString()).trimmed();
    // Takes over the account name when the service reports a different one. Both sides are
    // trimmed, so " viewer1 " against a stored "viewer1" causes no save, and an empty answer keeps
    // the known name.
    if (!name.isEmpty() && name != st.serializdCredentials.username.value_or(QString()).trimmed()) {
        st.serializdCredentials = st.serializdCredentials.copyWith(name);
        QCoro::Task<> savingName = store.saveSerializd(st.serializdCredentials);
        co_await savingName;
        if (gone(self))
            co_return;
    }
    // Counted now because both vectors are moved into the store before the log lines are written.
    const std::int64_t watchingCount = std::int64_t(watching.size());
    const std::int64_t watchlistCount = std::int64_t(watchlist.size());
    // The state gets its copy before the save suspends, so code running in between already sees
    // the new shelf. The vector is then moved, which makes this order necessary.
    st.serializdWatching = watching;
    QCoro::Task<> savingWatching = store.saveSerializdWatching(std::move(watching));
    co_await savingWatching;
    if (gone(self))
        co_return;
    // The state is fetched anew after the suspension, once the library is known to exist.
    m_library.state().serializdWatchlist = watchlist;
    QCoro::Task<> savingWatchlist = store.saveSerializdWatchlist(std::move(watchlist));
    co_await savingWatchlist;
    if (gone(self))
        co_return;
    TrackerLog::shelf(kSource, QStringLiteral("watching"), watchingCount);
    TrackerLog::shelf(kSource, QStringLiteral("watchlist"), watchlistCount);

    // Merges into the statuses held at this moment, not into a copy from the start of the sync, so
    // changes made during the earlier awaits are kept.
    std::vector<TrackerStatusEntry> statuses =
        mergeTrackerStatuses(m_library.state().trackerStatuses, entries, kSource);
    m_library.state().trackerStatuses = statuses;
    QCoro::Task<> savingStatuses = store.saveTrackerStatuses(std::move(statuses));
    co_await savingStatuses;
    if (gone(self))
        co_return;
    {
        // The block ends the quiet scope as soon as the progress is applied, before the
        // notification at the end of the sync. The entries are moved in because this is their last
        // use.
        LibraryProvider::QuietScope quiet(m_library);
        QCoro::Task<bool> applying =
            m_library.history().applyTrackerProgressEntries(std::move(entries), index, kSource);
        co_await applying;
        if (gone(self))
            co_return;
    }
    // The time is written last, so a sync that stops at an earlier step keeps the previous sync
    // time.
    const DateTime now = DateTime::nowLocal(m_library.clock());
    m_library.state().serializdLastSyncAt = now;
    QCoro::Task<> savingTime = store.saveSerializdLastSyncAt(now);
    co_await savingTime;
    if (gone(self))
        co_return;
    LibraryState &after = m_library.state();
    // Shelves, statuses and progress may have changed, so the cached recommendations are dropped
    // together with their hash; clearing one without the other would leave the pair out of step.
    after.recommendationsCache.reset();
    after.recommendationsCacheHash = -1;
    m_library.notifyListenersAfterIdle();
}

// ---- Relink of the stored shelves

QCoro::Task<> LibraryTrackerSerializd::relinkShelves() {
    if (m_library.isDisposed())
        co_return;
    // The work goes through the background queue, and the shelves are looked at when the job runs,
    // not when it is queued.
    QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
        [this]() { return relinkJob(); }, QStringLiteral("serializd-relink"), BackgroundPriority::normal);
    co_await queued;
}

QCoro::Task<> LibraryTrackerSerializd::relinkJob() {
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self))
        co_return;
    // The watching shelf goes first because the watchlist below matches against it too, and should
    // see the titles just relinked.
    if (!m_library.state().serializdWatching.empty()) {
        const TrackerMatchPools pools = m_trackers.matchPools();
        const SerializdItemList before = serializdShared(m_library.state().serializdWatching);
        const SerializdItemList after =
            relinkSerializdShelf(before, pools.catalog, pools.vodCacheItems, pools.history,
                                 isSerializdWatchingShell, kWatchingTag, pools.watchlist);
        // The same pointer back means that no item was replaced, so the shelf is not compared or
        // saved.
        if (after && after.get() != before.get()) {
            QCoro::Task<bool> keeping = keepShelf(false, *after);
            co_await keeping;
            if (gone(self))
                co_return;
        }
    }
    if (!m_library.state().serializdWatchlist.empty()) {
        // The pools are fetched again because saving the first shelf may have suspended the job
        // and let the library change.
        const TrackerMatchPools pools = m_trackers.matchPools();
        const SerializdItemList before = serializdShared(m_library.state().serializdWatchlist);
        const SerializdItemList after = relinkSerializdShelf(
            before, pools.catalog, serializdExtra(pools, m_library.state().serializdWatching), pools.history,
            isSerializdWatchlistShell, kWatchlistTag, pools.watchlist);
        if (after && after.get() != before.get()) {
            QCoro::Task<bool> keeping = keepShelf(true, *after);
            co_await keeping;
        }
    }
}

// Stores a relinked shelf and tells the listeners. The flag picks the watchlist when true and the
// watching shelf when false; the result is true only when the shelf differed and the library
// outlived the save.
QCoro::Task<bool> LibraryTrackerSerializd::keepShelf(bool watchlist, std::vector<MediaItem> next) {
    TrackerShelf &held =
        watchlist ? m_library.state().serializdWatchlist : m_library.state().serializdWatching;
    if (!LibraryTrackers::shelfChanged(held, next))
        co_return false;
    // Copied into the state first, then moved into the store. The reference points into the
    // library's state and must not be used after the await below.
    held = next;
    QPointer<LibraryProvider> self(&m_library);
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = watchlist ? store.saveSerializdWatchlist(std::move(next))
                                     : store.saveSerializdWatching(std::move(next));
    co_await saving;
    if (gone(self))
        co_return false;
    // Comes after the save and the existence test, so listeners are not called on a library that
    // is gone.
    m_library.notifyListeners();
    co_return true;
}

// ---- Tap

std::optional<MediaItem> LibraryTrackerSerializd::resolveTap(const MediaItem &item) {
    // Items that are not Serializd placeholders pass through unchanged, so an empty result means a
    // placeholder without a local title.
    if (!isSerializdWatchingShell(item) && !isSerializdWatchlistShell(item))
        return item;
    const TrackerMatchPools pools = m_trackers.matchPools();
    // Only the TMDB id is filled in; title and year are passed along to the matcher as further
    // hints.
    SimklIds ids;
    ids.tmdb = item.tmdbId;
    const std::optional<MediaItem> found = matchSimklIdsToLocal(
        ids, pools.catalog, pools.history, item.title, pools.watchlist, item.year, pools.vodCacheItems);
    // A second gate: a match found by the ids, title or year still has to satisfy the shell rules
    // against the tapped item.
    if (found && tracker_shell_hits::acceptsMatch(item, *found))
        return found;
    return std::nullopt;
}

// ---- Scrobbles

bool LibraryTrackerSerializd::scrobbleEnabled() const {
    return m_library.metadataSettings().serializdScrobbleEnabled();
}

void LibraryTrackerSerializd::offerScrobble(const MediaItem &item, bool force) {
    detach(maybeScrobble(item, force), TrackerLog::kTag);
}

QCoro::Task<> LibraryTrackerSerializd::maybeScrobble(MediaItem item, bool force) {
    if (m_library.isDisposed())
        co_return;
    const bool liveLike = item.kind == MediaKind::live || item.kind == MediaKind::catchup;
    if (!signedIn() || liveLike)
        co_return;
    const std::optional<std::int64_t> season = item.seasonNumber;
    const std::optional<std::int64_t> episode = item.episodeNumber;
    if (!scrobbleEnabled()) {
        // Ordinary progress ticks would repeat this line constantly, so just a forced call reports
        // that scrobbling is off.
        if (force)
            TrackerLog::scrobble(
                kSource, QStringLiteral("skip"), item.title,
                {TrackerLog::mediaId(item.tmdbId, item.anilistId, item.imdbId, item.simklId, item.tvdbId),
                 season, episode, std::nullopt, QStringLiteral("reason=disabled")});
        co_return;
    }
    // There is no message for an episode in progress; everything below the completion mark is
    // ignored.
    if (item.progress < kCompleted)
        co_return;
    // An episode can't be addressed without all three numbers. Show 1399 with season 0 is skipped
    // here, and so is a finished film that has no season or episode.
    if (!serializdPositive(item.tmdbId) || !serializdPositive(season) || !serializdPositive(episode)) {
        TrackerLog::scrobble(
            kSource, QStringLiteral("skip"), item.title,
            {TrackerLog::mediaId(item.tmdbId, item.anilistId, item.imdbId, item.simklId, item.tvdbId), season,
             episode, std::nullopt, QStringLiteral("reason=no-ids")});
        co_return;
    }
    const std::int64_t showId = *item.tmdbId;
    // For show 1399, season 1, episode 2 the key is "1399:1:2".
    const QString key = QStringLiteral("%1:%2:%3").arg(showId).arg(*season).arg(*episode);
    const std::int64_t nowMs = m_library.clock().monotonicMs();
    // Drops a repeat of the latest episode inside the guard time. One key is remembered, so
    // playing A, then B, then A again lets A through. The monotonic clock keeps the guard
    // unaffected by changes of the system time.
    if (!force && key == m_lastScrobbleKey && nowMs - m_lastScrobbleMs < kRepeatGuardMs)
        co_return;
    // Noted before the first suspension, so a tick arriving during the request is already held
    // back. The note stays after a failure, when the queue takes over the retry.
    m_lastScrobbleKey = key;
    m_lastScrobbleMs = nowMs;

    const QString logId = QStringLiteral("tmdb:") + QString::number(showId);
    // Filled before the request, so the queue time is that of the scrobble and not of its failure.
    PendingSerializdScrobble pending;
    pending.showId = showId;
    pending.seasonNumber = *season;
    pending.episodeNumber = *episode;
    pending.title = item.title;
    pending.queuedAt = DateTime::nowLocal(m_library.clock());
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<SerializdClient> client = m_library.network().serializd();
    QString outcome;
    QString detail;
    try {
        if (!client)
            throw UserFacingError(QStringLiteral("Serializd scrobble failed (no client)"));
        QCoro::Task<std::optional<std::int64_t>> resolving = client->resolveSeasonId(*season, showId);
        const std::optional<std::int64_t> seasonId = co_await resolving;
        if (alive.expired() || m_library.isDisposed())
            co_return;
        // An unknown season is not an error: the entry waits without a season id and the lookup is
        // made again at the next flush.
        if (!seasonId) {
            outcome = QStringLiteral("queued");
            detail = QStringLiteral("reason=no-season-id");
        } else {
            QCoro::Task<bool> logging =
                client->logEpisodes(m_library.state().serializdCredentials, {*episode}, *seasonId, showId);
            const bool logged = co_await logging;
            if (alive.expired() || m_library.isDisposed())
                co_return;
            if (logged) {
                outcome = QStringLiteral("success");
            } else {
                // The lookup worked and only the logging was refused, so the id is kept and the
                // retry can skip the lookup.
                pending.seasonId = seasonId;
                outcome = QStringLiteral("fail");
                detail = QStringLiteral("queued");
            }
        }
    } catch (const std::exception &) {
        if (alive.expired() || m_library.isDisposed())
            co_return;
        // After an exception the entry is queued without a season id, so the retry starts with the
        // lookup.
        pending.seasonId.reset();
        outcome = QStringLiteral("fail");
        detail = QStringLiteral("queued");
    }
    // Stands after the try block because a catch handler can't contain co_await. Both "queued" and
    // "fail" lead here; they differ just in the log.
    if (outcome != QLatin1String("success")) {
        QCoro::Task<> queueing = queueScrobble(pending);
        co_await queueing;
        if (alive.expired())
            co_return;
    }
    TrackerLog::scrobble(kSource, outcome, item.title, {logId, season, episode, std::nullopt, detail});
}

QCoro::Task<> LibraryTrackerSerializd::queueScrobble(PendingSerializdScrobble pending) {
    if (m_library.isDisposed())
        co_return;
    std::vector<PendingSerializdScrobble> queue = m_library.state().pendingSerializdScrobbles;
    queuePendingSerializdScrobble(queue, pending);
    // The state is updated before the save suspends, so a second scrobble queued meanwhile builds
    // on this list and does not overwrite it.
    m_library.state().pendingSerializdScrobbles = queue;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.savePendingSerializdScrobbles(std::move(queue));
    co_await saving;
}

// Sends one waiting entry, looking up the season id first when the entry has none. The id found is
// used for this attempt and not written back, so an entry that fails again is looked up again.
// False means not sent; errors from the client pass through as exceptions.
QCoro::Task<bool> LibraryTrackerSerializd::sendPending(PendingSerializdScrobble entry) {
    const std::shared_ptr<SerializdClient> client = m_library.network().serializd();
    if (!client)
        co_return false;
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<std::int64_t> seasonId = entry.seasonId;
    if (!seasonId) {
        QCoro::Task<std::optional<std::int64_t>> resolving =
            client->resolveSeasonId(entry.seasonNumber, entry.showId);
        seasonId = co_await resolving;
        if (alive.expired() || m_library.isDisposed() || !seasonId)
            co_return false;
    }
    // Uses the credentials held now, not those from the time of queueing, so a renewed sign-in
    // also serves old entries.
    QCoro::Task<bool> logging = client->logEpisodes(m_library.state().serializdCredentials,
                                                    {entry.episodeNumber}, *seasonId, entry.showId);
    co_return co_await logging;
}

QCoro::Task<> LibraryTrackerSerializd::flushPendingScrobbles() {
    // Signing out or switching scrobbling off leaves the entries in place; they are taken up by a
    // flush after both are back.
    if (m_library.isDisposed() || !signedIn() || !scrobbleEnabled() || m_queue.running() ||
        m_library.state().pendingSerializdScrobbles.empty())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    TrackerPendingQueue<PendingSerializdScrobble>::Io io;
    io.load = [this] { return m_library.state().pendingSerializdScrobbles; };
    // Writes the remaining entries to the state before the store, the same order as when a
    // scrobble is queued.
    io.save = [this](std::vector<PendingSerializdScrobble> rest) -> QCoro::Task<> {
        m_library.state().pendingSerializdScrobbles = rest;
        LibraryStore store = m_library.store();
        QCoro::Task<> saving = store.savePendingSerializdScrobbles(std::move(rest));
        co_await saving;
    };
    io.send = [this](PendingSerializdScrobble entry) { return sendPending(std::move(entry)); };
    // Tests the token before the library, because m_library is reached through this object and
    // can't be read once it is destroyed.
    io.stopped = [this, alive] { return alive.expired() || m_library.isDisposed(); };
    io.same = samePendingSerializd;
    QCoro::Task<std::optional<TrackerPendingQueue<PendingSerializdScrobble>::Result>> flushing =
        m_queue.flush(std::move(io));
    const auto result = co_await flushing;
    // Silent when the flush gave no result or had nothing to report.
    if (result && (result->sent > 0 || result->remaining > 0))
        TrackerLog::scrobbleFlush(kSource, result->remaining, result->sent);
}

} // namespace kivo
