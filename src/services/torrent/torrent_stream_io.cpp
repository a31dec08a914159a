/*
 * Drives the local torrent engine: starts it, adds sources, waits for metadata, selects files,
 * probes streams and deletes torrents. resolveToStream() chains these steps into a playable URL
 * and removes the torrent again if one of them fails. The proxy URL, the extra trackers and the
 * health cache live in one process-wide state, which the free functions read and change.
 * initTorrent() has to come before anything that uses client(), which throws while no engine is
 * running. Polling loops take their clock and pauses from timing().
 */
#include "services/torrent/torrent_stream_io.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "platform/path_provider.h"
#include "services/background/completion.h"
#include "services/network/platform_http_client.h"
#include "services/storage/app_documents.h"
#include "services/torrent/rqbit_engine.h"
#include "services/torrent/torrent_errors.h"
#include "services/torrent/torrent_file_picker.h"
#include "services/torrent/torrent_trackers.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kivo {

// Without an id the cache is emptied unconditionally; with one, only if that torrent is the
// current one, so stopping an old torrent leaves the new one's health alone.
void TorrentHealthCache::clear(std::optional<int> ifTorrentId) {
    if (ifTorrentId && ifTorrentId != m_torrentId)
        return;
    m_torrentId.reset();
    m_health.reset();
}

std::optional<TorrentStreamHealth> TorrentHealthCache::snapshot(std::optional<int> torrentId) {
    if (!torrentId) {
        clear();
        return std::nullopt;
    }
    // Asking about another torrent makes it the current one and drops the old figures, so the
    // first snapshot of a new id is empty.
    if (torrentId != m_torrentId) {
        m_torrentId = torrentId;
        m_health.reset();
    }
    return m_health;
}

// A late answer for a torrent that is no longer current is dropped: after snapshot(7) and
// snapshot(8), update(7) changes nothing.
void TorrentHealthCache::update(int torrentId, TorrentStreamHealth health) {
    if (m_torrentId == torrentId)
        m_health = health;
}

