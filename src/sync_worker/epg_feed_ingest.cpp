#include "sync_worker/epg_feed_ingest.h"

#include "core/errors.h"
#include "services/database/epg_program_db.h"
#include "services/iptv/epg_parse_worker.h"

namespace kivo {

bool EpgFeedIngest::looksLikeHtml(const QByteArray &bytes) {
    QByteArray head = bytes.left(512);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    if (head.startsWith("<?xml")) {
        const qsizetype end = head.indexOf("?>");
        head = end < 0 ? QByteArray() : head.mid(end + 2).trimmed();
    }
    const QByteArray lower = head.left(14).toLower();
    return lower.startsWith("<!doctype html") || lower.startsWith("<html");
}

QCoro::Task<qint64> EpgFeedIngest::ingestFeed(QByteArray bytes, std::optional<QString> contentEncoding,
                                              EpgProgramDb &db, QString url) {
    QCoro::Task<EpgIngestResult> ingesting =
        ingestFeedDetailed(std::move(bytes), std::move(contentEncoding), db, std::move(url));
    const EpgIngestResult result = co_await ingesting;
    co_return result.programCount;
}

QCoro::Task<EpgIngestResult> EpgFeedIngest::ingestFeedDetailed(QByteArray bytes,
                                                               std::optional<QString> contentEncoding,
                                                               EpgProgramDb &db, QString url) {
    EpgWorkerOptions options;
    options.pacer = db.pacer();
    options.limits = limits;
    // A portal, login or maintenance page: the stored feed stays.
    if (looksLikeHtml(bytes))
        throw DecodeError(QStringLiteral("epg parse failed: the answer is a web page, not a guide"));
    QCoro::Task<EpgRowsParse> parsing =
        parseEpgRowsInIsolate(std::move(bytes), std::move(contentEncoding), url, options);
    EpgRowsParse parsed = co_await parsing;
    EpgIngestResult result;
    result.programCount = qint64(parsed.rows.size());
    result.channelNames = std::move(parsed.channelNames);
    if (result.programCount == 0 && result.channelNames.isEmpty()) {
        // Not a guide (an empty <tv>, a page that reads as XML): the stored feed stays.
        QCoro::Task<> sweeping = db.clearFeed(EpgProgramDb::stagingFeedUrl(url));
        co_await sweeping;
        throw DecodeError(QStringLiteral("epg parse failed: the guide lists no channel and no programme"));
    }
    auto rows = std::make_shared<EpgGuideRows>(std::move(parsed.rows));
    QCoro::Task<> swapping = db.replaceFeed(url, std::move(rows), result.channelNames);
    co_await swapping;
    co_return result;
}

} // namespace kivo
