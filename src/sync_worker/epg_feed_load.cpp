#include "sync_worker/epg_feed_ingest.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/local_source_path.h"
#include "services/network/http_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcoroasyncgenerator.h>

namespace kivo {

namespace {

const QString kEpgFeedLoadTag = QStringLiteral("epg");
constexpr qint64 kFilePiece = 1 << 20;

QCoro::AsyncGenerator<QByteArray> filePieces(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("Cannot read guide file: ") + file.errorString());
    while (true) {
        QByteArray piece = file.read(kFilePiece);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw UserFacingError(QStringLiteral("Cannot read guide file: ") + file.errorString());
            break;
        }
        co_yield piece;
    }
}

QCoro::AsyncGenerator<QByteArray> bodyPieces(HttpBody *body) {
    while (true) {
        QCoro::Task<std::optional<QByteArray>> reading = body->next();
        std::optional<QByteArray> piece = co_await reading;
        if (!piece)
            break;
        co_yield std::move(*piece);
    }
}

// Reads an unwanted body to its end so the connection is released.
QCoro::Task<> drain(std::shared_ptr<HttpClient> client, std::unique_ptr<HttpBody> body) {
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = body->next();
            if (!co_await reading)
                break;
        }
    } catch (...) {
    }
    client.reset();
}

bool isTimeout(const NetworkError &error) {
    return error.kind() == NetworkErrorKind::timeout;
}

QString secondsText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? QString::number(limit.count() / 1000)
                                     : QString::number(double(limit.count()) / 1000.0, 'f', 1);
}

// A timeout of a download started `started` ago: past the whole limit, or a
// stall or a missing head; the margin absorbs the millisecond rounding of the two clocks.
QString timeoutReason(const QElapsedTimer &started, std::chrono::milliseconds total) {
    if (started.elapsed() * 100 >= total.count() * 95)
        return QStringLiteral("Guide download took longer than %1 s").arg(secondsText(total));
    return QStringLiteral("Guide download timed out");
}

} // namespace

QCoro::Task<std::optional<LoadedEpgFeed>> EpgFeedIngest::loadBytes(QString url) {
    QCoro::Task<std::optional<FetchedFeedBody>> fetching = fetch(std::move(url));
    std::optional<FetchedFeedBody> feed = co_await fetching;
    if (!feed || feed->notModified)
        co_return std::nullopt;
    co_return LoadedEpgFeed{std::move(feed->bytes), std::move(feed->contentEncoding)};
}

QCoro::Task<std::optional<FetchedFeedBody>> EpgFeedIngest::fetch(QString url, EpgFeedValidators validators) {
    lastFailure.reset();
    const QString shown = LogRedactor::instance().redact(url);
    // Every feed that gives nothing is journalled with its reason.
    const auto none = [this, &shown](QString why) {
        lastFailure = LogRedactor::instance().redact(why);
        KivoLog::w(kEpgFeedLoadTag, QStringLiteral("feed gave nothing url=%1 (%2)").arg(shown, *lastFailure));
        return std::nullopt;
    };
    if (const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(url)) {
        if (!QFileInfo(*path).isFile())
            co_return none(QStringLiteral("Guide file not found"));
        QCoro::Task<QByteArray> collecting =
            collectBytesYielding(filePieces(*path), kMaxFeedBytes, QStringLiteral("Guide file is too large"));
        QByteArray bytes = co_await collecting;
        if (bytes.isEmpty())
            co_return none(QStringLiteral("Guide file is empty"));
        FetchedFeedBody feed;
        feed.bytes = std::move(bytes);
        co_return feed;
    }
    if (!LocalSourcePath::isRemoteUrl(url))
        co_return none(QStringLiteral("Not a guide address"));
    if (!client)
        co_return std::nullopt;

    std::shared_ptr<HttpClient> http = client;
    HttpRequest request = HttpRequest::get(
        QUrl(url.trimmed()), {{"Accept", "application/xml, text/xml, */*"}, {"Accept-Encoding", "gzip"}});
    if (validators.cached && validators.etag)
        request.headers.set("If-None-Match", validators.etag->toLatin1());
    if (validators.cached && validators.lastModified)
        request.headers.set("If-Modified-Since", validators.lastModified->toLatin1());
    request.options.headersTimeout = headersTimeout;
    request.options.idleTimeout = stallTimeout;
    request.options.timeout = totalTimeout;
    QElapsedTimer started;
    started.start();
    std::optional<HttpResponse> response;
    try {
        QCoro::Task<HttpResponse> sending = http->send(std::move(request));
        response.emplace(co_await sending);
    } catch (const NetworkError &error) {
        if (isTimeout(error))
            co_return none(timeoutReason(started, totalTimeout));
        co_return none(error.message());
    } catch (const std::exception &error) {
        co_return none(errorText(error));
    }
    if (response->status >= 400 || (response->status == 304 && validators.cached)) {
        if (response->body)
            detach(drain(http, std::move(response->body)), kEpgFeedLoadTag);
        if (response->status >= 400)
            co_return none(QStringLiteral("URL returned %1").arg(response->status));
        FetchedFeedBody unchanged;
        unchanged.notModified = true;
        co_return unchanged;
    }
    if (!response->body)
        co_return none(QStringLiteral("Guide URL returned an empty response"));
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> collecting = collectBytesYielding(
            bodyPieces(response->body.get()), kMaxFeedBytes, QStringLiteral("Guide is too large"));
        bytes = co_await collecting;
    } catch (const NetworkError &error) {
        if (!isTimeout(error)) {
            KivoLog::w(kEpgFeedLoadTag, QStringLiteral("download failed url=%1 (%2)")
                                            .arg(shown, LogRedactor::instance().redact(error.message())));
            throw;
        }
        co_return none(timeoutReason(started, totalTimeout));
    } catch (const UserFacingError &error) {
        response->body->cancel();
        co_return none(error.message());
    }
    if (bytes.isEmpty())
        co_return none(QStringLiteral("Guide URL returned an empty response"));
    const auto header = [&](const QByteArray &name) -> std::optional<QString> {
        if (const std::optional<QByteArray> value = response->headers.value(name))
            return QString::fromLatin1(*value);
        return std::nullopt;
    };
    FetchedFeedBody feed;
    feed.bytes = std::move(bytes);
    feed.contentEncoding = header("content-encoding");
    feed.etag = header("etag");
    feed.lastModified = header("last-modified");
    co_return feed;
}

} // namespace kivo
