// The watch history: records, folding, notifications, server progress,
// the up-next seed, resume snapshots and continue-watching removal.
#include "providers/library/history/library_history.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "models/series_info.h"
#include "models/tracker_status.h"
#include "models/watch_history.h"
#include "providers/library/library_state.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library_provider.h"
#include "services/recommendations/home_continue_watching.h"
#include "services/recommendations/local_recommender.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_progress_merger.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace kivo {

// Turns playback reports, media-server answers and tracker entries into changes of the shared
// history list, then tells storage and listeners. The list is replaced rather than edited, so a
// reader holding the earlier one keeps a stable view. Player records go through upsertHistory,
// which puts the new entry first and folds its duplicates, and notifyWatchProgress, which
// throttles small steps. Methods that wait on storage, a server or the merger check through a
// QPointer that the library still lives before they touch members again.
const QString LibraryHistory::kUpNextTag = QStringLiteral("continue-up-next");

namespace {

// 0..1; what is not a number counts as 0.
double clampFraction(double fraction) {
    // NaN fails the comparison and lands on 0 together with negatives; std::min alone would hand
    // NaN back. 1.3 becomes 1.0.
    return fraction > 0 ? std::min(fraction, 1.0) : 0.0;
}

// Absent and blank texts both come out empty, so callers need a single test before comparing ids.
QString trimmedText(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// Zero and negative ids count as missing, so two items that both hold 0 are not taken for the same
// title.
bool positive(const std::optional<std::int64_t> &n) {
    return n && *n > 0;
}

std::vector<MediaItem> copyOf(const SharedList<MediaItem> &list) {
    return list ? *list : std::vector<MediaItem>{};
}

// On removal, the addresses of these origins are marked as deleted along with the entry ids; other
// origins contribute their id only.
bool isOwnedOrigin(MediaOrigin origin) {
    return origin == MediaOrigin::localFile || origin == MediaOrigin::url || origin == MediaOrigin::torrent ||
           origin == MediaOrigin::download;
}

// Both ends are exclusive: 0.02 is still not started and 0.95 is already watched, so neither can
// be resumed.
bool isResumePoint(double progress) {
    return progress > LibraryHistory::kNotStarted && progress < LibraryHistory::kWatched;
}

// An item without a watch time counts as 0 and so loses to one watched at any time after 1970.
std::int64_t watchedUs(const MediaItem &item) {
    return item.lastWatchedAt ? item.lastWatchedAt->usSinceEpoch() : 0;
}

} // namespace

void LibraryHistory::dropContinueWatchingCache() {
    m_library.state().continueWatchingCache.reset();
    m_library.state().continueWatchingHash = -1;
}

// Only the timer goes. lastProgressKey stays, so a caller that wants the next tick to notify at
// once must reset it too, as removeFromContinueWatching does.
void LibraryHistory::cancelProgressNotify() {
    m_state.progressNotifyTimer.cancel();
}

// ---- Records.

QCoro::Task<> LibraryHistory::recordProgress(MediaItem item, double fraction, std::optional<ms> duration,
                                             bool forceScrobble) {
    if (m_library.isDisposed())
        co_return;
    const double p = clampFraction(fraction);
    MediaItem updated = item;
    updated.progress = p;
    updated.lastWatchedAt = DateTime::nowLocal(m_library.clock());
    // Without a reported duration the item keeps the one it came with.
    if (duration)
        updated.duration = duration;
    // Real playback ends the up-next state: a tick at 0.01 keeps the tag, one at 0.03 takes it
    // off.
    if (p > kNotStarted)
        updated.tags.removeAll(kUpNextTag);
    patchLocalMediaProgress(updated, true);
    upsertHistory(updated);
    // Passes false for notify because notifyWatchProgress below tells the listeners, throttled;
    // recordWatch passes true.
    if (m_links.syncDownloadProgress)
        m_links.syncDownloadProgress(item, updated.duration, p, false);
    m_library.persist().scheduleSoftPersist(PersistTarget::history);
    notifyWatchProgress(updated);
    if (m_links.offerScrobble)
        m_links.offerScrobble(updated, forceScrobble);
}

QCoro::Task<> LibraryHistory::recordWatch(MediaItem item, std::optional<double> progress) {
    if (m_library.isDisposed())
        co_return;
    // The pointer turns null if the library is destroyed during a wait, while isDisposed catches
    // one that still exists but has shut down. Both are checked before members are used again,
    // since this object goes with its holder.
    QPointer<LibraryProvider> self(&m_library);
    const double p = clampFraction(progress.value_or(item.progress));
    MediaItem updated = item;
    updated.progress = p;
    updated.lastWatchedAt = DateTime::nowLocal(m_library.clock());

    // A new catalogue list: caches keyed by the list's identity see the change.
    if (const SharedList<MediaItem> &catalog = m_library.catalog) {
        const auto at = std::find_if(catalog->begin(), catalog->end(),
                                     [&](const MediaItem &entry) { return entry.id == item.id; });
        if (at != catalog->end()) {
            std::vector<MediaItem> next = *catalog;
            next[std::size_t(at - catalog->begin())] = updated;
            m_library.catalog = makeSharedList<MediaItem>(std::move(next));
            m_library.persist().deferCatalogSave();
        }
    }
    patchLocalMediaProgress(updated);
    upsertHistory(updated);
    // An item removed earlier may still carry a deletion mark, which would contradict the entry
    // just recorded.
    co_await m_library.persist().clearHistoryTombstone(item.id, item.playUrl);
    if (!self || self->isDisposed())
        co_return;
    if (m_links.syncDownloadProgress)
        m_links.syncDownloadProgress(item, updated.duration, p, true);
    m_library.persist().schedulePersist(PersistTarget::history);
    // Live and catch-up items end here, before notifyWatchProgress, so they leave watchRevision
    // and the progress key as they are.
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup) {
        if (m_links.recordChannelVisit)
            co_await m_links.recordChannelVisit(item);
        co_return;
    }
    // Structural, so the throttle is skipped: opening an item can change which entries exist and
    // their order, not just a progress bar.
    notifyWatchProgress(updated, true);
}

