// The download manager of a library and its settings.
#include "providers/library/downloads/library_downloads.h"

#include "compat/detach.h"
#include "core/json.h"
#include "providers/library_provider.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"
#include "providers/library/settings/save_after_frame.h"
#include "providers/library/sources/library_sources.h"

namespace kivo {

namespace {

std::optional<int> number(const std::optional<std::int64_t> &n) {
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

// An offline torrent job of the queue through the profile's torrent service.
QCoro::Task<QString> downloadTorrent(TorrentStreamService &service, TorrentOfflineJob job) {
    QCoro::Task<QString> run =
        service.downloadOffline(number(job.item.episodeNumber), job.isCancelled, job.jobId, job.magnetOrPath,
                                job.onProgress, job.item.torrentFile, job.saveDir, number(job.item.seasonNumber));
    co_return co_await run;
}

} // namespace

LibraryDownloads::LibraryDownloads(LibraryProvider &library)
    : m_library(library), m_manager(std::make_unique<DownloadManager>(library.clock())) {
    m_manager->isUnmeteredNetwork = [this] { return m_library.sources().idle().isUnmeteredNetwork(); };
    m_manager->torrentOfflineDownloader = [this](TorrentOfflineJob job) {
        return downloadTorrent(m_library.torrentStreams(), std::move(job));
    };
    m_manager->cancelTorrentOffline = [this](QString id) {
        return m_library.torrentStreams().cancelOfflineDownload(std::move(id));
    };
    QObject::connect(m_manager.get(), &DownloadManager::changed, m_manager.get(), [this] { persistCompleted(); });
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
    if (text == m_savedCompleted)
        return;
    m_savedCompleted = std::move(text);
    detach(m_library.store().saveDownloads(std::move(items)), QStringLiteral("download"));
}

LibraryDownloads::~LibraryDownloads() = default;

void LibraryDownloads::applyDownloadWifiOnly() {
    m_manager->setWifiOnly(m_library.tvLayout() && m_state.settings.wifiOnly);
}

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

} // namespace kivo
