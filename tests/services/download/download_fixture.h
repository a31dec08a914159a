#pragma once

#include "core/clock.h"
#include "services/download/download_manager.h"
#include "services/iptv/xtream/temp_documents.h"
#include "services/network/platform_http_client.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kivo::test {

// Counts the change notifications of a queue.
class ChangeCount {
public:
    explicit ChangeCount(DownloadManager &manager) {
        QObject::connect(&manager, &DownloadManager::changed, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

// A download queue on a manual clock with its downloads folder in a temporary
// data root. Addresses name the host "media.test", which the HTTP client
// connects to on 127.0.0.1 (the queue refuses loopback names themselves).
class DownloadFixture : public ::testing::Test {
public:
    DownloadFixture() {
        PlatformHttpClientOptions options;
        options.addressFor = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("127.0.0.1");
        };
        manager.setHttpClient(createPlatformHttpClient(std::move(options)));
        manager.setWifiOnly(false);
    }

    static QString mediaUrl(quint16 port, const QString &path) {
        return QStringLiteral("http://media.test:%1%2").arg(port).arg(path);
    }

    static MediaItem film(const QString &id = QStringLiteral("film-1")) {
        return MediaItem(id, QStringLiteral("A Film"), QStringLiteral("http://example.invalid/") + id,
                         MediaKind::vod, MediaOrigin::iptvXtream);
    }

    QString downloadsDir() { return runTask(DownloadManager::downloadsFolder()); }

    DownloadTask enqueue(const MediaItem &item, const QString &url) { return runTask(manager.enqueue(item, url)); }

    std::optional<DownloadTask> task(const QString &id) const { return manager.taskById(id); }

    bool waitFor(const QString &id, DownloadStatus status) {
        return runUntil([&] {
            const auto t = manager.taskById(id);
            return t && t->status == status;
        });
    }

    // Keeps new tasks queued: Wi-Fi only on a metered network.
    void holdQueue() {
        manager.setWifiOnly(true);
        manager.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    }

    // Advances the clock through retries until the task is completed or failed.
    DownloadStatus finish(const QString &id) {
        for (int i = 0; i < 10; ++i) {
            runUntil([&] {
                const auto t = manager.taskById(id);
                return !t || t->status == DownloadStatus::completed || t->status == DownloadStatus::failed ||
                       (t->status == DownloadStatus::queued && clock.pendingTimers() > 0);
            });
            const auto t = manager.taskById(id);
            if (!t || t->status != DownloadStatus::queued)
                break;
            clock.advanceMs(DownloadManager::retryDelayMs(5));
        }
        const auto t = manager.taskById(id);
        return t ? t->status : DownloadStatus::paused;
    }

    static QByteArray pattern(int size) {
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 251) & 0xff);
        return data;
    }

    TempDocuments documents;
    ManualClock clock;
    DownloadManager manager{clock};
};

} // namespace kivo::test