// ---- Folding.

void LibraryHistory::upsertHistory(const MediaItem &item) {
    std::vector<MediaItem> next;
    const SharedList<MediaItem> &current = m_library.historyList;
    next.reserve(std::min(kWatchHistoryCap, (current ? current->size() : 0) + 1));
    next.push_back(item);
    // The item's film keys once, not per entry.
    const bool film = isVodMovieWatchItem(item);
    // Stays none when the link is unset, which is also what keeps sameFilm from calling an empty
    // function. The key and the identity set are computed once here, ahead of the loop over the
    // history.
    const std::optional<QString> familyKey =
        film && m_links.familyKey ? m_links.familyKey(item) : std::nullopt;
    const QSet<QString> identity = film ? HomeContinueWatching::identityKeys(item) : QSet<QString>();
    auto sameFilm = [&](const MediaItem &entry) {
        if (!film || !isVodMovieWatchItem(entry))
            return false;
        // familyKey holds a value here, so an entry without a key compares unequal and goes on to
        // the identity check.
        if (familyKey && m_links.familyKey(entry) == familyKey)
            return true;
        return HomeContinueWatching::overlaps(entry, identity);
    };
    if (current)
        for (const MediaItem &entry : *current) {
            // The new item counts towards the cap. When the history is full and nothing folds, the
            // last entry of the old list falls off.
            if (next.size() >= kWatchHistoryCap)
                break;
            if (entry.id == item.id)
                continue;
            // Expired catch-up entries are swept out whenever something is recorded; without the
            // link they stay.
            if (entry.kind == MediaKind::catchup && m_links.catchupAvailable &&
                !m_links.catchupAvailable(entry))
                continue;
            if (sameFilm(entry) || sameEpisodeWatchFamily(entry, item))
                continue;
            next.push_back(entry);
        }
    m_library.historyList = makeSharedList<MediaItem>(std::move(next));
}