namespace torrent_io {

namespace {

struct SharedState {
    std::optional<QString> socksProxyUrl;
    QStringList extraTrackers;
    TorrentHealthCache health;
};

SharedState &state() {
    static SharedState s;
    return s;
}

Clock &clock() { return timing().clock ? *timing().clock : Clock::system(); }

QCoro::Task<> pause(std::chrono::milliseconds duration) {
    // Shared with the callback, so the completion lives until the clock fires.
    auto done = std::make_shared<Completion>();
    clock().callAfter(duration.count(), nullptr, [done] { done->complete(); });
    co_await done->wait();
}

QCoro::Task<> refreshTrackers() {
    const QStringList trackers = co_await fetchPublicTrackers();
    // An empty result keeps the earlier list, so a failed lookup does not take away trackers
    // already known.
    if (!trackers.isEmpty())
        state().extraTrackers = trackers;
}

QCoro::Task<> refreshHealth(int torrentId) {
    try {
        const RqbitStats stats = co_await client().stats(torrentId);
        TorrentStreamHealth health;
        // Progress from 0.995 counts as complete even if the engine has not said finished. A
        // paused torrent at 0.5 is incomplete but not downloading.
        health.incomplete = !stats.finished && stats.progress() < 0.995;
        health.downloading = health.incomplete && stats.state == QLatin1String("live");
        // update() checks the id again, since the current torrent may have changed during the
        // read. A failed read leaves the cached figures as they are.
        state().health.update(torrentId, health);
    } catch (...) {
    }
}

QList<TorrentFileCandidate> candidatesOf(const QList<RqbitFile> &files) {
    QList<TorrentFileCandidate> out;
    for (const auto &f : files)
        out.append({f.index, f.name, f.path, f.length, looksLikeVideoFile(f.name) || looksLikeVideoFile(f.path)});
    return out;
}

// The engine may write the downloads of offline jobs below the data folder.
void shareDownloadRoot() {
    const QString documents = AppDocuments::documentsFolder();
    // Without a documents folder the variable stays unset, rather than naming a path relative to
    // nothing.
    if (documents.trimmed().isEmpty())
        return;
    const QString downloads = QDir(QDir(documents).filePath(AppDocuments::kRootName)).filePath(AppDocuments::kDownloadsFolder);
    qputenv("KIVO_TORRENT_ALLOWED_ROOTS", QDir::cleanPath(downloads).toUtf8());
}

} // namespace

Timing &timing() {
    static Timing t;
    return t;
}

QString engineFolder() {
    return QDir(PathProvider::current().temporaryPath()).filePath(QStringLiteral("kivo_torrents"));
}

// Looks up the running engine on each call, so a caller does not depend on an engine that was
// current earlier.
RqbitClient &client() {
    RqbitEngine *engine = RqbitEngine::current();
    if (!engine)
        throw TorrentStateError(QStringLiteral("rqbit engine is not started"));
    return engine->client();
}

QCoro::Task<> initTorrent() {
    const QString folder = engineFolder();
    QDir().mkpath(folder);
    // A value set from outside wins. The variable is set before the engine starts, so it is
    // already in the environment by then.
    if (!qEnvironmentVariableIsSet("KIVO_TORRENT_ALLOWED_ROOTS"))
        shareDownloadRoot();
    co_await RqbitEngine::start(folder, state().socksProxyUrl);
    // Runs on its own, so startup does not wait for the tracker lists; magnets added before they
    // arrive get the trackers known so far.
    detach(refreshTrackers(), QStringLiteral("torrent trackers"));
}

QCoro::Task<RqbitTorrent> addSource(QString source, QString outputFolder) {
    const QString trimmed = source.trimmed();
    // Anything that is not a magnet link is taken as the path of a local torrent file, and only
    // magnets get the extra trackers.
    if (trimmed.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive))
        co_return co_await client().addMagnet(injectTrackers(trimmed, state().extraTrackers), outputFolder);
    QFile file(trimmed);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("Cannot read the torrent file %1: %2").arg(trimmed, file.errorString()));
    const QByteArray bytes = file.readAll();
    co_return co_await client().add(bytes, outputFolder);
}

// Polls until the torrent has files and its state is live or paused; files alone are not enough,
// as the engine may still be initializing. The first pass runs without a pause, and a timeout of
// zero fails before any request.
QCoro::Task<RqbitTorrent> waitForMetadata(int torrentId, std::chrono::milliseconds timeout) {
    const std::int64_t deadline = clock().monotonicMs() + timeout.count();
    bool sawFiles = false;
    bool first = true;
    while (first || clock().monotonicMs() < deadline) {
        if (!first)
            co_await pause(timing().pollPause);
        first = false;
        // Checked again because the pause may have used up the remaining time.
        if (clock().monotonicMs() >= deadline)
            break;
        try {
            RqbitTorrent details = co_await client().details(torrentId);
            if (!details.files.isEmpty())
                sawFiles = true;
            const RqbitStats stats = co_await client().stats(torrentId);
            // The error thrown here is not an RqbitApiException, so it passes the handler below
            // and ends the wait.
            if (stats.state == QLatin1String("error") || (stats.error && !stats.error->isEmpty()))
                throw TorrentStateError(stats.error && !stats.error->isEmpty() ? *stats.error
                                                                                : QStringLiteral("Torrent error"));
            const QString state = stats.state.trimmed().toLower();
            if (!details.files.isEmpty() && (state == QLatin1String("live") || state == QLatin1String("paused")))
                co_return details;
        } catch (const RqbitApiException &e) {
            // Other API errors are taken as passing and lead to another poll; a missing torrent
            // will not come back.
            if (e.statusCode() == 404)
                throw TorrentStateError(QStringLiteral("Torrent disappeared before metadata arrived."));
        }
    }
    // Having seen files tells a torrent stuck in initialization from one whose metadata never
    // came, and selects the message.
    if (sawFiles)
        throw TorrentTimeoutError(QStringLiteral("Torrent stayed initializing. Check the magnet, proxy, and network."),
                                  timeout);
    throw TorrentTimeoutError(QStringLiteral("Timed out waiting for torrent metadata. Check the magnet and network."),
                              timeout);
}

