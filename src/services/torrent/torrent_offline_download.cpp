/*
 * Downloads one file of a torrent into a folder under the job's name.
 * TorrentStreamService::downloadOffline() adds the torrent and awaits waitForOfflineDownload(),
 * which picks the file, polls the engine and the disk through waitUntilFileDone(), has the engine
 * forget the torrent and puts the file in place. Cancellation is cooperative:
 * cancelOfflineDownload() marks the job id, and the running wait notices the mark at its next
 * check. Since the service can be closed during a wait, the coroutine holds a shared alive flag
 * and reads it before touching members again.
 */
#include "services/torrent/torrent_offline_download.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "services/background/completion.h"
#include "services/torrent/torrent_errors.h"
#include "services/torrent/torrent_stream_io.h"
#include "services/torrent/torrent_stream_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

namespace kivo {

namespace torrent_io {

namespace {

// A clock set in timing() replaces the system clock, so the pauses and the deadline here follow
// the same clock as the stream code.
Clock &offlineClock() {
    return timing().clock ? *timing().clock : Clock::system();
}

QCoro::Task<> offlinePause(std::chrono::milliseconds duration) {
    // The callback shares ownership of the completion, so it stays valid until the clock has
    // fired.
    auto done = std::make_shared<Completion>();
    offlineClock().callAfter(duration.count(), nullptr, [done] { done->complete(); });
    co_await done->wait();
}

QString normalizedPath(const QString &path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Expects `path` to be normalized already; only the folder is normalized here. The added slash
// keeps "/data/jobs2" from counting as inside "/data/jobs", and an empty folder contains nothing.
bool inside(const QString &path, const QString &folder) {
    const QString f = normalizedPath(folder);
    return !f.isEmpty() && (path == f || path.startsWith(f.endsWith(u'/') ? f : f + u'/'));
}

// A regular, non-empty file that is not a link.
bool usableFile(const QFileInfo &info) {
    // isFile() also holds for a link that points to a file, so links need a test of their own.
    return info.isFile() && !info.isSymLink() && info.size() > 0;
}

// Moves the file when it can be renamed (same volume), else copies it.
void placeFile(const QString &from, const QString &to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()),
                            std::filesystem::path(to.toStdWString()), error);
    if (!error)
        return;
    // QFile::copy() refuses to overwrite, so an existing target has to go first. After a copy the
    // source file stays where it was.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw TorrentStateError(QStringLiteral("Could not copy the downloaded torrent file to %1.").arg(to));
}

} // namespace

OfflineTiming &offlineTiming() {
    static OfflineTiming t;
    return t;
}

// Splits on both kinds of slash, whatever the platform. "a/../b" is refused even though it would
// end up inside, while "a..b" is an ordinary name.
bool leavesFolder(const QString &torrentPath) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString &part : torrentPath.split(separators))
        if (part.trimmed() == QLatin1String(".."))
            return true;
    return false;
}

QCoro::Task<int> startOfflineDownload(QString source, QString saveDir) {
    QDir().mkpath(saveDir);
    // The absolute path keeps the output folder independent of the working directory.
    auto adding = addSource(source, QDir(saveDir).absolutePath());
    const RqbitTorrent torrent = co_await adding;
    co_return torrent.id;
}

// Tries the direct joins of folder and name first and walks the folders only if none of them holds
// a usable file. Gives nothing, rather than throwing, when the file is not there, so
// waitUntilFileDone() can call it repeatedly.
std::optional<QString> locateDownloadedFile(const RqbitFile &file, const QString &saveDir,
                                            const QString &outputFolder) {
    if (leavesFolder(file.path) || leavesFolder(file.name))
        return std::nullopt;
    const QString lastOfPath = file.path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    const QStringList wanted{file.name, lastOfPath};
    const QString slashed = QString(file.path).replace(u'\\', u'/');
    const QList<std::pair<QString, QString>> candidates{
        {outputFolder, file.path}, {saveDir, file.path},    {outputFolder, file.name},
        {saveDir, file.name},      {outputFolder, slashed}, {saveDir, slashed},
    };
    for (const auto &[folder, relative] : candidates) {
        if (folder.isEmpty() || relative.isEmpty())
            continue;
        const QString path = normalizedPath(QDir(folder).filePath(relative));
        // QDir::filePath() returns an absolute argument unchanged, so a torrent path such as
        // "/x/y" would ignore the folder; this check drops it.
        if (!inside(path, folder))
            continue;
        if (usableFile(QFileInfo(path)))
            return path;
    }
    QStringList searched;
    for (const QString &folder : {outputFolder, saveDir}) {
        const QString root = normalizedPath(folder);
        // Both folders are often one and the same, for instance when the output folder falls back
        // to the save folder; a root already walked is not walked again.
        if (root.isEmpty() || searched.contains(root) || !QFileInfo(root).isDir())
            continue;
        searched << root;
        // Without the FollowSymlinks flag the walk does not descend into linked folders, which
        // keeps its results below the root.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (wanted.contains(info.fileName()) && usableFile(info))
                return normalizedPath(info.filePath());
        }
    }
    return std::nullopt;
}

