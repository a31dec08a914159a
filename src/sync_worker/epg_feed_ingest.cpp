#include "sync_worker/epg_feed_ingest.h"

#include "services/database/epg_program_db.h"
#include "services/iptv/epg_parse_worker.h"


namespace kivo {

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
    QCoro::Task<EpgRowsParse> parsing =
        parseEpgRowsInIsolate(std::move(bytes), std::move(contentEncoding), url, options);
    EpgRowsParse parsed = co_await parsing;
    EpgIngestResult result;
    result.programCount = qint64(parsed.rows.size());
    result.channelNames = std::move(parsed.channelNames);
    if (result.programCount == 0 && result.channelNames.isEmpty()) {
        QCoro::Task<> clearing = db.clearFeed(url);
        co_await clearing;
        QCoro::Task<> sweeping = db.clearFeed(EpgProgramDb::stagingFeedUrl(url));
        co_await sweeping;
        co_return result;
    }
    auto rows = std::make_shared<EpgGuideRows>(std::move(parsed.rows));
    QCoro::Task<> swapping = db.replaceFeed(url, std::move(rows), result.channelNames);
    co_await swapping;
    co_return result;
}

} // namespace kivo