// Season and episode numbers must be present and equal on both sides; after that a single shared
// series identity is enough. Two S01E05 entries with TMDB id 42 are the same episode even if their
// series ids differ, while S01E06 of that series is not.
bool LibraryHistory::sameEpisodeWatchFamily(const MediaItem &a, const MediaItem &b) {
    if (a.id == b.id)
        return true;
    if (!a.isEpisode() || !b.isEpisode() || !a.seasonNumber || !a.episodeNumber || !b.seasonNumber ||
        !b.episodeNumber || *a.seasonNumber != *b.seasonNumber || *a.episodeNumber != *b.episodeNumber)
        return false;
    const QString seriesA = trimmedText(a.seriesId);
    if (!seriesA.isEmpty() && seriesA == trimmedText(b.seriesId))
        return true;
    // Testing one side is enough, because equality then carries the positive value over to the
    // other.
    if (positive(a.anilistId) && a.anilistId == b.anilistId)
        return true;
    if (positive(a.tmdbId) && a.tmdbId == b.tmdbId)
        return true;
    const QString simklA = trimmedText(a.simklId);
    return !simklA.isEmpty() && simklA == trimmedText(b.simklId);
}

// Defined by exclusion: whatever is not live, catch-up, a series or an episode is treated as a
// film, local files without episode data included.
bool LibraryHistory::isVodMovieWatchItem(const MediaItem &item) {
    return item.kind != MediaKind::live && item.kind != MediaKind::catchup &&
           item.kind != MediaKind::series && !item.isEpisode();
}

// Equal family keys settle it, but different or missing ones do not rule a match out: the identity
// keys of the first item are still compared with the second.
bool LibraryHistory::sameMovieWatchFamily(const MediaItem &a, const MediaItem &b) const {
    if (a.id == b.id)
        return true;
    if (!isVodMovieWatchItem(a) || !isVodMovieWatchItem(b))
        return false;
    if (m_links.familyKey) {
        const std::optional<QString> keyA = m_links.familyKey(a);
        if (keyA && keyA == m_links.familyKey(b))
            return true;
    }
    return HomeContinueWatching::overlaps(b, HomeContinueWatching::identityKeys(a));
}

bool LibraryHistory::patchLocalMediaProgress(const MediaItem &item, bool softPersist) {
    const SharedList<MediaItem> &local = m_library.localMedia;
    if (!local || local->empty())
        return false;
    // Lets a row match under another id. All three fields must be set on the item, otherwise
    // absent values would compare equal and unrelated rows without numbers would match.
    const bool byEpisode = item.seriesId && item.seasonNumber && item.episodeNumber;
    bool matched = false;
    std::vector<MediaItem> next;
    next.reserve(local->size());
    for (const MediaItem &row : *local) {
        const bool match = row.id == item.id ||
                           (byEpisode && row.seriesId == item.seriesId &&
                            row.seasonNumber == item.seasonNumber && row.episodeNumber == item.episodeNumber);
        if (!match) {
            next.push_back(row);
            continue;
        }
        matched = true;
        // The row keeps its own id and all other fields; only progress, last watch time and a
        // known duration are copied over.
        MediaItem patched = row;
        patched.progress = item.progress;
        if (item.duration)
            patched.duration = item.duration;
        patched.lastWatchedAt = item.lastWatchedAt;
        next.push_back(std::move(patched));
    }
    // Without a match the shared list keeps its identity and no write is scheduled.
    if (!matched)
        return false;
    m_library.localMedia = makeSharedList<MediaItem>(std::move(next));
    if (softPersist)
        m_library.persist().scheduleSoftPersist(PersistTarget::localMedia);
    else
        m_library.persist().schedulePersist(PersistTarget::localMedia);
    return true;
}

// ---- Notifications.

