// The three ways a task downloads: an HTTP file with resume, an HLS playlist
// through the HLS downloader, a torrent through the torrent bridge.
#include "services/download/download_manager.h"

#include "core/errors.h"
#include "services/network/http_client.h"
#include "services/network/network_error.h"
#include "services/network/transient_network_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace kivo {

namespace {

// Builds the GET for both tries in downloadHttp. A positive offset asks for everything from that
// byte on, so 1000 bytes on disk give "bytes=1000-"; offset 0 sends no Range and expects the whole
// file.
HttpRequest downloadRequest(const QString &url, const StringMap &itemHeaders, qint64 offset, std::stop_token stop) {
    HttpRequest request = HttpRequest::get(QUrl(url));
    request.options.priority = WorkPriority::background;
    request.options.cancel = std::move(stop);
    request.headers.set("User-Agent", "KIVO");
    for (const auto &[name, value] : itemHeaders)
        request.headers.set(name.toUtf8(), value.toUtf8());
    if (offset > 0)
        request.headers.set("Range", "bytes=" + QByteArray::number(offset) + '-');
    return request;
}

// The first byte a "Content-Range: bytes <first>-<last>/<total>" answer holds.
std::optional<qint64> contentRangeStart(const HttpHeaders &headers) {
    // None results when the header is absent, has another form or its number overflows qint64;
    // downloadHttp takes none as a mismatch.
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(headers.valueOr("Content-Range")));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 first = m.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(first) : std::nullopt;
}

// Reads out an answer that will not be used, with 64 KiB as the limit. Errors end here, so a
// failing body does not keep downloadHttp from sending its second request.
QCoro::Task<> drain(HttpResponse &response) {
    try {
        QCoro::Task<QByteArray> rest = response.readAll(64 * 1024);
        co_await rest;
    } catch (const std::exception &) {
        // The answer is dropped either way.
    }
}

} // namespace

// The hook may supply another address than the task's own; when it is unset or gives an empty
// string, remoteUrl is used.
QString DownloadManager::transferUrl(const DownloadTask &task) const {
    const QString url = transferUrlFor ? transferUrlFor(task) : task.remoteUrl;
    return url.isEmpty() ? task.remoteUrl : url;
}

// The manager can be destroyed during each co_await, hence the QPointer: after every suspension
// self is tested first, and only then is a member such as isStopped called. The id is taken by
// value and the task is copied into start, since a pointer into the task list cannot be relied on
// across a suspension. The task must exist on entry.
QCoro::Task<> DownloadManager::downloadHttp(QString id) {
    QPointer<DownloadManager> self(this);
    const DownloadTask start = *findTask(id);
    const std::shared_ptr<HttpClient> http = client();
    const std::stop_token stop = m_runningStop.get_token();
    QCoro::Task<QString> folderTask = downloadsFolder();
    const QString dir = co_await folderTask;
    if (!self || isStopped(id, stop))
        co_return;
    // The name comes from id and remoteUrl, not from the transfer address, so a retry finds the
    // partial file even when the hook gives another address.
    const QString path = dir + QLatin1Char('/') + id + guessExtension(start.remoteUrl);
    const QString url = transferUrl(start);
    qint64 offset = std::max<qint64>(0, QFileInfo(path).exists() ? QFileInfo(path).size() : 0);

    QCoro::Task<HttpResponse> first = http->send(downloadRequest(url, start.item.httpHeaders, offset, stop));
    HttpResponse response = co_await first;
    if (!self || isStopped(id, stop)) {
        response.body->cancel();
        co_return;
    }
    // A resume the server cannot serve from the file's end starts the file anew:
    // 416, or a 206 whose range begins elsewhere.
    const bool rangeMismatch =
        offset > 0 && response.status == 206 && contentRangeStart(response.headers) != std::optional<qint64>(offset);
    // A 206 without a readable Content-Range counts as a mismatch too. With 1000 bytes on disk, an
    // answer starting at byte 900 would repeat 100 bytes if it were appended.
    if (offset > 0 && (response.status == 416 || rangeMismatch)) {
        co_await drain(response);
        if (!self || isStopped(id, stop))
            co_return;
        // Removed before the second request, so that a stop or failure from here on leaves no old
        // bytes for the next try to resume from.
        QFile::remove(path);
        offset = 0;
        QCoro::Task<HttpResponse> again = http->send(downloadRequest(url, start.item.httpHeaders, 0, stop));
        response = co_await again;
        if (!self || isStopped(id, stop)) {
            response.body->cancel();
            co_return;
        }
    }
    // Checked before the file is opened, because opening without append truncates it.
    if (response.status >= 400)
        throw UserFacingError(QStringLiteral("Download failed (%1)").arg(response.status));

    // A server that ignores the Range answers 200 with the whole file; append is then false and
    // the open below truncates what was there.
    const bool append = response.status == 206 && offset > 0;
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw UserFacingError(QStringLiteral("The download could not be written: %1").arg(file.errorString()));
    // contentLength covers this answer alone and is negative when unknown. Resuming at 1000 with
    // 4000 announced gives a total of 5000; with no length the estimate for the item is used.
    const qint64 announced = response.contentLength;
    const qint64 total = announced >= 0 ? announced + (append ? offset : 0) : estimatedCatchupBytes(start.item);
    // received counts the whole file and drives text and progress; bodyBytes counts this answer
    // alone, so that it can be compared with announced.
    qint64 received = append ? offset : 0;
    qint64 bodyBytes = 0;
    while (true) {
        QCoro::Task<std::optional<QByteArray>> piece = response.body->next();
        const std::optional<QByteArray> chunk = co_await piece;
        if (!self)
            co_return;
        // A stop keeps the bytes written so far, and a later run takes its offset from them.
        if (isStopped(id, stop)) {
            response.body->cancel();
            co_return;
        }
        if (!chunk)
            break;
        if (file.write(*chunk) != chunk->size())
            throw UserFacingError(QStringLiteral("The download could not be written: %1").arg(file.errorString()));
        received += chunk->size();
        bodyBytes += chunk->size();
        setStatusText(id, formatBytes(received), false);
        // Held at 0.99 because 1 is set only once the file has been flushed and checked; without a
        // usable total the value stays at 0.05.
        setProgress(id, total > 0 ? std::clamp(double(received) / double(total), 0.0, 0.99) : 0.05);
    }
    // QFile buffers writes, so a full disk may show only here.
    if (!file.flush())
        throw UserFacingError(QStringLiteral("The download could not be written: %1").arg(file.errorString()));
    file.close();
    // A body cut short is a lost connection: the retry resumes from the file's end.
    if (announced >= 0 && bodyBytes < announced)
        throw NetworkError(NetworkErrorKind::connectionClosed,
                           QStringLiteral("Download ended after %1 of %2 bytes").arg(bodyBytes).arg(announced));
    if (received < 1)
        throw UserFacingError(QStringLiteral("Download produced an empty file"));
    // Looked up anew, since start is only a copy. Nothing suspends between the last isStopped
    // check and this line.
    DownloadTask *task = findTask(id);
    task->localPath = path;
    task->statusText = formatBytes(received);
    task->status = DownloadStatus::completed;
    setProgress(id, 1);
    emit changed();
}

