#pragma once

#include "models/proxy_settings.h"
#include "services/torrent/torrent_stream_io.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// A magnet link (trimmed, any letter case).
bool isMagnetUri(const QString &text);
// A local .torrent path (not a web address).
bool isTorrentPath(const QString &text);
bool looksLikeTorrentPlayUrl(const QString &text);

// Plays torrents through the engine: one streamed torrent at a time, the
// user's proxy carried to the engine, and the health of the active stream.
// One per profile's library; everything runs on the UI thread.
class TorrentStreamService {
public:
    TorrentStreamService();
    ~TorrentStreamService();
    TorrentStreamService(const TorrentStreamService &) = delete;
    TorrentStreamService &operator=(const TorrentStreamService &) = delete;

    // Starts the engine for this service once; a failure leaves it to retry.
    QCoro::Task<> ensureInitialized();
    // The stream URL of the chosen file of a magnet link or a .torrent path.
    QCoro::Task<TorrentPlayback> resolveToStream(QString source, std::optional<int> episode = std::nullopt,
                                                 std::optional<QString> torrentFile = std::nullopt,
                                                 std::optional<int> season = std::nullopt);
    // Drops the active stream (and its data, unless an offline job uses it).
    QCoro::Task<> stopActive();
    void applyProxySettings(const ProxySettings &settings);
    // The figures of the previous refresh; nothing before there were any.
    std::optional<TorrentStreamHealth> activeHealth();

    bool isInitialized() const { return m_initialized; }
    std::optional<int> activeTorrentId() const { return m_activeTorrentId; }
    std::optional<int> activeFileIndex() const { return m_activeFileIndex; }
    const ProxySettings &proxySettings() const { return m_proxySettings; }

    // Downloads only the wanted file of a magnet link or .torrent path into
    // `saveDir` and gives the path of "<saveDir>/<jobId><extension>". The
    // torrent leaves the engine however the job ends.
    QCoro::Task<QString> downloadOffline(std::optional<int> episode, std::function<bool()> isCancelled,
                                         QString jobId, QString magnetOrPath,
                                         std::function<void(double)> onProgress,
                                         std::optional<QString> torrentFile, QString saveDir,
                                         std::optional<int> season);
    // Marks the job cancelled and has the engine delete its torrent and files;
    // the running download fails with "Download cancelled".
    QCoro::Task<> cancelOfflineDownload(QString jobId);

    // Running offline downloads: job id to engine torrent id; and the
    // cancelled job ids.
    QHash<QString, int> &offlineTorrentIds() { return m_offlineTorrentIds; }
    QSet<QString> &cancelledOfflineIds() { return m_cancelledOfflineIds; }

private:
    bool usedByOfflineJob(int torrentId) const;
    bool cancelled(const QString &jobId, const std::function<bool()> &isCancelled) const;

    bool m_initialized = false;
    std::optional<int> m_activeTorrentId;
    std::optional<int> m_activeFileIndex;
    ProxySettings m_proxySettings;
    QHash<QString, int> m_offlineTorrentIds;
    QSet<QString> m_cancelledOfflineIds;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