// Each pass reads the engine's figures and, once they claim completion, looks for the file on
// disk. The engine's word alone is not enough: the result is true only when `locate` finds a file
// of sufficient size.
QCoro::Task<bool> waitUntilFileDone(int torrentId, qint64 fileLength, int fileIndex,
                                    std::function<bool()> cancelled, std::function<void(double)> onProgress,
                                    std::function<std::optional<QString>()> locate) {
    // A copy, so changes to the shared timing do not affect a wait that is already running.
    const OfflineTiming t = offlineTiming();
    const std::int64_t deadline = offlineClock().monotonicMs() + t.fileDeadline.count();
    // The file on disk may be up to 2 percent short: for 1000 bytes, 980 are enough.
    const qint64 threshold = qint64(std::floor(double(fileLength) * 0.98));
    for (bool first = true;; first = false) {
        if (!first) {
            auto waiting = offlinePause(t.passPause);
            co_await waiting;
        }
        if (offlineClock().monotonicMs() >= deadline || cancelled())
            co_return false;
        bool check = false;
        try {
            auto reading = client().stats(torrentId);
            const RqbitStats stats = co_await reading;
            if (stats.state == QLatin1String("error") || (stats.error && !stats.error->isEmpty()))
                co_return false;
            double progress = stats.progress();
            // The file's own bytes are preferred to the torrent's overall progress, but only when
            // the engine reports this index and the length is known, which also avoids a division
            // by zero.
            if (fileIndex >= 0 && fileIndex < stats.fileProgress.size() && fileLength > 0)
                progress = std::clamp(double(stats.fileProgress[fileIndex]) / double(fileLength), 0.0, 1.0);
            if (onProgress)
                onProgress(progress);
            check = stats.finished || progress >= 0.999 ||
                    (stats.totalBytes >= 1 && stats.progressBytes >= stats.totalBytes);
        } catch (...) {
            // A refused or failed read ends only this pass.
            continue;
        }
        if (!check)
            continue;
        // With the default timing this makes ten looks with nine pauses of 400 ms, about 3.6
        // seconds, before control returns to polling the engine.
        for (int attempt = 0; attempt < t.diskTries; ++attempt) {
            if (attempt > 0) {
                auto waiting = offlinePause(t.diskPause);
                co_await waiting;
            }
            if (cancelled())
                co_return false;
            const std::optional<QString> found = locate();
            if (!found)
                continue;
            const QFileInfo info(*found);
            // An unknown length, zero or less, accepts whatever file `locate` found.
            if (fileLength < 1 || info.size() >= threshold) {
                if (onProgress)
                    onProgress(1.0);
                co_return true;
            }
        }
    }
}

QCoro::Task<QString> waitForOfflineDownload(std::optional<int> episode, std::function<bool()> cancelled,
                                            QString jobId, std::function<void(double)> onProgress,
                                            std::optional<QString> torrentFile, QString saveDir,
                                            std::optional<int> season, int torrentId) {
    auto waiting = waitForMetadata(torrentId, offlineTiming().metadataTimeout);
    const RqbitTorrent torrent = co_await waiting;
    if (cancelled())
        throw TorrentStateError(QStringLiteral("Download cancelled"));
    // Has to come before the choice below: value_or() evaluates its argument even when pickFile()
    // succeeds, and largestVideoIndex() reads the first entry.
    if (torrent.files.isEmpty())
        throw TorrentStateError(QStringLiteral("Torrent has no files."));
    const int index =
        pickFile(torrent.files, episode, torrentFile, season).value_or(largestVideoIndex(torrent.files));
    const QList<int> only{index};
    // The selection is made before the wait so that the engine fetches this file alone.
    auto selecting = updateOnlyFiles(torrentId, only);
    co_await selecting;
    const RqbitFile *selected = nullptr;
    // The engine's index is matched against each entry's own index field, not used as a position
    // in the list.
    for (const RqbitFile &f : torrent.files)
        if (f.index == index)
            selected = &f;
    if (!selected)
        throw TorrentStateError(QStringLiteral("Could not resolve selected torrent file."));
    const RqbitFile file = *selected;
    // The engine's path is joined to our folders: a parent step would leave them.
    if (leavesFolder(file.path) || leavesFolder(file.name))
        throw TorrentStateError(
            QStringLiteral("Torrent file path leaves the download folder: %1").arg(file.path));
    const QString outputFolder =
        torrent.outputFolder.isEmpty() ? QDir(saveDir).absolutePath() : torrent.outputFolder;
    // Captures copies, so the callback does not depend on the lifetime of the caller's variables.
    const auto locate = [file, saveDir, outputFolder] {
        return locateDownloadedFile(file, saveDir, outputFolder);
    };

    auto done = waitUntilFileDone(torrentId, file.length, index, cancelled, onProgress, locate);
    const bool finished = co_await done;
    // Asked before `finished`, because a cancellation also makes waitUntilFileDone() return false
    // and should not be reported as a timeout.
    if (cancelled())
        throw TorrentStateError(QStringLiteral("Download cancelled"));
    if (!finished)
        throw TorrentTimeoutError(
            QStringLiteral("Timed out waiting for torrent to finish."),
            std::chrono::duration_cast<std::chrono::milliseconds>(offlineTiming().fileDeadline));
    // The wait returns only a bool, so the path is looked up again; the file can have gone in the
    // meantime.
    const std::optional<QString> located = locate();
    if (!located)
        throw TorrentStateError(QStringLiteral("Downloaded torrent file is missing under %1 (wanted %2).")
                                    .arg(outputFolder, file.path));

    // The extension comes from the file on disk, then from the engine's name, then defaults to
    // ".mkv". With job id "job7" and "Show.S01E02.mp4" the target is "job7.mp4" in the save
    // folder.
    QString ext = QFileInfo(*located).suffix();
    if (ext.isEmpty())
        ext = QFileInfo(file.name).suffix();
    ext = ext.isEmpty() ? QStringLiteral(".mkv") : u'.' + ext;
    const QString target = normalizedPath(QDir(saveDir).filePath(jobId + ext));
    // Forgotten first, so the engine no longer holds the file it wrote.
    auto forgetting = safeDelete(torrentId, false);
    co_await forgetting;
    // A file already at its target is left alone; placeFile() expects two different paths, as its
    // fallback removes the target before copying.
    if (normalizedPath(*located) != target)
        placeFile(*located, target);
    co_return target;
}

