#include "services/download/download_manager.h"

namespace kivo {

void DownloadManager::setHttpClient(std::shared_ptr<HttpClient> client) {
    m_http = std::move(client);
}

void DownloadManager::onNetworkChanged() {
    emit networkChanged();
}

std::optional<DownloadTask> DownloadManager::taskById(const QString &id) const {
    for (const DownloadTask &t : m_tasks)
        if (t.id == id)
            return t;
    return std::nullopt;
}

int DownloadManager::activeCount() const {
    int n = 0;
    for (const DownloadTask &t : m_tasks)
        if (t.status == DownloadStatus::queued || t.status == DownloadStatus::downloading)
            ++n;
    return n;
}

bool DownloadManager::waitingForAllowedNetwork() const {
    if (!m_wifiOnly || !isUnmeteredNetwork || isUnmeteredNetwork())
        return false;
    for (const DownloadTask &t : m_tasks)
        if (t.status == DownloadStatus::queued)
            return true;
    return false;
}

void DownloadManager::restoreCompletedItems(const std::vector<MediaItem> &items) {
    bool added = false;
    for (const MediaItem &item : items) {
        if (item.origin != MediaOrigin::download || item.playUrl.trimmed().isEmpty())
            continue;
        const QString taskId = item.id.startsWith(QLatin1String("dl-")) ? item.id.mid(3) : item.id;
        if (taskId.isEmpty() || taskById(taskId))
            continue;
        DownloadTask task;
        task.id = taskId;
        task.item = item;
        task.remoteUrl = item.playUrl;
        task.localPath = item.playUrl;
        task.status = DownloadStatus::completed;
        task.progress = 1;
        m_tasks.push_back(std::move(task));
        added = true;
    }
    if (added)
        emit changed();
}

} // namespace kivo
