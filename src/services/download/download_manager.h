#pragma once

#include "models/media_item.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class HttpClient;

enum class DownloadStatus { queued, downloading, paused, completed, failed };

struct DownloadTask {
    QString id;
    MediaItem item;
    QString remoteUrl;
    std::optional<QString> localPath;
    DownloadStatus status = DownloadStatus::queued;
    double progress = 0;
    std::optional<QString> error;
};

// The offline download queue of a profile's library: its tasks (newest
// first), the HTTP client downloads use and the Wi-Fi-only switch. A change
// notifier; listeners connect to changed().
class DownloadManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Used by every download from now on.
    void setHttpClient(std::shared_ptr<HttpClient> client);
    const std::shared_ptr<HttpClient> &httpClient() const { return m_http; }

    // While on, the next queued download waits for an unmetered network.
    void setWifiOnly(bool on) { m_wifiOnly = on; }
    bool wifiOnly() const { return m_wifiOnly; }
    // Whether the current network is unmetered; without it every network is.
    std::function<bool()> isUnmeteredNetwork;

    // Tasks queued or downloading.
    int activeCount() const;
    // A queued task waits because Wi-Fi-only is on and the network is metered.
    bool waitingForAllowedNetwork() const;

    // The network changed: the queue runs again against it.
    void onNetworkChanged();

    // A completed task for each stored download item (origin download) with a
    // play address whose task id (the item id without a leading "dl-") has
    // no task yet.
    void restoreCompletedItems(const std::vector<MediaItem> &items);
    const std::vector<DownloadTask> &tasks() const { return m_tasks; }
    std::optional<DownloadTask> taskById(const QString &id) const;

signals:
    void changed();
    // Emitted by onNetworkChanged(); the queue runner listens to it.
    void networkChanged();

private:
    std::shared_ptr<HttpClient> m_http;
    bool m_wifiOnly = false;
    std::vector<DownloadTask> m_tasks;
};

} // namespace kivo
