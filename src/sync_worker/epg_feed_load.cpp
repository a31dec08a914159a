/*
 * Opens a guide feed from a local path or over HTTP and turns it into a stream of byte pieces,
 * which is either collected in memory or parsed and stored as it arrives. Both ways go through
 * open(), which settles between file, unchanged copy and download, and then pull from the same
 * piece generators. When streaming, rows gather under a staging address and reach the real feed in
 * the last step, so an earlier failure leaves the stored guide alone. Expected failures come back
 * as an empty optional, others are thrown. lastFailure is shared by the calls on one object and
 * reset by each open().
 */
#include "sync_worker/epg_feed_ingest.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/local_source_path.h"
#include "services/database/epg_program_db.h"
#include "services/network/http_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcoroasyncgenerator.h>

namespace kivo {

namespace {

const QString kEpgFeedLoadTag = QStringLiteral("epg");
// Bytes asked for per read, 1,048,576: a file of 2.5 MiB comes as two full pieces and one of half
// a MiB.
constexpr qint64 kFilePiece = 1 << 20;

// The body starts at the first pull, so a file that cannot be opened throws in whoever reads the
// pieces, not where the generator is made. The path is taken by value because it has to live in
// the coroutine frame.
QCoro::AsyncGenerator<QByteArray> filePieces(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("Cannot read guide file: ") + file.errorString());
    while (true) {
        QByteArray piece = file.read(kFilePiece);
        if (piece.isEmpty()) {
            // read() gives an empty array both at the end and on an error. Without this check a
            // failing disk would pass a cut file off as a complete guide.
            if (file.error() != QFileDevice::NoError)
                throw UserFacingError(QStringLiteral("Cannot read guide file: ") + file.errorString());
            break;
        }
        co_yield piece;
    }
}

// Borrows the body: its owner, the OpenedFeed in the calling coroutine, must outlive the
// generator.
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
    // Runs detached after the caller has settled its answer from the status, so a failure here has
    // nobody to go to and is dropped. Holding the client by value keeps it alive until the body is
    // read out, even if the ingest object is gone by then.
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
    // The line is drawn at 95 % of the limit: with 150,000 ms a timeout at 143,000 ms counts as
    // the whole download running out, while a stall noticed at 60,000 ms gets the general text.
    if (started.elapsed() * 100 >= total.count() * 95)
        return QStringLiteral("Guide download took longer than %1 s").arg(secondsText(total));
    return QStringLiteral("Guide download timed out");
}

// The pieces of `source`, counted into `total`; past `maxBytes` in all it
// throws UserFacingError(tooLarge), and a first piece that opens as a web
// page ends it with DecodeError.
QCoro::AsyncGenerator<QByteArray> checkedPieces(QCoro::AsyncGenerator<QByteArray> source, qint64 maxBytes,
                                                QString tooLarge, std::shared_ptr<qint64> total) {
    // The count lives behind a shared pointer so that fetchAndIngest() can still read it after
    // this generator has ended or thrown.
    auto it = co_await source.begin();
    while (it != source.end()) {
        QByteArray piece = std::move(*it);
        if (!piece.isEmpty()) {
            // The count grows before either check throws. A web page therefore leaves it above
            // zero, which is how fetchAndIngest() tells it from an empty answer. Empty leading
            // pieces do not use up the check of the first piece.
            const bool first = *total == 0;
            *total += piece.size();
            if (first && EpgFeedIngest::looksLikeHtml(piece))
                throw DecodeError(QStringLiteral("epg parse failed: the answer is a web page, not a guide"));
            // A feed of exactly maxBytes passes; one byte more throws, and the piece that crossed
            // the limit is not handed on.
            if (*total > maxBytes)
                throw UserFacingError(tooLarge);
            co_yield std::move(piece);
        }
        // The next piece is asked for once the consumer has come back for it, so a slow parser
        // also slows the reading.
        co_await ++it;
    }
}

} // namespace

// Takes one of three shapes: `path` alone, `response` with a body, or `notModified` with neither.
// Users test notModified and path before they touch response.
struct EpgFeedIngest::OpenedFeed {
    // A local file, or a download's answer with its body.
    std::optional<QString> path;
    // A copy of the client pointer, so replacing the ingest's public client does not release the
    // one in use. It stands before `response` because members are destroyed in reverse order: the
    // body goes first.
    std::shared_ptr<HttpClient> http;
    std::optional<HttpResponse> response;
    QElapsedTimer started;
    bool notModified = false;

    // Gives none for a local file, which has no response, so callers need not ask which kind of
    // feed they hold.
    std::optional<QString> header(const QByteArray &name) const {
        if (response)
            if (const std::optional<QByteArray> value = response->headers.value(name))
                return QString::fromLatin1(*value);
        return std::nullopt;
    }
};

