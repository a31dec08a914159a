// Write-behind of the large sections, the immediate local-media and history
// writes, and the history deletion marks.
#include "providers/library/persist/library_persist.h"

#include "compat/detach.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

// A null list gives an empty vector, so a section that was never filled is saved as empty instead
// of being dereferenced.
template <typename T> std::vector<T> copyOf(const SharedList<T> &list) {
    return list ? *list : std::vector<T>{};
}

template <typename T> SharedList<T> shared(std::vector<T> items) {
    return makeSharedList<T>(std::move(items));
}

} // namespace

QString LibraryPersist::persistTargetName(PersistTarget target) {
    // Indexed by the numeric value of the target, so the names must keep the order of
    // PersistTarget and a new target needs its name at the same position. The value 2, history,
    // gives "_PersistTarget.history".
    static const char *const names[] = {"catalog", "localMedia", "history", "detailsCache", "segmentCache"};
    return QStringLiteral("_PersistTarget.") + QLatin1String(names[static_cast<int>(target)]);
}

void LibraryPersist::restartPersistTimer(Clock::Timer &timer, std::int64_t delayMs) {
    // An armed timer is left running, so the delay counts from the first change, not the last, and
    // a steady stream of changes cannot push the write back. With the 5 s delay, changes at 0 s
    // and 4 s both go out at 5 s.
    if (timer.active())
        return;
    timer = m_library.clock().callAfter(delayMs, &m_library,
                               [this] { detach(flushPendingWrites(), QStringLiteral("persist")); });
}

void LibraryPersist::schedulePersist(PersistTarget target) {
    if (m_library.isDisposed())
        return;
    // A target is held once, at the place where it was first marked, and that is the order in
    // which the flush writes.
    if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), target) ==
        m_dirtyPersistTargets.end())
        m_dirtyPersistTargets.push_back(target);
    restartPersistTimer(m_persistTimer, kPersistDelayMs);
}

// Shares the dirty list with schedulePersist; just the delay differs. Whichever timer fires first
// flushes everything: a soft target marked at 0 s goes out at 7 s if another target is scheduled
// normally at 2 s.
void LibraryPersist::scheduleSoftPersist(PersistTarget target) {
    if (m_library.isDisposed())
        return;
    if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), target) ==
        m_dirtyPersistTargets.end())
        m_dirtyPersistTargets.push_back(target);
    restartPersistTimer(m_softPersistTimer, kSoftPersistDelayMs);
}

void LibraryPersist::stopPersistTimersIfIdle() {
    // One remaining target is enough to keep the timers, because they serve the whole list and not
    // a single section.
    if (!m_dirtyPersistTargets.empty())
        return;
    m_persistTimer.cancel();
    m_softPersistTimer.cancel();
    m_persistRetryTimer.cancel();
}

// For a caller that is about to write the list itself, so that the flush does not write it again.
// A flush already under way has taken its targets out of the list and is not affected.
void LibraryPersist::cancelPendingLocalMediaPersist() {
    std::erase(m_dirtyPersistTargets, PersistTarget::localMedia);
    stopPersistTimersIfIdle();
}

void LibraryPersist::cancelPendingHistoryPersist() {
    std::erase(m_dirtyPersistTargets, PersistTarget::history);
    stopPersistTimersIfIdle();
}

// Reads each section when its turn comes, not when it was scheduled, so later changes are
// included. An exception from the store passes through to flushPendingWrites, which keeps the
// target dirty.
QCoro::Task<> LibraryPersist::writeTarget(PersistTarget target) {
    LibraryStore store = m_library.store();
    switch (target) {
    case PersistTarget::catalog:
        co_await store.saveCatalog(copyOf(m_library.catalog));
        break;
    case PersistTarget::localMedia:
        // Local media and history go through their immediate writers to get the revision check
        // made there.
        co_await persistLocalMediaNow(m_library.localMedia);
        break;
    case PersistTarget::history:
        co_await persistHistoryNow(m_library.historyList);
        break;
    case PersistTarget::detailsCache:
        co_await store.saveDetailsCache(m_library.state().detailsCache);
        break;
    case PersistTarget::segmentCache:
        co_await store.saveSegmentCache(m_library.state().segmentCache);
        break;
    }
}

