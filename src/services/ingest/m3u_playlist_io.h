#pragma once

#include "compat/work_pacer.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/iptv/m3u_parser.h"
#include "services/ingest/vod_ingest_plan.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class VodSqlWriterPort;
class VodStreamingReplace;

// Where an ingest writes its on-demand rows while it reads the playlist, in
// playlist order, a batch at a time, from its worker thread.
struct VodRowSink {
    // Takes a batch; may block to hold the reader back. Throws when the
    // writer has failed.
    std::function<void(PackedRows)> write;
    // Waits until every batch taken is written; throws as write does.
    std::function<void()> drain;
};

// A sink into a streaming replace's writer that lets at most `inFlight`
// batches wait there.
VodRowSink vodRowSinkFor(std::shared_ptr<VodSqlWriterPort> port, int inFlight = 2);

// Everything a playlist sync stores: the live rows and the on-demand rows
// with their families, and the guide address of the playlist header.
struct M3uIngestResult {
    LiveIngestPlan livePlan;
    VodIngestPlan vodPlan;
    // None when the header declares none or an empty one.
    std::optional<QString> epgUrl;
    // With a row sink, the on-demand rows went there and vodPlan holds none:
    // how many went, and VodRows::contentFingerprint of them.
    qsizetype sentVodRows = 0;
    QString sentVodFingerprint;

    qsizetype liveCount() const { return livePlan.liveCount(); }
    qsizetype vodCount() const { return vodPlan.vodCount() + sentVodRows; }
};

// Result slices of the ingest worker, in this order of tags: "channels",
// "listings", "variants", "vod", "vodFamilies", "vodCanonical"; at most
// kM3uIngestSliceRows elements each; an empty list sends none.
inline constexpr qsizetype kM3uIngestSliceRows = 400;

// The work done on the worker thread: bytes, source id, base folder, guide
// names, preferred streams.
using M3uIngestWork = std::function<M3uIngestResult(const QByteArray &, const QString &,
                                                    const std::optional<QString> &, const GuideDisplayNames &,
                                                    const PreferredStreams &)>;

struct M3uIngestOptions {
    // How the caller's loop gives way after each message of the worker.
    WorkPacer pacer;
    // Told the tag and size of every slice the caller takes in, on the caller's thread.
    std::function<void(const QString &tag, qsizetype size)> onSlice;
    // ingestM3uBytesSync when empty.
    M3uIngestWork work;
    // When set, the on-demand rows go there instead of into the result;
    // the ingest fails when the sink does.
    std::optional<VodRowSink> vodRows;
    // Told, on the caller's thread, once the live plan and the families have
    // arrived (sentVodRows gives how many on-demand rows are still to go to
    // the sink); it may take them out of the result. The ingest goes on.
    std::function<void(M3uIngestResult &)> onPlanned;
    // False: the live plan holds only the channel rows and their content
    // fingerprint (listingsPlanned false; LiveChannelDb plans the listings
    // while it writes the channels), and onPlanned is told as soon as the
    // channel rows are whole, before the families have arrived.
    bool planLiveListings = true;
};

// The whole playlist sync off the UI loop: parse (a local playlist, with
// `baseDir`, gets its relative entries made absolute), live rows and plan,
// VOD rows and families. The bytes move to the worker without a copy; the
// result comes back in slices with a pause after each. A failure of the
// worker is raised and no result is assembled. Span "m3u-ingest".
QCoro::Task<M3uIngestResult> ingestM3uBytesInIsolate(QByteArray bytes, std::optional<QString> baseDir,
                                                     GuideDisplayNames epgNames, PreferredStreams preferred,
                                                     QString sourceId, M3uIngestOptions options = {});

// The same on a playlist a stream parser has taken as it arrived: the
// worker waits for the parser to read the rest and ingests its entries
// (options.work is not used).
QCoro::Task<M3uIngestResult> ingestM3uStreamInIsolate(std::shared_ptr<M3uStreamParser> parser,
                                                      std::optional<QString> baseDir, GuideDisplayNames epgNames,
                                                      PreferredStreams preferred, QString sourceId,
                                                      M3uIngestOptions options = {});

// The worker's work, on the calling thread: live items become channel rows
// and the live plan, every other item goes to the VOD plan (`sourceId` as
// fallback source id).
M3uIngestResult ingestM3uBytesSync(const QByteArray &bytes, const QString &sourceId,
                                   const std::optional<QString> &baseDir, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred);
// The parse, with relative entries joined to a non-empty `baseDir` (a local
// playlist); without one the playlist counts as fetched over the network.
M3uParseResult parseM3uBytesSync(const QByteArray &bytes, const QString &sourceId,
                                 const std::optional<QString> &baseDir);

// Ends the streaming replace an ingest's on-demand rows went to (`count`
// rows with content fingerprint `fingerprint`): rows the same as the stored
// ones are dropped and the stored ones kept, else the staged rows replace the
// source's (none empties it). False when the stored rows were kept.
QCoro::Task<bool> finishStreamedVod(VodStreamingReplace &replace, QString fingerprint, qint64 count);

// Helpers around playlist addresses.
struct M3uPlaylistIo {
    static std::optional<QString> localBaseDir(QStringView address);
    static std::optional<QString> tryLocalFilePath(QStringView address);
    // An http(s) address whose path ends in ".m3u" (not ".m3u8"), case aside.
    static bool looksLikeChannelListUrl(QStringView text);
};

} // namespace kivo
