#pragma once

#include "models/proxy_settings.h"
#include "services/torrent/rqbit_client.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;

// A resolved torrent stream.
struct TorrentPlayback {
    int torrentId = 0;
    int fileIndex = 0;
    QString streamUrl;
    // The torrent's name, or "Torrent".
    QString title;
    // The chosen file's name, or "video".
    QString fileName;
};

struct TorrentStreamHealth {
    // Not finished and below 99.5 %.
    bool incomplete = false;
    // Incomplete and the engine reports "live".
    bool downloading = false;
    bool operator==(const TorrentStreamHealth &) const = default;
};

// The last health figures read for one torrent.
class TorrentHealthCache {
public:
    // With an id other than the cached one, nothing happens.
    void clear(std::optional<int> ifTorrentId = std::nullopt);
    std::optional<TorrentStreamHealth> snapshot(std::optional<int> torrentId);
    // Stored only while the cache holds that torrent.
    void update(int torrentId, TorrentStreamHealth health);
    std::optional<int> torrentId() const { return m_torrentId; }

private:
    std::optional<int> m_torrentId;
    std::optional<TorrentStreamHealth> m_health;
};

// The steps of torrent streaming and offline torrent downloads, and the
// process-wide state they share (the engine is process-wide).
namespace torrent_io {

// Pauses, deadlines and time source of the waits; tests shorten them.
struct Timing {
    std::chrono::milliseconds pollPause{400};
    std::chrono::milliseconds streamWait{120000};
    std::chrono::milliseconds streamProbeTimeout{4000};
    std::chrono::milliseconds streamMetadataTimeout{90000};
    int updateAttempts = 20;
    Clock *clock = nullptr; // the system clock when null
};
Timing &timing();

// "<temporary folder>/kivo_torrents".
QString engineFolder();
// The engine's client; TorrentStateError "rqbit engine is not started" before.
RqbitClient &client();

// Starts (or restarts) the engine with the engine folder and the last SOCKS
// URL, then refreshes the extra trackers in the background.
QCoro::Task<> initTorrent();
QCoro::Task<RqbitTorrent> addSource(QString source, QString outputFolder = {});
QCoro::Task<RqbitTorrent> waitForMetadata(int torrentId, std::chrono::milliseconds timeout);
QCoro::Task<> updateOnlyFiles(int torrentId, QList<int> indices);
// Ignores a missing engine and every failure.
QCoro::Task<> safeDelete(int torrentId, bool deleteFiles);
// Forgets the torrent without waiting; with deleteFiles its data goes too.
void stopTorrent(int torrentId, bool deleteFiles = false);
void clearStreamHealth(std::optional<int> torrentId);
void applyProxySettings(const ProxySettings &settings);
std::optional<TorrentStreamHealth> activeStreamHealth(std::optional<int> torrentId);
// Waits until the stream answers a probe below 500; TorrentTimeoutError when
// it never does before the deadline.
QCoro::Task<> waitUntilStreamResponds(QString url);

std::optional<int> pickFile(const QList<RqbitFile> &files, std::optional<int> episode,
                            const std::optional<QString> &preferredName, std::optional<int> season);
// The list must not be empty.
int largestVideoIndex(const QList<RqbitFile> &files);

// Adds, waits, picks and selects the file and waits for its stream. A
// failure forgets the torrent again; its data is removed unless
// `usedElsewhere` says another job holds that torrent.
QCoro::Task<TorrentPlayback> resolveToStream(QString source, std::optional<int> episode,
                                             std::optional<QString> torrentFile, std::optional<int> season,
                                             std::function<bool(int)> usedElsewhere = {});

// The SOCKS URL for the settings: only an active SOCKS5 proxy routed for torrents.
std::optional<QString> socksUrl(const ProxySettings &settings);
std::optional<QString> socksProxyUrl();
QStringList extraTrackers();
void setExtraTrackers(QStringList trackers);
// Forgets the process-wide state (not the engine) for tests.
void resetForTesting();

} // namespace torrent_io
} // namespace kivo