QCoro::Task<> LibraryPersist::flushPendingWrites() {
    // The library can be destroyed during any of the awaits below, and this object with it.
    // Members may be touched after an await only while this pointer is still set.
    QPointer<LibraryProvider> self(&m_library);
    m_persistTimer.cancel();
    m_softPersistTimer.cancel();
    m_persistRetryTimer.cancel();
    // A catalogue save held back during playback rejoins the dirty targets at the first flush that
    // finds playback over.
    if (m_catalogSaveDeferred && !m_library.playbackActive) {
        m_catalogSaveDeferred = false;
        if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), PersistTarget::catalog) ==
            m_dirtyPersistTargets.end())
            m_dirtyPersistTargets.push_back(PersistTarget::catalog);
    }
    if (!m_dirtyPersistTargets.empty()) {
        // The list is emptied before the first await. A change scheduled while the writes run then
        // marks its target afresh and arms a new timer, without altering the vector being walked.
        const std::vector<PersistTarget> targets = std::exchange(m_dirtyPersistTargets, {});
        std::vector<PersistTarget> failed;
        bool heldHistory = false;
        for (const PersistTarget target : targets) {
            if (!self)
                co_return;
            // Noted before the write is tried, so a history change is reported below even when
            // storing it fails.
            heldHistory = heldHistory || target == PersistTarget::history;
            // During playback the catalogue moves to the deferred flag and leaves the dirty list.
            // No timer is armed for it here; it waits for a later flush.
            if (target == PersistTarget::catalog && m_library.playbackActive) {
                m_catalogSaveDeferred = true;
                continue;
            }
            try {
                co_await writeTarget(target);
            } catch (const std::exception &e) {
                // A failure is collected and the loop goes on, so one failing section does not
                // keep the others from being written.
                failed.push_back(target);
                KivoLog::w(QStringLiteral("persist"),
                           QStringLiteral("write failed ") + persistTargetName(target), errorText(e));
            }
        }
        if (!self)
            co_return;
        if (failed.empty()) {
            m_persistFailures = 0;
        } else {
            // Still dirty: written again on the next flush or the retry.
            for (const PersistTarget target : failed)
                if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), target) ==
                    m_dirtyPersistTargets.end())
                    m_dirtyPersistTargets.push_back(target);
            ++m_persistFailures;
            if (!m_library.isDisposed()) {
                // The delay doubles with each failed flush in a row: 5 s, 10 s, 20 s and so on;
                // the seventh would be 320 s and is cut to 300 s. Limiting the shift to 10 keeps
                // the value from overflowing after many failures.
                const std::int64_t delay = std::min<std::int64_t>(
                    kPersistDelayMs << std::min(m_persistFailures - 1, 10), kPersistRetryMaxMs);
                m_persistRetryTimer.cancel();
                m_persistRetryTimer = m_library.clock().callAfter(
                    delay, &m_library, [this] { detach(flushPendingWrites(), QStringLiteral("persist")); });
            }
        }
        if (heldHistory)
            m_library.noteSyncableChange();
    }
    if (afterFlush)
        co_await afterFlush();
}

QCoro::Task<> LibraryPersist::persistLocalMediaNow(SharedList<MediaItem> items) {
    QPointer<LibraryProvider> self(&m_library);
    const int revision = m_library.localMediaRevision;
    LibraryStore store = m_library.store();
    co_await store.saveLocalMedia(copyOf(items));
    // The list may have been replaced while the save ran. If it started at revision 7 and the
    // library is now at 8, the current list is written over the older one. This works only if
    // whoever replaces the list also raises the revision.
    if (self && self->localMediaRevision != revision)
        co_await store.saveLocalMedia(copyOf(self->localMedia));
}

QCoro::Task<> LibraryPersist::persistHistoryNow(SharedList<MediaItem> items) {
    QPointer<LibraryProvider> self(&m_library);
    const int revision = m_library.historyRevision;
    LibraryStore store = m_library.store();
    co_await store.saveHistory(copyOf(items));
    // Same check as for local media, against the history revision.
    if (self && self->historyRevision != revision)
        co_await store.saveHistory(copyOf(self->historyList));
}

std::optional<QString> LibraryPersist::historyUrlTombstoneKey(const QString &playUrl) {
    const QString url = playUrl.trimmed();
    if (url.isEmpty())
        return std::nullopt;
    // The prefix keeps address marks apart from id marks, as both live in one map: " abc " becomes
    // "url:abc".
    return QStringLiteral("url:") + url;
}

