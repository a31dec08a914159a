// Removing downloads: after watching (120 s later, only with a network, kept
// until the network returns) and on request (with every entry of the same
// owned stream in local media, history and watchlist).
#include "providers/library/downloads/library_downloads.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace kivo {

namespace {

// Takes downloads away on two paths. After watching, a timer leads to
// maybeRemoveDownloadAfterWatch; without a network the item waits in the saved
// pendingRemoveAfterWatch map until flushPendingRemoveAfterWatch tries again. On request,
// removeOfflineLibraryItem cancels such a schedule, filters the lists, shows the result and then
// deletes and saves. Timers, waiting items and pending entries are filed under the key from
// removeScheduleKey, and removedAfterWatch holds the ids already dealt with, so these must be kept
// in step.
const QString kRemovalTag = QStringLiteral("download");
// An item id such as dl-42 carries the task id 42 behind this prefix; the lookups below cut it off
// to reach the task.
const QString kDownloadIdPrefix = QStringLiteral("dl-");

// Entries of these origins get stricter treatment: they are removable only as local or network
// kind, and a removal on request does not match them by address.
bool isSourceOrigin(MediaOrigin origin) {
    switch (origin) {
    case MediaOrigin::iptvM3u:
    case MediaOrigin::iptvXtream:
    case MediaOrigin::iptvStalker:
    case MediaOrigin::customCatalog:
    case MediaOrigin::jellyfin:
    case MediaOrigin::emby:
    case MediaOrigin::plex:
        return true;
    // An origin not named above lands here and is treated as not belonging to a source.
    default:
        return false;
    }
}

// Builds a new list in the old order and leaves the shared one untouched, so a holder of the old
// list can still compare. A null list gives an empty one, never null, which lets callers
// dereference the result.
template <typename Keep> SharedList<MediaItem> filtered(const SharedList<MediaItem> &list, Keep keep) {
    std::vector<MediaItem> out;
    if (list)
        for (const MediaItem &item : *list)
            if (keep(item))
                out.push_back(item);
    return makeSharedList<MediaItem>(std::move(out));
}

} // namespace

bool LibraryDownloads::isRemovableLibraryItem(const MediaItem &item) {
    // Tested before the origin, so such a shell is refused even when its origin would be
    // removable.
    if (isTrackerListShell(item))
        return false;
    switch (item.origin) {
    case MediaOrigin::localFile:
    case MediaOrigin::url:
    case MediaOrigin::torrent:
    case MediaOrigin::download:
        return true;
    default:
        // For source origins the kind decides: a Jellyfin entry of network kind is removable, one
        // of series kind is not.
        return isSourceOrigin(item.origin) &&
               (item.kind == MediaKind::local || item.kind == MediaKind::network);
    }
}

// Asks the manager for the best match first and falls back to the id behind the prefix, so dl-42
// finds task 42. A task found either way but not completed counts as none.
std::optional<DownloadTask> LibraryDownloads::completedTaskFor(const MediaItem &item) const {
    std::optional<DownloadTask> task = m_manager->bestTaskFor(item, true);
    if (!task && item.id.startsWith(kDownloadIdPrefix))
        task = m_manager->taskById(item.id.mid(kDownloadIdPrefix.size()));
    if (task && task->status == DownloadStatus::completed)
        return task;
    return std::nullopt;
}

QString LibraryDownloads::removeScheduleKey(const DownloadTask &task, const MediaItem &item) {
    // The task id comes first, so different items that stand for the same download share one timer
    // and one pending entry.
    return task.id.isEmpty() ? item.id : task.id;
}

QCoro::Task<bool> LibraryDownloads::networkUp() {
    // Without a link the network counts as up, so removals go ahead instead of waiting forever.
    if (!links.hasNetworkConnectivity)
        co_return true;
    QCoro::Task<bool> asking = links.hasNetworkConnectivity();
    co_return co_await asking;
}

void LibraryDownloads::persistPendingRemoveAfterWatch() {
    const QMap<QString, MediaItem> &pending = m_library.state().pendingRemoveAfterWatch;
    // Iterating the map yields its values, so the items are saved without the keys they are filed
    // under. The write is detached and callers do not wait for it.
    std::vector<MediaItem> items(pending.cbegin(), pending.cend());
    detach(m_library.store().savePendingRemoveAfterWatch(std::move(items)), kRemovalTag);
}