// Returns nullopt so that a caller can journal the reason and end in one statement, `co_return
// none(...)`. The reason is redacted before it is kept, since lastFailure is readable from
// outside.
std::nullopt_t EpgFeedIngest::none(const QString &url, QString why) {
    // Every feed that gives nothing is journalled with its reason.
    lastFailure = LogRedactor::instance().redact(why);
    KivoLog::w(kEpgFeedLoadTag, QStringLiteral("feed gave nothing url=%1 (%2)")
                                    .arg(LogRedactor::instance().redact(url), *lastFailure));
    return std::nullopt;
}

QCoro::Task<std::optional<LoadedEpgFeed>> EpgFeedIngest::loadBytes(QString url) {
    QCoro::Task<std::optional<FetchedFeedBody>> fetching = fetch(std::move(url));
    std::optional<FetchedFeedBody> feed = co_await fetching;
    if (!feed || feed->notModified)
        co_return std::nullopt;
    co_return LoadedEpgFeed{std::move(feed->bytes), std::move(feed->contentEncoding)};
}

QCoro::Task<std::optional<EpgFeedIngest::OpenedFeed>> EpgFeedIngest::open(QString url,
                                                                           EpgFeedValidators validators) {
    lastFailure.reset();
    OpenedFeed opened;
    if (const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(url)) {
        if (!QFileInfo(*path).isFile())
            co_return none(url, QStringLiteral("Guide file not found"));
        opened.path = *path;
        co_return opened;
    }
    if (!LocalSourcePath::isRemoteUrl(url))
        co_return none(url, QStringLiteral("Not a guide address"));
    if (!client)
        co_return std::nullopt;

    opened.http = client;
    HttpRequest request = HttpRequest::get(
        QUrl(url.trimmed()), {{"Accept", "application/xml, text/xml, */*"}, {"Accept-Encoding", "gzip"}});
    // Validators go out with a held copy and not otherwise: a 304 without one would leave the
    // caller with no guide at all.
    if (validators.cached && validators.etag)
        request.headers.set("If-None-Match", validators.etag->toLatin1());
    if (validators.cached && validators.lastModified)
        request.headers.set("If-Modified-Since", validators.lastModified->toLatin1());
    request.options.headersTimeout = headersTimeout;
    request.options.idleTimeout = stallTimeout;
    request.options.timeout = totalTimeout;
    opened.started.start();
    try {
        QCoro::Task<HttpResponse> sending = opened.http->send(std::move(request));
        opened.response.emplace(co_await sending);
    } catch (const NetworkError &error) {
        if (isTimeout(error))
            co_return none(url, timeoutReason(opened.started, totalTimeout));
        co_return none(url, error.message());
    } catch (const std::exception &error) {
        co_return none(url, errorText(error));
    }
    HttpResponse &response = *opened.response;
    // A 404 gives none with "URL returned 404", and a 304 for a held copy gives notModified. A 304
    // nobody asked for falls through and is treated like an ordinary answer.
    if (response.status >= 400 || (response.status == 304 && validators.cached)) {
        if (response.body)
            detach(drain(opened.http, std::move(response.body)), kEpgFeedLoadTag);
        if (response.status >= 400)
            co_return none(url, QStringLiteral("URL returned %1").arg(response.status));
        opened.notModified = true;
        // `response` refers into this optional, so it must not be used after the reset.
        opened.response.reset();
        co_return opened;
    }
    if (!response.body)
        co_return none(url, QStringLiteral("Guide URL returned an empty response"));
    co_return opened;
}

QCoro::Task<std::optional<FetchedFeedBody>> EpgFeedIngest::fetch(QString url, EpgFeedValidators validators) {
    QCoro::Task<std::optional<OpenedFeed>> opening = open(url, validators);
    std::optional<OpenedFeed> opened = co_await opening;
    if (!opened)
        co_return std::nullopt;
    FetchedFeedBody feed;
    if (opened->notModified) {
        feed.notModified = true;
        co_return feed;
    }
    if (opened->path) {
        // No handler surrounds this branch: a read error or an oversized local file is thrown to
        // the caller, whereas the download below turns its size failure into none.
        QCoro::Task<QByteArray> collecting =
            collectBytesYielding(filePieces(*opened->path), maxFeedBytes, QStringLiteral("Guide file is too large"));
        feed.bytes = co_await collecting;
        if (feed.bytes.isEmpty())
            co_return none(url, QStringLiteral("Guide file is empty"));
        co_return feed;
    }
    HttpResponse &response = *opened->response;
    try {
        QCoro::Task<QByteArray> collecting = collectBytesYielding(
            bodyPieces(response.body.get()), maxFeedBytes, QStringLiteral("Guide is too large"));
        feed.bytes = co_await collecting;
    } catch (const NetworkError &error) {
        if (!isTimeout(error)) {
            KivoLog::w(kEpgFeedLoadTag, QStringLiteral("download failed url=%1 (%2)")
                                            .arg(LogRedactor::instance().redact(url),
                                                 LogRedactor::instance().redact(error.message())));
            throw;
        }
        co_return none(url, timeoutReason(opened->started, totalTimeout));
    } catch (const UserFacingError &error) {
        // Collecting stopped in the middle of the body, so the rest of the download is called off.
        response.body->cancel();
        co_return none(url, error.message());
    }
    if (feed.bytes.isEmpty())
        co_return none(url, QStringLiteral("Guide URL returned an empty response"));
    feed.contentEncoding = opened->header("content-encoding");
    feed.etag = opened->header("etag");
    feed.lastModified = opened->header("last-modified");
    co_return feed;
}

