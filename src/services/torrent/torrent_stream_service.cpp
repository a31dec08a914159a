/*
 * Puts one service object in front of the process-wide torrent_io steps and remembers which
 * torrent it is streaming. Resolving a source starts the engine, hands it the proxy, drops the
 * earlier stream, and records the new ids only once the new stream is ready. The service can be
 * destroyed while one of these coroutines is suspended, so they hold a shared flag and check it
 * before touching members again.
 */
#include "services/torrent/torrent_stream_service.h"

#include "core/errors.h"

namespace kivo {

bool isMagnetUri(const QString &text) { return text.trimmed().toLower().startsWith(QLatin1String("magnet:")); }

bool isTorrentPath(const QString &text) {
    const QString t = text.trimmed().toLower();
    return t.endsWith(QLatin1String(".torrent")) && !t.startsWith(QLatin1String("http"));
}

bool looksLikeTorrentPlayUrl(const QString &text) { return isMagnetUri(text) || isTorrentPath(text); }

TorrentStreamService::TorrentStreamService() = default;

TorrentStreamService::~TorrentStreamService() { *m_alive = false; }

QCoro::Task<> TorrentStreamService::ensureInitialized() {
    if (m_initialized)
        co_return;
    // The coroutine's own copy of the pointer keeps the flag readable after the destructor has set
    // it to false and the members are gone.
    auto alive = m_alive;
    co_await torrent_io::initTorrent();
    if (!*alive)
        co_return;
    m_initialized = true;
    // m_initialized has to be true by now, because applyProxySettings only stores the settings
    // before that; this call delivers what was stored earlier.
    applyProxySettings(m_proxySettings);
}

QCoro::Task<TorrentPlayback> TorrentStreamService::resolveToStream(QString source, std::optional<int> episode,
                                                                   std::optional<QString> torrentFile,
                                                                   std::optional<int> season) {
    auto alive = m_alive;
    co_await ensureInitialized();
    if (!*alive)
        throw UserFacingError(QStringLiteral("The torrent service was closed."));
    applyProxySettings(m_proxySettings);
    co_await stopActive();
    if (!*alive)
        throw UserFacingError(QStringLiteral("The torrent service was closed."));
    // The callback works on a copy, so it never reaches into the service, which may be gone by the
    // time it runs.
    const QHash<QString, int> offline = m_offlineTorrentIds;
    TorrentPlayback playback = co_await torrent_io::resolveToStream(
        source, episode, torrentFile, season, [offline](int id) { return offline.values().contains(id); });
    if (!*alive) {
        torrent_io::stopTorrent(playback.torrentId, true);
        throw UserFacingError(QStringLiteral("The torrent service was closed."));
    }
    m_activeTorrentId = playback.torrentId;
    m_activeFileIndex = playback.fileIndex;
    co_return playback;
}

bool TorrentStreamService::usedByOfflineJob(int torrentId) const {
    for (const int id : m_offlineTorrentIds)
        if (id == torrentId)
            return true;
    return false;
}

QCoro::Task<> TorrentStreamService::stopActive() {
    if (!m_initialized)
        co_return;
    // The id is taken out before the members are reset, as the cleanup below still needs it.
    const std::optional<int> id = m_activeTorrentId;
    m_activeTorrentId.reset();
    m_activeFileIndex.reset();
    torrent_io::clearStreamHealth(id);
    // A streamed torrent's data lives in the engine's own folder; nothing
    // else reads it once the stream ends.
    if (id && !usedByOfflineJob(*id))
        torrent_io::stopTorrent(*id, true);
}

void TorrentStreamService::applyProxySettings(const ProxySettings &settings) {
    m_proxySettings = settings;
    if (m_initialized)
        torrent_io::applyProxySettings(settings);
}

std::optional<TorrentStreamHealth> TorrentStreamService::activeHealth() {
    if (!m_initialized)
        return std::nullopt;
    return torrent_io::activeStreamHealth(m_activeTorrentId);
}

} // namespace kivo