void LibraryDownloads::queuePendingRemoveWhenOnline(const QString &key, const MediaItem &item) {
    m_library.state().pendingRemoveAfterWatch.insert(key, item);
    persistPendingRemoveAfterWatch();
}

// ---- After watching

QCoro::Task<bool> LibraryDownloads::scheduleRemoveDownloadAfterWatch(MediaItem item) {
    if (m_library.isDisposed() || !m_state.settings.removeAfterWatch ||
        m_state.removedAfterWatch.contains(item.id))
        co_return false;
    const std::optional<DownloadTask> task = completedTaskFor(item);
    if (!task)
        co_return false;
    const QString key = removeScheduleKey(*task, item);
    if (m_state.removedAfterWatch.contains(key) || m_state.removedAfterWatch.contains(task->item.id))
        co_return false;
    // Scheduling again restarts the wait: the earlier timer is cancelled before the new one takes
    // its place under the same key.
    m_state.removeTimers.value(key).cancel();
    m_state.removeItems.insert(key, item);
    // The new timer takes over from an entry waiting for the network. The map is saved only if
    // there was such an entry.
    if (m_library.state().pendingRemoveAfterWatch.remove(key) > 0)
        persistPendingRemoveAfterWatch();
    // The callback carries only the key and looks the item up when it fires, so taking the item
    // out of removeItems is enough to turn a late callback into a no-op.
    m_state.removeTimers.insert(key,
                                m_library.clock().callAfter(kRemoveAfterWatchMs, &m_library, [this, key] {
                                    detach(runScheduledRemoveAfterWatch(key), kRemovalTag);
                                }));
    co_return true;
}

QCoro::Task<> LibraryDownloads::runScheduledRemoveAfterWatch(QString key) {
    m_state.removeTimers.remove(key);
    const auto found = m_state.removeItems.constFind(key);
    if (found == m_state.removeItems.constEnd())
        co_return;
    // Copied before the removal on the next line, which would leave the iterator invalid.
    const MediaItem item = *found;
    m_state.removeItems.remove(key);
    // The setting is read again because it may have been switched off while the timer was running.
    if (!m_state.settings.removeAfterWatch)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    const bool online = co_await networkUp();
    if (gone(self))
        co_return;
    if (!online) {
        queuePendingRemoveWhenOnline(key, item);
        co_return;
    }
    // The network is asked about once more inside; if it has dropped by then, that call files the
    // item as pending itself.
    QCoro::Task<bool> removing = maybeRemoveDownloadAfterWatch(item);
    co_await removing;
}

// Carries out the removal for both the timer and the flush. True means the task is gone and
// listeners were told; false covers the setting being off, an item already handled, no network, no
// completed task and a destroyed library.
QCoro::Task<bool> LibraryDownloads::maybeRemoveDownloadAfterWatch(MediaItem item) {
    if (!m_state.settings.removeAfterWatch || m_state.removedAfterWatch.contains(item.id))
        co_return false;
    QPointer<LibraryProvider> self(&m_library);
    const bool online = co_await networkUp();
    if (gone(self))
        co_return false;
    std::optional<DownloadTask> task = completedTaskFor(item);
    if (!online) {
        // Without a network the item is kept even if no completed task is found now, filed under
        // its own id in that case.
        queuePendingRemoveWhenOnline(task ? removeScheduleKey(*task, item) : item.id, item);
        co_return false;
    }
    if (!task)
        co_return false;
    const QString key = removeScheduleKey(*task, item);
    m_state.removeTimers.take(key).cancel();
    m_state.removeItems.remove(key);
    m_library.state().pendingRemoveAfterWatch.remove(key);
    persistPendingRemoveAfterWatch();
    // Marked before the removal suspends, so a second call arriving meanwhile stops at the test
    // above. Three ids are stored because later callers may hold the item, the task's item or the
    // key.
    m_state.removedAfterWatch << item.id << task->item.id << key;
    const QString localId = task->asLocalItem().id;
    QCoro::Task<> removing = m_manager->remove(task->id);
    co_await removing;
    if (gone(self))
        co_return false;
    m_library.localMedia =
        filtered(m_library.localMedia, [&](const MediaItem &e) { return e.id != localId; });
    ++m_library.localMediaRevision;
    persistCompleted();
    // A failed save is only logged. The task and the list entry are already gone, so the listeners
    // still have to be told.
    try {
        const std::vector<MediaItem> local(m_library.localMedia->begin(), m_library.localMedia->end());
        QCoro::Task<> saving = m_library.store().saveLocalMedia(local);
        co_await saving;
    } catch (const std::exception &e) {
        KivoLog::w(kRemovalTag, QStringLiteral("local media not saved after a removal"), errorText(e));
    }
    if (gone(self))
        co_return false;
    m_library.notifyListeners();
    co_return true;
}