void LibraryHistory::notifyWatchProgress(const MediaItem &item, bool structural) {
    // The cache and the revision change before the throttle decides, so code that compares
    // watchRevision sees even a tick that notifies nobody.
    dropContinueWatchingCache();
    ++m_state.watchRevision;
    const QString prefix = item.id + QLatin1Char(':');
    // Twenty buckets of 5 %: 0.47 * 20 = 9.4 gives bucket 9, and 0.50 gives 10. Ticks within one
    // bucket produce the same key.
    const QString key = prefix + QString::number(std::int64_t(std::floor(item.progress * 20)));
    // Only further ticks of the same item are throttled; the first tick of another item falls
    // through and notifies at once. The colon in the prefix keeps id "ab" from matching a key of
    // "abc".
    if (!structural && m_state.lastProgressKey && m_state.lastProgressKey->startsWith(prefix)) {
        if (key == *m_state.lastProgressKey)
            return;
        m_state.lastProgressKey = key;
        // A running timer is left alone rather than restarted, so steady ticks cannot push the
        // notification back for ever; it fires within 2 seconds of the first bucket change.
        if (m_state.progressNotifyTimer.active())
            return;
        m_state.progressNotifyTimer = m_library.clock().callAfter(kProgressNotifyMs, &m_library, [this] {
            // Cleared before the listeners run, so a bucket change during that call can already
            // start the next timer.
            m_state.progressNotifyTimer = {};
            if (!m_library.isDisposed())
                m_library.notifyListeners();
        });
        return;
    }
    // The immediate notification below covers whatever the pending one would have announced.
    m_state.progressNotifyTimer.cancel();
    m_state.lastProgressKey = key;
    m_library.notifyListeners();
}

// ---- Media servers.

QCoro::Task<MediaItem> LibraryHistory::mergeRemoteProgress(MediaItem item) {
    if (!LibraryMediaServers::isMediaServerItem(item) || item.kind == MediaKind::live ||
        !m_links.serverProgress || m_library.isDisposed())
        co_return item;
    QPointer<LibraryProvider> self(&m_library);
    std::optional<double> remote;
    try {
        remote = co_await m_links.serverProgress(item);
    } catch (const std::exception &) {
        // A failed request counts like a server without an answer: the item goes back unchanged.
        co_return item;
    }
    if (!self || self->isDisposed() || !remote)
        co_return item;
    // The maximum means a server that lags behind never lowers the local progress. With 0.40 here,
    // a remote 0.60 wins, 0.10 changes nothing, and 0.403 is ignored because 0.003 is below
    // kRemoteAhead.
    const double merged = std::max(clampFraction(*remote), item.progress);
    if (std::abs(merged - item.progress) < kRemoteAhead)
        co_return item;
    MediaItem updated = item;
    updated.progress = merged;

    // Copied after the wait, so catalogue changes made while the server was asked are kept.
    std::vector<MediaItem> catalog = copyOf(m_library.catalog);
    bool inCatalog = false;
    for (MediaItem &entry : catalog)
        if (entry.id == item.id) {
            entry = updated;
            inCatalog = true;
        }
    if (inCatalog)
        m_library.catalog = makeSharedList<MediaItem>(catalog);
    // The item goes first even if the history did not hold it. Only entries with its id are
    // replaced here; the film and episode folding of upsertHistory does not apply, and the last
    // watch time stays as the item had it.
    std::vector<MediaItem> history{updated};
    for (const MediaItem &entry : copyOf(m_library.historyList)) {
        if (history.size() >= kWatchHistoryCap)
            break;
        if (entry.id != item.id)
            history.push_back(entry);
    }
    m_library.historyList = makeSharedList<MediaItem>(history);
    dropContinueWatchingCache();
    LibraryStore store = m_library.store();
    try {
        co_await store.saveCatalog(std::move(catalog));
        co_await store.saveHistory(std::move(history));
    } catch (const std::exception &) {
        co_return item;
    }
    if (!self || self->isDisposed())
        co_return updated;
    m_library.notifyListeners();
    co_return updated;
}

QCoro::Task<> LibraryHistory::reportServerProgress(MediaItem item, std::optional<ms> duration, bool paused,
                                                   ms position, bool stopped) {
    if (!LibraryMediaServers::isMediaServerItem(item) || !m_links.reportServerProgress ||
        m_library.isDisposed())
        co_return;
    try {
        // A duration from the player wins over the one stored in the item.
        co_await m_links.reportServerProgress(item, duration ? duration : item.duration, paused, position,
                                              stopped);
    } catch (const std::exception &) {
        // Reports are best effort.
    }
}

// ---- Up next and resume.