QCoro::Task<> DownloadManager::downloadHls(QString id) {
    QPointer<DownloadManager> self(this);
    const std::stop_token stop = m_runningStop.get_token();
    const DownloadTask start = *findTask(id);
    QCoro::Task<QString> folderTask = downloadsFolder();
    const QString dir = co_await folderTask;
    if (!self || isStopped(id, stop))
        co_return;
    const QString folder = dir + QStringLiteral("/hls-") + id;
    // Made on first use and kept for later tasks.
    if (!m_hlsDownloader && makeHlsDownloader)
        m_hlsDownloader = makeHlsDownloader(client());
    if (!m_hlsDownloader)
        throw UserFacingError(QStringLiteral("HLS download is not available"));
    const HlsDownloadRoutine routine = m_hlsDownloader;
    HlsDownloadJob job;
    job.url = transferUrl(start);
    job.folder = folder;
    job.headers = start.item.httpHeaders;
    // A destroyed manager counts as cancelled.
    job.isCancelled = [self, id, stop] { return !self || self->isStopped(id, stop); };
    job.onStatus = [self, id](const QString &text) {
        if (self)
            self->setStatusText(id, text, true);
    };
    job.onProgress = [self, id](double p) {
        if (self)
            self->setProgress(id, p);
    };
    QString playlist;
    // After a stop, whatever the routine throws is swallowed, and the fetched segments stay.
    try {
        QCoro::Task<QString> run = routine(std::move(job));
        playlist = co_await run;
    } catch (const std::exception &e) {
        if (!self || isStopped(id, stop))
            co_return;
        // A lasting failure leaves nothing; a transient one keeps the
        // fetched segments for the retry.
        if (!isTransientNetworkError(e))
            QDir(folder).removeRecursively();
        throw;
    }
    if (!self || isStopped(id, stop))
        co_return;
    DownloadTask *task = findTask(id);
    task->localPath = playlist;
    task->statusText.reset();
    task->status = DownloadStatus::completed;
    setProgress(id, 1);
    emit changed();
}

QCoro::Task<> DownloadManager::downloadTorrent(QString id) {
    QPointer<DownloadManager> self(this);
    const std::stop_token stop = m_runningStop.get_token();
    const DownloadTask start = *findTask(id);
    if (!torrentOfflineDownloader)
        throw UserFacingError(
            QStringLiteral("Torrent offline download is not available (restart the app to finish wiring)"));
    const auto bridge = torrentOfflineDownloader;
    QCoro::Task<QString> folderTask = downloadsFolder();
    const QString dir = co_await folderTask;
    if (!self || isStopped(id, stop))
        co_return;
    TorrentOfflineJob job;
    job.jobId = id;
    // The torrent gets remoteUrl itself; the transferUrlFor hook is not asked here.
    job.magnetOrPath = start.remoteUrl;
    job.saveDir = dir + QStringLiteral("/torrent-") + id;
    job.item = start.item;
    job.onProgress = [self, id](double p) {
        if (self)
            self->setProgress(id, p);
    };
    job.onFileSelected = [self, id](const QString &name, qint64 bytes) {
        if (self)
            self->setStatusText(
                id, QStringLiteral("%1 · %2 (selected file, not full pack)").arg(name, formatBytes(bytes)), true);
    };
    job.isCancelled = [self, id, stop] { return !self || self->isStopped(id, stop); };
    QCoro::Task<QString> run = bridge(std::move(job));
    // An exception from the bridge passes straight to the caller; unlike the HLS path, nothing is
    // removed here.
    const QString file = co_await run;
    if (!self || isStopped(id, stop))
        co_return;
    DownloadTask *task = findTask(id);
    task->localPath = file;
    task->status = DownloadStatus::completed;
    setProgress(id, 1);
    emit changed();
}

} // namespace kivo