QCoro::Task<std::optional<StreamedFeed>> EpgFeedIngest::fetchAndIngest(QString url, EpgProgramDb &db,
                                                                       EpgFeedValidators validators,
                                                                       std::function<void()> onBody) {
    QCoro::Task<std::optional<OpenedFeed>> opening = open(url, validators);
    std::optional<OpenedFeed> opened = co_await opening;
    if (!opened)
        co_return std::nullopt;
    StreamedFeed feed;
    if (opened->notModified) {
        feed.notModified = true;
        co_return feed;
    }
    const bool local = opened->path.has_value();
    // Comes after the 304 return, so a caller is not told of a body when nothing will be read.
    if (onBody)
        onBody();
    feed.contentEncoding = opened->header("content-encoding");
    feed.etag = opened->header("etag");
    feed.lastModified = opened->header("last-modified");
    QCoro::AsyncGenerator<QByteArray> source =
        local ? filePieces(*opened->path) : bodyPieces(opened->response->body.get());
    const QString staged = EpgProgramDb::stagingFeedUrl(url);
    // Drops what a failed read left aside; the stored feed stays.
    const auto sweep = [&db, staged]() -> QCoro::Task<> {
        try {
            QCoro::Task<> clearing = db.clearFeed(staged);
            co_await clearing;
        } catch (...) {
        }
    };
    // A coroutine may not await inside a catch handler, so the handlers just record the outcome
    // and the clean-up follows the try block. `failedWith` ends as none, `failure` is rethrown.
    std::optional<QString> failedWith;
    std::exception_ptr failure;
    auto total = std::make_shared<qint64>(0);
    try {
        // Rows left under the staging address by an interrupted run would otherwise be swapped in
        // together with the new ones.
        QCoro::Task<> sweeping = db.clearFeed(staged);
        co_await sweeping;
        EpgWorkerOptions options;
        options.pacer = db.pacer();
        options.limits = limits;
        EpgRowSink store = [&db, staged](PackedRows rows) -> QCoro::Task<> {
            QCoro::Task<> inserting = db.insertPrograms(staged, std::move(rows));
            co_await inserting;
        };
        QCoro::Task<EpgIngestResult> ingesting = ingestEpgStreamInIsolate(
            checkedPieces(std::move(source), maxFeedBytes,
                          local ? QStringLiteral("Guide file is too large") : QStringLiteral("Guide is too large"),
                          total),
            feed.contentEncoding, std::move(store), url, options);
        try {
            feed.stored = co_await ingesting;
        } catch (const DecodeError &) {
            // A decode failure after zero bytes means the feed was empty and gets that plainer
            // reason. With bytes counted, the guide itself is bad and the error goes on.
            if (*total != 0)
                throw;
            failedWith = local ? QStringLiteral("Guide file is empty")
                               : QStringLiteral("Guide URL returned an empty response");
        }
        if (failedWith)
            throw UserFacingError(*failedWith);
        if (feed.stored.programCount == 0 && feed.stored.channelNames.isEmpty())
            throw DecodeError(QStringLiteral("epg parse failed: the guide lists no channel and no programme"));
        // Channel names join the rows under the staging address before the swap, which has to come
        // last: until then the feed at `url` is untouched.
        QCoro::Task<> naming = db.insertChannels(staged, feed.stored.channelNames);
        co_await naming;
        QCoro::Task<> swapping = db.replaceFeedFromStaging(url, feed.stored.programCount);
        co_await swapping;
        co_return feed;
    } catch (const NetworkError &error) {
        if (isTimeout(error))
            failedWith = timeoutReason(opened->started, totalTimeout);
        else
            failure = std::current_exception();
    } catch (const UserFacingError &error) {
        // Empty, or over the cap: a download gives none, a local file over it fails.
        if (local && !failedWith)
            failure = std::current_exception();
        else
            failedWith = failedWith.value_or(error.message());
    } catch (...) {
        failure = std::current_exception();
    }
    // The body is stopped before the sweep is awaited, so an abandoned download does not keep
    // running during the database work.
    if (!local)
        opened->response->body->cancel();
    QCoro::Task<> sweeping = sweep();
    co_await sweeping;
    if (failure) {
        KivoLog::w(kEpgFeedLoadTag, QStringLiteral("feed failed url=%1 (%2)")
                                        .arg(LogRedactor::instance().redact(url),
                                             LogRedactor::instance().redact(errorText(failure))));
        std::rethrow_exception(failure);
    }
    co_return none(url, failedWith.value_or(QStringLiteral("Guide URL returned nothing")));
}

} // namespace kivo