QCoro::Task<> LibraryHistory::seedContinueWatchingNext(MediaItem episode) {
    if (!episode.isEpisode() || m_library.isDisposed())
        co_return;
    if (const SharedList<MediaItem> &history = m_library.historyList) {
        const auto at = std::find_if(history->begin(), history->end(),
                                     [&](const MediaItem &entry) { return entry.id == episode.id; });
        // Anything above 0.02 blocks the seed, a finished episode included, so seeding does not
        // reset existing progress to 0.
        if (at != history->end() && at->progress > kNotStarted)
            co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    MediaItem seeded = episode;
    // Removed before it is appended, so an episode seeded twice carries the tag once.
    seeded.tags.removeAll(kUpNextTag);
    seeded.tags.append(kUpNextTag);
    seeded.progress = 0;
    // The current time makes the seed the most recent entry although nothing was played;
    // recordProgress drops the tag once playback passes 0.02.
    seeded.lastWatchedAt = DateTime::nowLocal(m_library.clock());
    upsertHistory(seeded);
    co_await m_library.persist().clearHistoryTombstone(seeded.id, seeded.playUrl);
    if (!self || self->isDisposed())
        co_return;
    dropContinueWatchingCache();
    m_library.persist().schedulePersist(PersistTarget::history);
    notifyWatchProgress(seeded, true);
}

std::optional<MediaItem> LibraryHistory::resumeSnapshotFor(const MediaItem &item) const {
    const bool byEpisode = item.seriesId && item.seasonNumber && item.episodeNumber;
    // Points into the history list or at the downloaded copy below. Both outlive the search, and
    // the result is copied out at the return.
    const MediaItem *best = nullptr;
    auto consider = [&](const MediaItem &candidate) {
        if (!isResumePoint(candidate.progress))
            return;
        // Strictly newer, so on equal times the earlier candidate stays; the history is searched
        // before the download and wins a tie.
        if (!best || watchedUs(candidate) > watchedUs(*best))
            best = &candidate;
    };
    // The search does not stop at the first match, since that entry may be finished or unstarted
    // while another copy of the title holds the resume point.
    if (const SharedList<MediaItem> &history = m_library.historyList)
        for (const MediaItem &entry : *history)
            if (entry.id == item.id ||
                (byEpisode && entry.seriesId == item.seriesId && entry.seasonNumber == item.seasonNumber &&
                 entry.episodeNumber == item.episodeNumber) ||
                sameMovieWatchFamily(entry, item))
                consider(entry);
    const std::optional<MediaItem> downloaded =
        m_links.downloadedItemFor ? m_links.downloadedItemFor(item) : std::nullopt;
    if (downloaded)
        consider(*downloaded);
    return best ? std::optional<MediaItem>(*best) : std::nullopt;
}

// ---- Trackers.

QCoro::Task<> LibraryHistory::applyInboundTrackerEpisodeProgress(MediaItem series, SeriesInfo info) {
    const std::vector<TrackerStatusEntry> &statuses = m_library.state().trackerStatuses;
    if (m_library.isDisposed() || statuses.empty() || info.seasons.isEmpty())
        co_return;
    const TrackerStatusStore store(statuses);
    const TrackerStatusEntry *found =
        store.lookup(TrackerStatusQuery{series.title, series.anilistId, series.imdbId, series.simklId,
                                        series.tmdbId, series.tvdbId, series.year});
    if (!found || found->status == TrackerStatusKind::dropped || found->status == TrackerStatusKind::hold ||
        found->status == TrackerStatusKind::planToWatch || found->status == TrackerStatusKind::watchlist)
        co_return;
    const TrackerStatusEntry entry = *found;
    // Flattens the seasons into one list in their given order; an episode without a play address
    // gets an empty one.
    std::vector<TrackerEpisodeRef> refs;
    for (const SeriesSeason &season : std::as_const(info.seasons))
        for (const SeriesEpisode &episode : season.episodes)
            refs.push_back({episode.id, episode.seasonNumber, episode.episodeNumber, episode.title,
                            episode.playUrl.value_or(QString())});
    if (refs.empty())
        co_return;
    TrackerProgressMergeResult result;
    {
        // Quiet while the merge runs; the scope gives the earlier state back
        // also when the merge throws.
        LibraryProvider::QuietScope quiet(m_library);
        result = TrackerProgressMerger::applySeriesEpisodes(m_library.catalog, entry, refs,
                                                            m_library.historyList, series, m_library.clock());
    }
    TrackerLog::mergeResult(entry.source, result, 1);
    if (!result.changed)
        co_return;
    m_library.historyList = result.history;
    m_library.catalog = result.catalog;
    dropContinueWatchingCache();
    m_library.persist().schedulePersist(PersistTarget::history);
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
}

QCoro::Task<bool> LibraryHistory::applyTrackerProgressEntries(std::vector<TrackerStatusEntry> entries,
                                                              std::shared_ptr<const SimklMatchIndex> index,
                                                              QString source, bool noteSyncable,
                                                              bool writeBehind) {
    // An entry needs one sign of progress to pass: completed status, a watched count above 0, both
    // episode numbers, or a fraction above 0.02. One with a count of 0, no numbers and progress
    // 0.01 is left out.
    std::vector<TrackerStatusEntry> kept;
    for (TrackerStatusEntry &entry : entries)
        if (entry.status == TrackerStatusKind::completed ||
            (entry.watchedEpisodes && *entry.watchedEpisodes > 0) ||
            (entry.seasonNumber && entry.episodeNumber) || (entry.progress && *entry.progress > kNotStarted))
            kept.push_back(std::move(entry));
    if (kept.empty() || m_library.isDisposed())
        co_return false;
    QPointer<LibraryProvider> self(&m_library);
    if (!index && m_links.trackerMatchIndex) {
        QCoro::Task<std::shared_ptr<const SimklMatchIndex>> indexing = m_links.trackerMatchIndex();
        index = co_await indexing;
        if (!self || m_library.isDisposed())
            co_return false;
    }
    // The merger gets an empty index rather than a null pointer when neither the caller nor the
    // link supplies one.
    if (!index)
        index = std::make_shared<const SimklMatchIndex>();
    // Counted now because the vector is moved into the merger on the next statement.
    const std::int64_t count = std::int64_t(kept.size());
    QCoro::Task<TrackerProgressMergeResult> merging = TrackerProgressMerger::applyEntriesAsync(
        m_library.catalog, std::move(kept), m_library.historyList, index, m_library.clock());
    const TrackerProgressMergeResult result = co_await merging;
    if (!self || m_library.isDisposed())
        co_return false;
    TrackerLog::mergeResult(source, result, count);
    if (!result.changed)
        co_return false;
    m_library.historyList = result.history;
    m_library.catalog = result.catalog;
    dropContinueWatchingCache();
    if (writeBehind) {
        m_library.persist().schedulePersist(PersistTarget::history);
        m_library.persist().schedulePersist(PersistTarget::catalog);
    } else {
        LibraryStore store = m_library.store();
        QCoro::Task<> savingHistory = store.saveHistory(copyOf(m_library.historyList));
        co_await savingHistory;
        // The lists in memory have already changed, so the answer stays true even if the library
        // goes away between the two saves.
        if (!self || m_library.isDisposed())
            co_return true;
        QCoro::Task<> savingCatalog = store.saveCatalog(copyOf(m_library.catalog));
        co_await savingCatalog;
        if (!self || m_library.isDisposed())
            co_return true;
    }
    if (noteSyncable)
        m_library.noteSyncableChange();
    co_return true;
}

// ---- Continue watching.

QSet<QString> LibraryHistory::seriesIdentityKeys(const MediaItem &series) {
    // Plain ids go in as they are, while the numeric and SIMKL ids get a prefix, so that AniList
    // 42 ("al:42") and TMDB 42 ("tmdb:42") stay distinct. belongsToSeries must build its lookups
    // with the same prefixes.
    QSet<QString> keys{series.id};
    for (const std::optional<QString> *text : {&series.streamId, &series.seriesId, &series.detailsId})
        if (const QString t = trimmedText(*text); !t.isEmpty())
            keys.insert(t);
    if (positive(series.anilistId))
        keys.insert(QStringLiteral("al:") + QString::number(*series.anilistId));
    if (const QString simkl = trimmedText(series.simklId); !simkl.isEmpty())
        keys.insert(QStringLiteral("simkl:") + simkl);
    if (positive(series.tmdbId))
        keys.insert(QStringLiteral("tmdb:") + QString::number(*series.tmdbId));
    return keys;
}

bool LibraryHistory::belongsToSeries(const MediaItem &entry, const MediaItem &series) {
    const QSet<QString> keys = seriesIdentityKeys(series);
    if (const QString id = trimmedText(entry.seriesId); !id.isEmpty() && keys.contains(id))
        return true;
    // Covers an entry that is the series item itself, or one stored under its stream or details
    // id.
    if (keys.contains(entry.id))
        return true;
    if (positive(entry.anilistId) && keys.contains(QStringLiteral("al:") + QString::number(*entry.anilistId)))
        return true;
    if (positive(entry.tmdbId) && keys.contains(QStringLiteral("tmdb:") + QString::number(*entry.tmdbId)))
        return true;
    const QString simkl = trimmedText(entry.simklId);
    return !simkl.isEmpty() && keys.contains(QStringLiteral("simkl:") + simkl);
}

QCoro::Task<> LibraryHistory::removeFromContinueWatching(MediaItem item) {
    if (m_library.isDisposed())
        co_return;
    const std::vector<MediaItem> before = copyOf(m_library.historyList);
    std::vector<MediaItem> kept;
    kept.reserve(before.size());
    // An episode with a series id stands for its whole series here, so removing one clears the
    // other candidates of that series too. Live and catch-up items without a series id are neither
    // series nor film and rely on the id fallback below.
    const bool ofSeries = item.kind == MediaKind::series || !trimmedText(item.seriesId).isEmpty();
    const bool film = !ofSeries && isVodMovieWatchItem(item);
    for (const MediaItem &entry : before) {
        const bool related =
            ofSeries ? belongsToSeries(entry, item) : film && sameMovieWatchFamily(entry, item);
        // Being related is not enough: entries the recommender does not count as continue-watching
        // candidates stay in the history.
        if (!(related && LocalRecommender::isContinueWatchingCandidate(entry)))
            kept.push_back(entry);
    }
    // Nothing left by relation, so the entry with the item's own id goes, candidate or not. If
    // that finds nothing either, the method ends without writes or notifications.
    if (kept.size() == before.size())
        std::erase_if(kept, [&](const MediaItem &entry) { return entry.id == item.id; });
    if (kept.size() == before.size())
        co_return;

    QSet<QString> keptIds;
    for (const MediaItem &entry : kept)
        keptIds.insert(entry.id);
    QSet<QString> ids;
    QStringList urls;
    for (const MediaItem &entry : before) {
        // An id that still has an entry in the kept list must not be marked as deleted, even if
        // another entry with the same id was removed.
        if (keptIds.contains(entry.id))
            continue;
        ids.insert(entry.id);
        if (const QString url = entry.playUrl.trimmed(); isOwnedOrigin(entry.origin) && !url.isEmpty())
            urls.append(url);
    }

    QPointer<LibraryProvider> self(&m_library);
    m_library.historyList = makeSharedList<MediaItem>(std::move(kept));
    ++m_library.historyRevision;
    ++m_state.watchRevision;
    // A write scheduled earlier could otherwise store the shortened list before the deletion marks
    // are down.
    m_library.persist().cancelPendingHistoryPersist();
    cancelProgressNotify();
    // With no key to match, the next progress tick notifies at once instead of being throttled
    // against the removed entry.
    m_state.lastProgressKey.reset();
    dropContinueWatchingCache();
    // The row goes at once, also inside a quiet section (whose owner still
    // ends it).
    m_library.notifyPierceQuiet();

    // The marks first: a failure before the history is written must not let
    // a sync bring the entries back.
    co_await m_library.persist().tombstoneHistoryIds(ids, urls);
    if (!self || self->isDisposed())
        co_return;
    // Writes the library's current list rather than a copy from before the wait, so entries
    // recorded while the marks were stored are not lost.
    co_await m_library.persist().persistHistoryNow(m_library.historyList);
    if (!self || self->isDisposed())
        co_return;
    m_library.noteSyncableChange();
}

} // namespace kivo