void cancelOfflineDownload(int torrentId) {
    detach(safeDelete(torrentId, true), QStringLiteral("torrent cancel"));
}

} // namespace torrent_io

// A job counts as cancelled through either channel: the service's own mark or the caller's
// callback, which may be empty.
bool TorrentStreamService::cancelled(const QString &jobId, const std::function<bool()> &isCancelled) const {
    return m_cancelledOfflineIds.contains(jobId) || (isCancelled && isCancelled());
}

QCoro::Task<QString> TorrentStreamService::downloadOffline(std::optional<int> episode,
                                                           std::function<bool()> isCancelled, QString jobId,
                                                           QString magnetOrPath,
                                                           std::function<void(double)> onProgress,
                                                           std::optional<QString> torrentFile,
                                                           QString saveDir, std::optional<int> season) {
    // Holding the flag by shared pointer lets the coroutine learn after a wait that the service is
    // gone, without reading a member.
    auto alive = m_alive;
    auto init = ensureInitialized();
    co_await init;
    if (!*alive)
        throw UserFacingError(QStringLiteral("The torrent service was closed."));
    applyProxySettings(m_proxySettings);
    auto starting = torrent_io::startOfflineDownload(magnetOrPath, saveDir);
    const int torrentId = co_await starting;
    if (!*alive) {
        // The torrent was added while the service was closing, so no job entry exists for it; it
        // is stopped here and its data kept.
        torrent_io::stopTorrent(torrentId, false);
        throw UserFacingError(QStringLiteral("The torrent service was closed."));
    }
    m_offlineTorrentIds.insert(jobId, torrentId);
    // The alive flag is tested first, so cancelled() is not called through `this` once the service
    // has closed.
    const auto test = [this, alive, jobId, isCancelled] { return !*alive || cancelled(jobId, isCancelled); };
    std::exception_ptr failure;
    QString path;
    try {
        auto waiting = torrent_io::waitForOfflineDownload(episode, test, jobId, std::move(onProgress),
                                                          torrentFile, saveDir, season, torrentId);
        path = co_await waiting;
    } catch (...) {
        // The exception is stored because C++ does not allow co_await inside a catch handler, and
        // the cleanup below has to wait.
        failure = std::current_exception();
    }
    // From here on the members may be gone, so the outcome is passed on without any bookkeeping.
    if (!*alive) {
        if (failure)
            std::rethrow_exception(failure);
        co_return path;
    }
    // A cancelled job's torrent is being deleted with its files already.
    const bool deletedByCancel = m_cancelledOfflineIds.contains(jobId);
    // The mark was read above because it is erased here; if it stayed, a later download under the
    // same job id would count as cancelled at once.
    m_offlineTorrentIds.remove(jobId);
    m_cancelledOfflineIds.remove(jobId);
    if (failure) {
        // The engine forgets a failed job's torrent; its data stays for a retry.
        if (!deletedByCancel) {
            auto forgetting = torrent_io::safeDelete(torrentId, false);
            co_await forgetting;
        }
        std::rethrow_exception(failure);
    }
    co_return path;
}

QCoro::Task<> TorrentStreamService::cancelOfflineDownload(QString jobId) {
    // The mark makes cancelled() true for the job, which ends its running wait at the next check.
    m_cancelledOfflineIds.insert(jobId);
    const auto it = m_offlineTorrentIds.find(jobId);
    if (it == m_offlineTorrentIds.end())
        co_return;
    const int torrentId = *it;
    // Removing the entry keeps a second cancel from deleting the same torrent again.
    m_offlineTorrentIds.erase(it);
    if (m_initialized)
        torrent_io::cancelOfflineDownload(torrentId);
}

} // namespace kivo