QCoro::Task<> LibraryDownloads::flushPendingRemoveAfterWatch() {
    QPointer<LibraryProvider> self(&m_library);
    if (m_library.isDisposed() || m_library.state().pendingRemoveAfterWatch.isEmpty())
        co_return;
    if (!m_state.settings.removeAfterWatch) {
        // With the setting off nothing waits any longer; the emptied map is saved at the end.
        m_library.state().pendingRemoveAfterWatch.clear();
    } else {
        const bool online = co_await networkUp();
        if (gone(self) || !online)
            co_return;
        // The loop walks a copy, because the removal called inside inserts into and erases from
        // the live map.
        const QMap<QString, MediaItem> entries = m_library.state().pendingRemoveAfterWatch;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const bool stillOnline = co_await networkUp();
            if (gone(self))
                co_return;
            // Leaves the loop instead of the function, so that the entries settled so far are
            // still saved.
            if (!stillOnline)
                break;
            QCoro::Task<bool> removing = maybeRemoveDownloadAfterWatch(it.value());
            const bool removed = co_await removing;
            if (gone(self))
                co_return;
            // An entry stays for the next flush only while its completed download still exists.
            // Otherwise it is dropped under its own key, which can differ from the key computed
            // during the removal.
            if (!removed && completedTaskFor(it.value()))
                continue;
            m_library.state().pendingRemoveAfterWatch.remove(it.key());
        }
    }
    persistPendingRemoveAfterWatch();
}

// The item may have been filed under its own id, the task's id or the id of the task's item, so
// all candidates are tried. A repeated key does no harm, as its second lookup finds nothing.
void LibraryDownloads::cancelScheduledRemoveDownload(const MediaItem &item) {
    QStringList keys;
    keys << item.id;
    if (const std::optional<DownloadTask> task = completedTaskFor(item))
        keys << removeScheduleKey(*task, item) << task->item.id;
    if (item.id.startsWith(kDownloadIdPrefix))
        keys << item.id.mid(kDownloadIdPrefix.size());
    bool held = false;
    for (const QString &key : keys) {
        m_state.removeTimers.take(key).cancel();
        // The compound assignment does not short-circuit, so both maps are cleared even when held
        // is already true.
        held |= m_state.removeItems.remove(key) > 0;
        held |= m_library.state().pendingRemoveAfterWatch.remove(key) > 0;
        // Lifting the mark allows the item to be scheduled again later.
        m_state.removedAfterWatch.remove(key);
    }
    if (held)
        persistPendingRemoveAfterWatch();
}

// ---- On request

QCoro::Task<> LibraryDownloads::deleteDownloadedFile(QString path) {
    try {
        const QUrl url(path);
        // Takes both a file address and a plain path.
        const QString local = url.isLocalFile() ? url.toLocalFile() : path;
        const QString folder = co_await DownloadManager::downloadsFolder();
        // The canonical path has links resolved and is empty for something that does not exist.
        // With both sides canonical the prefix test is meaningful, and the added slash keeps a
        // root of /a/down from matching /a/down2/x.
        const QString root = QFileInfo(folder).canonicalFilePath();
        const QFileInfo target(QFileInfo(local).canonicalFilePath());
        // Only a regular file inside the downloads folder, wherever a link points.
        if (root.isEmpty() || target.filePath().isEmpty() || !target.isFile() ||
            !target.filePath().startsWith(root + QLatin1Char('/')))
            co_return;
        QFile::remove(target.filePath());
    } catch (const std::exception &e) {
        KivoLog::w(kRemovalTag, QStringLiteral("downloaded file not deleted"), errorText(e));
    }
}