QCoro::Task<> updateOnlyFiles(int torrentId, QList<int> indices) {
    for (int attempt = 1;; ++attempt) {
        try {
            co_await client().updateOnlyFiles(torrentId, indices);
            co_return;
        } catch (const RqbitApiException &e) {
            // Only a 409 or 500 whose body mentions initializing is worth another try; everything
            // else, and the last allowed attempt, is rethrown to the caller.
            const bool initializing = (e.statusCode() == 500 || e.statusCode() == 409)
                && e.body().toLower().contains(QLatin1String("initializing"));
            if (!initializing || attempt >= timing().updateAttempts)
                throw;
        }
        // The pause stands outside the handler because co_await is not allowed in a catch block.
        co_await pause(timing().pollPause);
    }
}

// Failures are swallowed, so cleanup cannot replace the error that led to it. The caller does not
// learn whether the delete succeeded.
QCoro::Task<> safeDelete(int torrentId, bool deleteFiles) {
    try {
        co_await client().remove(torrentId, deleteFiles);
    } catch (...) {
    }
}

void stopTorrent(int torrentId, bool deleteFiles) {
    // The cached health goes at once, while the deletion runs on without the caller waiting.
    if (state().health.torrentId() == torrentId)
        state().health.clear();
    detach(safeDelete(torrentId, deleteFiles), QStringLiteral("torrent stop"));
}

void clearStreamHealth(std::optional<int> torrentId) { state().health.clear(torrentId); }

// Gives nothing when the proxy does not cover torrents, and also when rqbitSocksProxyUrl() finds
// no usable SOCKS5 proxy in the settings.
std::optional<QString> socksUrl(const ProxySettings &settings) {
    if (!settings.isActiveFor(ProxyTrafficScope::torrents))
        return std::nullopt;
    return rqbitSocksProxyUrl(settings.host, settings.port, QString(kProxyTypeNames.name(settings.type)),
                              settings.username, settings.password);
}

void applyProxySettings(const ProxySettings &settings) {
    // Stored for the next initTorrent() and also passed to an engine that is already running; an
    // empty value there clears the proxy.
    state().socksProxyUrl = socksUrl(settings);
    if (RqbitEngine *engine = RqbitEngine::current())
        engine->setSocksProxy(state().socksProxyUrl);
}

std::optional<TorrentStreamHealth> activeStreamHealth(std::optional<int> torrentId) {
    if (!torrentId) {
        state().health.clear();
        return std::nullopt;
    }
    // The caller does not wait for this refresh; it gets what the cache holds now, so polling
    // repeatedly is what brings newer figures.
    detach(refreshHealth(*torrentId), QStringLiteral("torrent health"));
    return state().health.snapshot(torrentId);
}

QCoro::Task<> waitUntilStreamResponds(QString url) {
    const std::int64_t deadline = clock().monotonicMs() + timing().streamWait.count();
    auto http = createPlatformHttpClient();
    int lastStatus = 0;
    QString lastFailure;
    while (clock().monotonicMs() < deadline) {
        try {
            HttpRequest probe;
            probe.method = "HEAD";
            probe.url = QUrl(url);
            probe.headers.set("range", "bytes=0-1");
            probe.options.priority = WorkPriority::interactive;
            probe.options.timeout = timing().streamProbeTimeout;
            const HttpResult result = co_await http->fetch(std::move(probe));
            // Any status below 500 counts as an answer, so 206 ends the wait while 503 leads to
            // another probe. Exceptions from the request are retried in the same way.
            if (result.status < 500) {
                http->close();
                co_return;
            }
            lastStatus = result.status;
        } catch (const std::exception &e) {
            lastFailure = QString::fromUtf8(e.what());
        }
        co_await pause(timing().pollPause);
    }
    http->close();
    // A URL that never answered would only fail later in the player.
    QString detail = lastStatus ? QStringLiteral(" (HTTP %1)").arg(lastStatus) : QString();
    // The last server status, if there was one, goes into the message, for example " (HTTP 503)".
    throw TorrentTimeoutError(
        QStringLiteral("Torrent stream did not become readable in time%1. Check the torrent's peers and network.")
            .arg(detail),
        timing().streamWait);
}