bool LibraryPersist::isHistoryTombstoned(const MediaItem &item) const {
    const QMap<QString, DateTime> &marks = m_library.state().historyTombstones;
    if (marks.isEmpty())
        return false;
    // Marks are stored under trimmed ids, so the id is trimmed here too. This test applies to
    // every origin, the address test below only to some.
    if (marks.contains(item.id.trimmed()))
        return true;
    switch (item.origin) {
    case MediaOrigin::localFile:
    case MediaOrigin::url:
    case MediaOrigin::torrent:
    case MediaOrigin::download:
        break;
    default:
        // Catalogue and server entries are the same media only by id.
        return false;
    }
    const std::optional<QString> key = historyUrlTombstoneKey(item.playUrl);
    return key && marks.contains(*key);
}

void LibraryPersist::purgeTombstonedOwnedLibraryRows() {
    if (m_library.state().historyTombstones.isEmpty())
        return;
    // The lists are shared as const, so rows are not erased in place: a filtered copy replaces the
    // pointer, and holders of the old list keep it unchanged.
    auto unmarked = [this](const SharedList<MediaItem> &list) {
        std::vector<MediaItem> kept;
        kept.reserve(list->size());
        for (const MediaItem &item : *list)
            if (!isHistoryTombstoned(item))
                kept.push_back(item);
        return kept;
    };
    std::vector<MediaItem> keptLocal = unmarked(m_library.localMedia);
    // Filtering can only remove rows, so an equal size means nothing changed and no write is
    // needed.
    if (keptLocal.size() != m_library.localMedia->size()) {
        m_library.localMedia = shared(std::move(keptLocal));
        // Raised before the new write starts, so that a save still running sees the difference and
        // writes the reduced list last.
        ++m_library.localMediaRevision;
        cancelPendingLocalMediaPersist();
        detach(persistLocalMediaNow(m_library.localMedia), QStringLiteral("persist"));
    }
    std::vector<MediaItem> keptHistory = unmarked(m_library.historyList);
    if (keptHistory.size() != m_library.historyList->size()) {
        m_library.historyList = shared(std::move(keptHistory));
        ++m_library.historyRevision;
        cancelPendingHistoryPersist();
        // The cached continue-watching result may still hold the removed rows, so it is dropped
        // together with its hash.
        m_library.state().continueWatchingCache.reset();
        m_library.state().continueWatchingHash = -1;
        detach(persistHistoryNow(m_library.historyList), QStringLiteral("persist"));
    }
}

QCoro::Task<> LibraryPersist::clearHistoryTombstone(QString id, QString url) {
    QMap<QString, DateTime> marks = m_library.state().historyTombstones;
    bool removed = marks.remove(id.trimmed()) > 0;
    // The removal stands before "|| removed" on purpose: the other way round, a removed id mark
    // would short-circuit the expression and leave the address mark in place.
    if (const std::optional<QString> key = historyUrlTombstoneKey(url))
        removed = marks.remove(*key) > 0 || removed;
    if (!removed)
        co_return;
    // The state changes before the store is awaited, so isHistoryTombstoned gives the new answer
    // while the write is still running.
    m_library.state().historyTombstones = marks;
    co_await m_library.store().saveHistoryDeleted(marks);
}

QCoro::Task<> LibraryPersist::tombstoneHistoryIds(QSet<QString> ids, QStringList urls) {
    // One time is taken for the whole batch; a key that was already marked gets the newer time.
    const DateTime at = DateTime::nowUtc(m_library.clock());
    QMap<QString, DateTime> marks = m_library.state().historyTombstones;
    bool written = false;
    // Blank ids are skipped, since a mark under an empty key would match every item whose id is
    // blank.
    for (const QString &id : std::as_const(ids))
        if (const QString key = id.trimmed(); !key.isEmpty()) {
            marks.insert(key, at);
            written = true;
        }
    for (const QString &url : std::as_const(urls))
        if (const std::optional<QString> key = historyUrlTombstoneKey(url)) {
            marks.insert(*key, at);
            written = true;
        }
    if (!written)
        co_return;
    m_library.state().historyTombstones = marks;
    co_await m_library.store().saveHistoryDeleted(marks);
}

} // namespace kivo
