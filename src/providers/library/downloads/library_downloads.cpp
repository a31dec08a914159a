// The download manager of a library and its settings.
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"

#include "compat/detach.h"
#include "core/json.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/save_after_frame.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"

#include <QSet>

namespace kivo {

namespace {

// An absent number stays absent instead of becoming 0, so the torrent service can tell "no episode
// given" from episode 0. A present one is narrowed to int and must fit its range.
std::optional<int> number(const std::optional<std::int64_t> &n) {
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

// An offline torrent job of the queue through the profile's torrent service.
QCoro::Task<QString> downloadTorrent(TorrentStreamService &service, TorrentOfflineJob job) {
    // The job is a by-value parameter, so it lives in this coroutine's frame until the awaited run
    // ends. The service is only a reference and has to outlive the download.
    QCoro::Task<QString> run =
        service.downloadOffline(number(job.item.episodeNumber), job.isCancelled, job.jobId, job.magnetOrPath,
                                job.onProgress, job.item.torrentFile, job.saveDir, number(job.item.seasonNumber));
    co_return co_await run;
}

} // namespace

LibraryDownloads::LibraryDownloads(LibraryProvider &library)
    : m_library(library), m_manager(std::make_unique<DownloadManager>(library.clock())),
      m_localMedia(std::make_unique<LibraryLocalMedia>(library, libraryLocalMediaRoutes(library))) {
    // The hooks look up the other parts of the library when they are called, not while this
    // constructor runs. They capture this, which holds because the manager storing them is owned
    // by this object.
    m_manager->isUnmeteredNetwork = [this] { return m_library.sources().idle().isUnmeteredNetwork(); };
    m_manager->torrentOfflineDownloader = [this](TorrentOfflineJob job) {
        return downloadTorrent(m_library.torrentStreams(), std::move(job));
    };
    m_manager->cancelTorrentOffline = [this](QString id) {
        return m_library.torrentStreams().cancelOfflineDownload(std::move(id));
    };
    // Credentials live only in the running transfer: the task, its offline
    // item and what is shown of it keep the stored address.
    m_manager->transferUrlFor = [this](const DownloadTask &task) -> QString {
        if (task.item.origin != MediaOrigin::iptvXtream || !links.resolveXtreamStreamUrl)
            return task.remoteUrl;
        MediaItem stored = task.item;
        // The resolver takes an item, not an address, so a copy carries the task's address to it.
        // The task itself stays unchanged.
        stored.playUrl = task.remoteUrl;
        return links.resolveXtreamStreamUrl(stored);
    };
    QObject::connect(m_manager.get(), &DownloadManager::changed, m_manager.get(),
                     [this] { onDownloadsChanged(); });
    // Removals that waited for the network run once it is back.
    QObject::connect(&m_library, &LibraryProvider::connectivityRestored, m_manager.get(),
                     [this] { detach(flushPendingRemoveAfterWatch(), QStringLiteral("download")); });
}

void LibraryDownloads::dispose() {
    for (Clock::Timer &timer : m_state.removeTimers)
        timer.cancel();
    m_state.removeTimers.clear();
    m_state.removeItems.clear();
    m_state.recheckTimer.cancel();
}

// Local media and the stored list are updated before listeners are told, so a screen that redraws
// already finds a finished download among the local items. A change of ids or statuses then
// notifies at once, while mere progress is held back by the recheck timer.
void LibraryDownloads::onDownloadsChanged() {
    if (m_library.isDisposed())
        return;
    syncCompletedToLocalMedia();
    persistCompleted();
    std::size_t hash = 0;
    for (const DownloadTask &task : m_manager->tasks()) {
        // The hash depends on task order, ids and statuses but not on progress. For a single task,
        // a status going from 1 to 2 raises the result by 1, which is enough to count as a change.
        hash = hash * 31 + qHash(task.id);
        hash = hash * 31 + std::size_t(task.status);
    }
    if (hash != m_state.tasksHash) {
        // A new, finished, failed or removed download shows at once.
        m_state.tasksHash = hash;
        m_library.notifyListenersIgnoringGate();
        return;
    }
    // A running timer already covers this change and is not restarted, so steady progress cannot
    // keep postponing it: changes at 0, 100 and 340 ms share one notification at 350 ms.
    if (m_state.recheckTimer.active())
        return;
    m_state.recheckTimer = m_library.clock().callAfter(kRecheckMs, &m_library, [this] {
        if (!m_library.isDisposed())
            m_library.notifyListeners();
    });
}

void LibraryDownloads::syncCompletedToLocalMedia() {
    if (!m_state.restored)
        return;
    const std::vector<MediaItem> completed = m_manager->completedItems();
    if (completed.empty())
        return;
    // Items are matched by id alone, so an entry already in local media is kept as it is and not
    // refreshed from the task. With local media a, b and completed b, c the result is c, a, b.
    QSet<QString> present;
    if (m_library.localMedia)
        for (const MediaItem &item : *m_library.localMedia)
            present.insert(item.id);
    std::vector<MediaItem> merged;
    for (const MediaItem &item : completed)
        if (!present.contains(item.id))
            merged.push_back(item);
    if (merged.empty())
        return;
    if (m_library.localMedia)
        merged.insert(merged.end(), m_library.localMedia->begin(), m_library.localMedia->end());
    // The shared list is built from merged before the save below moves merged away, so these steps
    // cannot be swapped.
    m_library.localMedia = makeSharedList<MediaItem>(merged);
    ++m_library.localMediaRevision;
    detach(m_library.store().saveLocalMedia(std::move(merged)), QStringLiteral("download"));
}

void LibraryDownloads::persistCompleted() {
    // Before the stored list is restored, the queue holds none of it.
    if (!m_state.restored || m_library.isDisposed())
        return;
    std::vector<MediaItem> items = m_manager->completedItems();
    Json list = Json::array();
    for (const MediaItem &item : items)
        list.push_back(item.toJson());
    std::string text = list.dump();
    // This runs on every queue change, progress included, so the serialized list is compared with
    // the last one handed to the store and an equal one is not written again.
    if (text == m_savedCompleted)
        return;
    m_savedCompleted = std::move(text);
    detach(m_library.store().saveDownloads(std::move(items)), QStringLiteral("download"));
}

// Defined here because the header only forward-declares the types held by its unique_ptr members,
// and destroying them needs the complete types.
LibraryDownloads::~LibraryDownloads() = default;

void LibraryDownloads::applyDownloadWifiOnly() {
    m_manager->setWifiOnly(m_library.tvLayout() && m_state.settings.wifiOnly);
}

// The new settings take effect in memory and on the manager before the save is awaited. The
// network recheck and the sync note follow only when saving reports true.
QCoro::Task<> LibraryDownloads::saveDownloadSettings(DownloadSettings settings) {
    m_state.settings = settings;
    applyDownloadWifiOnly();
    m_library.notifyListenersAfterIdle();
    QCoro::Task<bool> saving =
        saveAfterFrame(m_library, m_state.settings, std::move(settings), &LibraryStore::saveDownloadSettings);
    if (!co_await saving)
        co_return;
    m_manager->onNetworkChanged();
    m_library.noteSyncableChange();
}

// ---- Offline lookups

QString LibraryDownloads::seriesKeyOf(const MediaItem &series) {
    // A stream id wins as soon as it is present, even when a series id exists too: stream id "42"
    // with series id "7" gives "42". Series are compared through this key, so changing the order
    // would regroup downloads.
    if (series.streamId)
        return *series.streamId;
    return series.seriesId ? *series.seriesId : series.id;
}

std::vector<MediaItem> LibraryDownloads::offlineLibraryItems() const {
    std::vector<MediaItem> out;
    QSet<QString> seen;
    auto consider = [&](const MediaItem &item) {
        if (seen.contains(item.id))
            return;
        // The id is marked before the address is checked, so the first entry with an id decides
        // for it, even if it is then rejected. The manager's items come first and thus take
        // precedence over local media.
        seen.insert(item.id);
        const QString url = item.playUrl.trimmed();
        if (url.isEmpty() || url.startsWith(QLatin1String("http://")) ||
            url.startsWith(QLatin1String("https://")) || looksLikeTorrentPlayUrl(url))
            return;
        out.push_back(item);
    };
    for (const MediaItem &item : m_manager->completedItems())
        consider(item);
    if (m_library.localMedia)
        for (const MediaItem &item : *m_library.localMedia)
            if (item.origin == MediaOrigin::download)
                consider(item);
    return out;
}

// Without the shell callback nothing is visited, so the series lookups built on this return empty
// lists.
template <typename Visit> void LibraryDownloads::forEachOfflineEpisode(Visit visit) const {
    if (!seriesShellForEpisode)
        return;
    for (const MediaItem &item : offlineLibraryItems()) {
        if (item.kind == MediaKind::series)
            continue;
        // One hint is enough to count as an episode: an item with only episode number 3 passes,
        // while one without numbers and with a blank series id is skipped.
        if (!item.seasonNumber && !item.episodeNumber &&
            (!item.seriesId || item.seriesId->trimmed().isEmpty()))
            continue;
        if (const std::optional<MediaItem> shell = seriesShellForEpisode(item))
            visit(item, *shell);
    }
}

std::vector<MediaItem> LibraryDownloads::downloadedEpisodesForSeries(const MediaItem &series) const {
    const QString key = seriesKeyOf(series);
    std::vector<MediaItem> out;
    forEachOfflineEpisode([&](const MediaItem &item, const MediaItem &shell) {
        if (seriesKeyOf(shell) == key)
            out.push_back(item);
    });
    return out;
}

std::vector<MediaItem> LibraryDownloads::downloadedSeriesItems() const {
    std::vector<MediaItem> out;
    QSet<QString> keys;
    forEachOfflineEpisode([&](const MediaItem &, const MediaItem &shell) {
        const QString key = seriesKeyOf(shell);
        // The first episode of a series supplies the shell shown for it; three episodes sharing
        // one key yield a single entry.
        if (keys.contains(key))
            return;
        keys.insert(key);
        out.push_back(shell);
    });
    return out;
}

// Tries the episode's own download first, through a probe item built from the episode and its
// series. If that has no local file, the series' downloads are searched by season and episode
// number.
std::optional<MediaItem> LibraryDownloads::offlineItemForEpisode(const SeriesEpisode &episode,
                                                                 const MediaItem &series) const {
    MediaItem probe(episode.id, episode.title, episode.playUrl.value_or(QString()), MediaKind::vod,
                    series.origin);
    probe.sourceId = series.sourceId;
    probe.seasonNumber = episode.seasonNumber;
    probe.episodeNumber = episode.episodeNumber;
    probe.seriesId = seriesKeyOf(series);
    const std::optional<QString> path = offlinePlayPathFor(probe);
    if (!path) {
        // Missing numbers count as 0 here, so a download without a season matches an episode of
        // season 0. A match is returned only if its file can still be found.
        for (const MediaItem &item : downloadedEpisodesForSeries(series))
            if (item.seasonNumber.value_or(0) == episode.seasonNumber &&
                item.episodeNumber.value_or(0) == episode.episodeNumber && offlinePlayPathFor(item))
                return item;
        return std::nullopt;
    }
    if (const std::optional<DownloadTask> task = downloadTaskFor(probe))
        return task->asLocalItem();
    // A file was found but no task matches the probe, so a local item is built around the path,
    // keeping the source, numbers and series key.
    MediaItem copy(episode.id, episode.title, *path, MediaKind::local, MediaOrigin::download);
    copy.sourceId = series.sourceId;
    copy.seasonNumber = episode.seasonNumber;
    copy.episodeNumber = episode.episodeNumber;
    copy.seriesId = seriesKeyOf(series);
    return copy;
}

// Runs the whole lookup, which may walk all offline items, so calling it for each row of a long
// episode list has a cost.
bool LibraryDownloads::hasOfflineCopyForEpisode(const SeriesEpisode &episode, const MediaItem &series) const {
    return offlineItemForEpisode(episode, series).has_value();
}

std::optional<DownloadTask> LibraryDownloads::downloadTaskFor(const MediaItem &item) const {
    // An exact id match comes first, because the manager's best match could belong to a different
    // task.
    if (std::optional<DownloadTask> task = m_manager->taskForItemId(item.id))
        return task;
    return m_manager->bestTaskFor(item);
}

std::optional<QString> LibraryDownloads::offlinePlayPathFor(const MediaItem &item) const {
    return m_manager->offlinePlayPathFor(item);
}

} // namespace kivo