std::optional<int> pickFile(const QList<RqbitFile> &files, std::optional<int> episode,
                            const std::optional<QString> &preferredName, std::optional<int> season) {
    return pickTorrentFileIndex(episode, candidatesOf(files), preferredName, season);
}

// The list must not be empty, since the first entry is read without a check. Without recognisable
// videos all files compete, and on equal length the earlier one stays.
int largestVideoIndex(const QList<RqbitFile> &files) {
    QList<RqbitFile> pool;
    for (const auto &f : files)
        if (looksLikeVideoFile(f.name) || looksLikeVideoFile(f.path))
            pool.append(f);
    if (pool.isEmpty())
        pool = files;
    const RqbitFile *best = &pool.front();
    for (const auto &f : pool)
        if (f.length > best->length)
            best = &f;
    return best->index;
}

QCoro::Task<TorrentPlayback> resolveToStream(QString source, std::optional<int> episode,
                                             std::optional<QString> torrentFile, std::optional<int> season,
                                             std::function<bool(int)> usedElsewhere) {
    // Figures of the previous stream must not show up for the new one.
    state().health.clear();
    // Outside the try block: if adding fails there is no torrent id to clean up.
    const RqbitTorrent added = co_await addSource(source);
    const int torrentId = added.id;
    std::exception_ptr failure;
    try {
        const RqbitTorrent torrent = co_await waitForMetadata(torrentId, timing().streamMetadataTimeout);
        if (torrent.files.isEmpty())
            throw TorrentStateError(QStringLiteral("Torrent has no files yet."));
        // The fallback is evaluated even when pickFile() finds a file, so the check for an empty
        // list above has to stay in front.
        const int index = pickFile(torrent.files, episode, torrentFile, season).value_or(largestVideoIndex(torrent.files));
        const QList<int> only{index};
        co_await updateOnlyFiles(torrentId, only);
        const QString url = client().streamUrl(torrentId, index);
        if (url.isEmpty())
            throw TorrentStateError(QStringLiteral("Torrent stream URL was empty."));
        // The URL is handed out only after the engine has answered on it, so the player does not
        // open a stream that is not ready.
        co_await waitUntilStreamResponds(url);
        TorrentPlayback playback;
        playback.torrentId = torrentId;
        playback.fileIndex = index;
        playback.streamUrl = url;
        playback.title = torrent.name.isEmpty() ? QStringLiteral("Torrent") : torrent.name;
        playback.fileName = QStringLiteral("video");
        for (const auto &f : torrent.files)
            if (f.index == index)
                playback.fileName = f.name;
        co_return playback;
    } catch (...) {
        failure = std::current_exception();
    }
    // The data is deleted along with the torrent unless the callback claims this id; without a
    // callback nothing claims it.
    const bool keepData = usedElsewhere && usedElsewhere(torrentId);
    co_await safeDelete(torrentId, !keepData);
    // Rethrown only after the cleanup has been awaited, so the caller sees the original error once
    // the delete attempt is over.
    std::rethrow_exception(failure);
}

std::optional<QString> socksProxyUrl() { return state().socksProxyUrl; }

QStringList extraTrackers() { return state().extraTrackers; }

void setExtraTrackers(QStringList trackers) { state().extraTrackers = std::move(trackers); }

// Replaces the proxy, trackers and health together; the engine and timing() are not touched.
void resetForTesting() { state() = SharedState{}; }

} // namespace torrent_io
} // namespace kivo
