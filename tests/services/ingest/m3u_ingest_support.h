#pragma once

#include "compat/release_on_worker.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_streaming_replace.h"
#include "services/ingest/m3u_playlist_io.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo::test {

// Whether entry `i` of a generated playlist is a film.
inline bool isGeneratedFilm(int i) { return i % 5 < 2; }

// Films among the first `entries` entries of a generated playlist.
inline int generatedFilmCount(int entries) { return entries / 5 * 2 + std::min(entries % 5, 2); }

// An M3U playlist of `entries` entries with a guide address in its header:
// two of every five are films ("EN | " or "FR | " titles with a year, so
// they form families), the others live channels in 50 groups, every third
// channel without " HD". With `relative` the play addresses are file names
// below the playlist's folder ("films/<i>.mkv", "live/<i>.ts").
inline QByteArray generatedPlaylist(int entries, bool relative = false) {
    QByteArray out("#EXTM3U url-tvg=\"http://guide.example/epg.xml\"\n");
    out.reserve(qsizetype(entries) * 110);
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (isGeneratedFilm(i)) {
            out += "#EXTINF:5400 group-title=\"Films\",";
            out += i % 2 ? "FR | " : "EN | ";
            out += "Film " + QByteArray::number(i / 4) + " (" + QByteArray::number(1970 + i % 50) + ")\n";
            out += relative ? "films/" + n + ".mkv\n" : "http://streams.example/movie/" + n + ".mkv\n";
        } else {
            out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + QByteArray::number(i % 50) +
                   "\",Channel " + QByteArray::number(i / 3) + (i % 3 ? " HD\n" : "\n");
            out += relative ? "live/" + n + ".ts\n" : "http://streams.example/live/" + n + ".ts\n";
        }
    }
    return out;
}

// What an ingest stored, once its rows have moved into the databases.
struct StoredIngest {
    std::optional<QString> epgUrl;
    qsizetype channels = 0;
    // Those of a plan made by the ingest (none when the live database made it).
    qsizetype listings = 0;
    qsizetype films = 0;
    qsizetype families = 0;
    QString firstChannelId;
};

// What a sync of the source does with an ingest result: the live plan and
// the VOD rows move into the two databases, both at once; the families are
// let go on a worker.
inline QCoro::Task<StoredIngest> storeIngest(M3uIngestResult result, LiveChannelDb &live, VodCatalogDb &vod,
                                             QString sourceId) {
    StoredIngest stored{result.epgUrl, result.liveCount(), qsizetype(result.livePlan.listingRows.size()),
                        result.vodCount(), result.vodPlan.families.size(), {}};
    if (!result.livePlan.channelRows.empty())
        stored.firstChannelId = result.livePlan.channelRows.front().text(LiveChannelRow::id);
    QCoro::Task<bool> storingLive = live.replaceSourceLivePacked({}, {}, {}, sourceId, std::move(result.livePlan));
    QCoro::Task<> storingVod = vod.replaceSourceVodPacked(std::move(result.vodPlan.rows), sourceId);
    releaseOnWorker(std::move(result.vodPlan));
    std::exception_ptr failure;
    try {
        co_await storingLive;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await storingVod;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return stored;
}

// What a sync of a playlist source does: the on-demand rows go to a
// streaming replace of the source while the playlist is read, and the live
// channel rows go to the live database as soon as they are whole; the staged
// on-demand rows then replace the source's. A failed ingest drops the
// staged rows; both writes are awaited before a failure is raised.
// `parse` starts the ingest with the options made here.
inline QCoro::Task<StoredIngest>
ingestAndStoreWith(std::function<QCoro::Task<M3uIngestResult>(M3uIngestOptions)> parse, LiveChannelDb &live,
                   VodCatalogDb &vod, QString sourceId, M3uIngestOptions options) {
    QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning = vod.beginStreamingReplace({}, sourceId);
    std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
    QCoro::Task<std::shared_ptr<VodSqlWriterPort>> opening = replace->ensureSqlWriterSink();
    options.vodRows = vodRowSinkFor(co_await opening);
    // The live database plans the listings while it writes the channels.
    options.planLiveListings = false;
    StoredIngest stored;
    std::optional<QCoro::Task<bool>> storingLive;
    options.onPlanned = [&](M3uIngestResult &planned) {
        stored.channels = planned.liveCount();
        stored.listings = qsizetype(planned.livePlan.listingRows.size());
        if (!planned.livePlan.channelRows.empty())
            stored.firstChannelId = planned.livePlan.channelRows.front().text(LiveChannelRow::id);
        storingLive.emplace(live.replaceSourceLivePacked({}, {}, {}, sourceId, std::move(planned.livePlan)));
    };
    M3uIngestResult result;
    std::exception_ptr failure;
    try {
        QCoro::Task<M3uIngestResult> ingesting = parse(std::move(options));
        result = co_await ingesting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<> aborting = replace->abort();
        co_await aborting;
    } else {
        stored.epgUrl = result.epgUrl;
        stored.films = result.vodCount();
        stored.families = result.vodPlan.families.size();
        releaseOnWorker(std::move(result.vodPlan));
        try {
            QCoro::Task<bool> storingVod = finishStreamedVod(*replace, result.sentVodFingerprint, qint64(result.sentVodRows));
            co_await storingVod;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (storingLive) {
        try {
            co_await *storingLive;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    QCoro::Task<> closing = replace->close();
    co_await closing;
    if (failure)
        std::rethrow_exception(failure);
    co_return stored;
}

inline QCoro::Task<StoredIngest> ingestAndStore(QByteArray bytes, LiveChannelDb &live, VodCatalogDb &vod,
                                                QString sourceId, M3uIngestOptions options = {},
                                                std::optional<QString> baseDir = std::nullopt) {
    std::function<QCoro::Task<M3uIngestResult>(M3uIngestOptions)> parse =
        [bytes = std::move(bytes), baseDir = std::move(baseDir), sourceId](M3uIngestOptions o) mutable {
            return ingestM3uBytesInIsolate(std::move(bytes), std::move(baseDir), {}, {}, sourceId, std::move(o));
        };
    return ingestAndStoreWith(std::move(parse), live, vod, std::move(sourceId), std::move(options));
}

// The same for a playlist a stream parser has taken as it arrived.
inline QCoro::Task<StoredIngest> ingestAndStoreStreamed(std::shared_ptr<M3uStreamParser> parser,
                                                        LiveChannelDb &live, VodCatalogDb &vod, QString sourceId,
                                                        M3uIngestOptions options = {},
                                                        std::optional<QString> baseDir = std::nullopt) {
    std::function<QCoro::Task<M3uIngestResult>(M3uIngestOptions)> parse =
        [parser = std::move(parser), baseDir = std::move(baseDir), sourceId](M3uIngestOptions o) mutable {
            return ingestM3uStreamInIsolate(std::move(parser), std::move(baseDir), {}, {}, sourceId, std::move(o));
        };
    return ingestAndStoreWith(std::move(parse), live, vod, std::move(sourceId), std::move(options));
}

} // namespace kivo::test