QCoro::Task<> LibraryDownloads::removeOfflineLibraryItem(MediaItem item) {
    if (m_library.isDisposed())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // Comes first, so that no waiting timer starts a second removal of the same download.
    cancelScheduledRemoveDownload(item);
    const QString url = item.playUrl.trimmed();
    QSet<QString> removedIds;
    removedIds.insert(item.id);
    // The id always matches. A shared address matches only outside the source origins: a torrent
    // entry and a url entry with one address go together, while a Plex entry with that address
    // stays. A blank address matches nothing.
    auto sameOwnedStream = [&](const MediaItem &entry) {
        if (entry.id == item.id)
            return true;
        return !isSourceOrigin(entry.origin) && !url.isEmpty() && entry.playUrl.trimmed() == url;
    };
    auto keep = [&](const MediaItem &entry) { return !sameOwnedStream(entry); };

    LibraryPersist &persist = m_library.persist();
    // A delayed write still waiting is cancelled for both lists, since the filtered versions are
    // written directly further down.
    ++m_library.localMediaRevision;
    persist.cancelPendingLocalMediaPersist();
    ++m_library.historyRevision;
    persist.cancelPendingHistoryPersist();

    std::optional<DownloadTask> task = completedTaskFor(item);
    // Unlike the removal after watching, a request also takes a task that has not completed.
    if (!task)
        task = m_manager->bestTaskFor(item, true);
    if (task)
        removedIds << task->asLocalItem().id << task->item.id;

    m_library.localMedia = filtered(m_library.localMedia, keep);
    const SharedList<MediaItem> oldHistory = m_library.historyList;
    m_library.historyList = filtered(oldHistory, keep);
    // Collects the ids of the history entries that dropped out, for the deletion marks. If the
    // history held A, B and C and only A is kept, B and C join removedIds.
    QSet<QString> keptHistory;
    for (const MediaItem &entry : *m_library.historyList)
        keptHistory.insert(entry.id);
    if (oldHistory)
        for (const MediaItem &entry : *oldHistory)
            if (!keptHistory.contains(entry.id))
                removedIds.insert(entry.id);
    // What is derived from the history is reset only if entries left it or there was no list.
    // Filtering can only shorten a list, so comparing sizes is enough, here and for the watchlist.
    if (!oldHistory || oldHistory->size() != m_library.historyList->size()) {
        m_library.history().cancelProgressNotify();
        m_library.history().state().lastProgressKey.reset();
        m_library.state().continueWatchingCache.reset();
        m_library.state().continueWatchingHash = -1;
    }
    const std::size_t watchlistBefore = m_library.watchlist ? m_library.watchlist->size() : 0;
    m_library.watchlist = filtered(m_library.watchlist, keep);
    const bool watchlistChanged = m_library.watchlist->size() != watchlistBefore;
    m_library.state().recommendationsCache.reset();
    m_library.state().recommendationsCacheHash = -1;
    // The rows go at once, also inside a quiet section.
    m_library.notifyPierceQuiet();

    // The manager removes a download it knows. Without a task only an item of download origin has
    // its file deleted; for a picked local file just the entries go and the file stays on disk.
    if (task) {
        QCoro::Task<> removing = m_manager->remove(task->id);
        co_await removing;
    } else if (item.origin == MediaOrigin::download && !url.isEmpty()) {
        co_await deleteDownloadedFile(item.playUrl);
    }
    if (gone(self))
        co_return;

    // The saves share one try block: the first failure skips the remaining ones and is logged, and
    // the notifications below still run because the lists in memory have changed.
    try {
        persistCompleted();
        co_await persist.persistLocalMediaNow(m_library.localMedia);
        if (gone(self))
            co_return;
        // The deletion marks go before the history: a failure in between
        // cannot let a sync bring the entries back.
        QStringList urls;
        if (!url.isEmpty())
            urls.append(url);
        QCoro::Task<> marking = persist.tombstoneHistoryIds(removedIds, urls);
        co_await marking;
        if (gone(self))
            co_return;
        co_await persist.persistHistoryNow(m_library.historyList);
        if (gone(self))
            co_return;
        if (watchlistChanged) {
            const std::vector<MediaItem> list(m_library.watchlist->begin(), m_library.watchlist->end());
            co_await m_library.store().saveWatchlist(list);
            if (gone(self))
                co_return;
        }
    } catch (const std::exception &e) {
        if (gone(self))
            co_return;
        KivoLog::w(kRemovalTag, QStringLiteral("removal of %1 not fully saved").arg(item.id), errorText(e));
    }
    m_library.noteSyncableChange();
    m_library.notifyListeners();
}

} // namespace kivo
