#include "sync_worker/epg_feed_ingest.h"

#include "services/database/epg_program_db.h"
#include "services/iptv/epg_parse_worker.h"

#include <exception>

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
    const QString staged = EpgProgramDb::stagingFeedUrl(url);
    // Rows left aside by an ingest that never finished.
    QCoro::Task<> sweeping = db.clearFeed(staged);
    co_await sweeping;

    EpgProgramDb *target = &db;
    EpgRowSink sink = [target, staged](PackedRows rows) {
        return target->insertPrograms(staged, std::move(rows));
    };
    EpgWorkerOptions options;
    options.pacer = db.pacer();
    options.limits = limits;
    QCoro::Task<EpgIngestResult> parsing =
        ingestEpgPackedInIsolate(std::move(bytes), std::move(contentEncoding), std::move(sink), url, options);
    EpgIngestResult result;
    std::exception_ptr failure;
    try {
        result = co_await parsing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            QCoro::Task<> discarding = db.clearFeed(staged);
            co_await discarding;
        } catch (...) {
            // The first failure is the one to report; the rows left aside
            // go with the next ingest of the feed or with keepFeeds.
        }
        std::rethrow_exception(failure);
    }
    if (result.programCount == 0 && result.channelNames.isEmpty()) {
        QCoro::Task<> clearing = db.clearFeed(url);
        co_await clearing;
        co_return result;
    }
    QCoro::Task<> naming = db.insertChannels(staged, result.channelNames);
    co_await naming;
    QCoro::Task<> swapping = db.replaceFeedFromStaging(url, result.programCount);
    co_await swapping;
    co_return result;
}

} // namespace kivo
