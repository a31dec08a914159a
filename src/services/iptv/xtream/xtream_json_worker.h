#pragma once

#include "compat/worker_exchange.h"
#include "core/json.h"
#include "models/iptv_category.h"
#include "models/packed_row.h"
#include "services/iptv/live_channel_index_builder.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/iptv/xtream_catalog_rows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class HttpBody;
class VodSqlWriterPort;
struct IptvSource;

// What the parent tells an Xtream JSON worker first.
struct XtreamJobParams {
    // A catalogue job of this kind; none: plain decode of a list answer.
    std::optional<IptvCategoryKind> kind;
    QString sourceId;
    // Without trailing "/"; the base of stored play addresses.
    QString serverUrl;
    XtreamCategoryNames names;
    XtreamAdultCategories adult;
    // Live job: build the live ingest plan.
    bool livePlan = false;
    // Films or series job: rows may go straight to a SQL writer.
    bool sqlOnly = false;
    GuideDisplayNames epgNames;
    PreferredStreams preferred;
};

// A message from the parent to the worker.
struct XtreamToWorker {
    enum class Kind {
        params,   // the job parameters
        bytes,    // the next piece of the body
        end,      // the body is complete: start
        decision, // go on (go true) or stop; a sink once, with the second go
    };
    Kind kind = Kind::decision;
    XtreamJobParams params;
    QByteArray bytes;
    bool go = false;
    std::shared_ptr<VodSqlWriterPort> sqlSink;

    static XtreamToWorker withParams(XtreamJobParams params);
    static XtreamToWorker piece(QByteArray bytes);
    static XtreamToWorker bodyEnd();
    static XtreamToWorker decide(bool go, std::shared_ptr<VodSqlWriterPort> sqlSink = {});
};

// A message from the worker to the parent. The end of the worker's output
// (after a stop or a failure too) is the exchange's end.
struct XtreamFromWorker {
    enum class Kind {
        entries,  // plain decode: at most 400 JSON objects in order
        meta,     // phase "body" (n -1) or "ids" (n = decoded entries)
        index,    // the live plan's index fingerprint, in `text`
        sql,      // at most 400 live channel rows or packed VOD rows
        listing,  // at most 400 listing rows of the live plan
        variants, // at most 400 variant rows of the live plan
    };
    Kind kind = Kind::entries;
    std::vector<Json> entries;
    PackedRows rows;
    QString phase;
    QString fingerprint;
    QString bodyFingerprint;
    QString text;
    qint64 n = -1;
    // Ids meta: whether the body was a JSON array.
    bool list = true;
};

using XtreamJsonExchange = WorkerExchange<XtreamToWorker, XtreamFromWorker>;

// Decoding of Xtream list answers and catalogue dumps on a worker thread of
// its own per request; it shares nothing with the caller and works on what
// the messages carry.
//
// Plain decode: the parent sends the parameters (no kind), the body pieces
// and the end; the worker parses while the pieces arrive and sends the
// objects back in lists of at most 400.
//
// Catalogue job: the worker hashes the body as it arrives and holds it as a
// HeldBody (4 MiB in memory, the rest in a temporary file). After the end of
// the body the worker sends the body meta
// ("body:" + SHA-1 of the bytes as received), waits for a go, decodes and
// sends the ids meta ("ids:" + SHA-1 over each entry's id with the digest of
// the stored columns of its row, sorted, so the order of the entries does not
// count but every stored change does),
// waits for a go, then gives the rows: film and series rows as packed for
// the ids meta (the body is let go once they are), live rows packed again.
// With sqlOnly and a sink given with the second go, batches of 400 rows go
// to the VOD SQL writer, a few on their way at once, and nothing comes
// back; otherwise
// the rows come back in chunks, each answered by a go (a live plan first
// sends its index fingerprint and waits). A decision that is not go ends the
// job. Invalid UTF-8 or JSON fails with DecodeError; a failed SQL writer
// fails the job with its DatabaseError.
namespace xtream {

inline constexpr qsizetype kChunkRows = 400;
inline constexpr qsizetype kSinkBatchRows = 400;
// Largest body slice sent to a worker at once.
inline constexpr qsizetype kMaxSliceBytes = 262144;

// The worker body; XtreamJsonExchange runs it on its thread.
void runJsonWorker(XtreamJsonExchange::Worker &worker);

// "ids:" + SHA-1 of the lines sorted by code unit and joined by line feeds.
QString idsFingerprint(QStringList ids);
// "body:" + the hexadecimal digest.
QString bodyFingerprintFromDigest(const QByteArray &sha1);

// The JSON objects of a decoded value: none when it is not an array,
// elements that are not objects dropped.
std::vector<Json> mapsFromDecodedList(const Json &decoded);

// Packs one entry of a dump with the Xtream row mapping (live channel row,
// or packed VOD row of a film or series) and appends it; an entry that
// gives no row appends nothing. Returns whether a row was appended.
bool packDecodedRow(const IptvSource &source, const Json &entry, const XtreamAdultCategories &adult,
                    const XtreamCategoryNames &names, IptvCategoryKind kind, PackedRows &rows);

// Sends a body to a worker in slices of at most 262144 bytes, yielding the
// caller's loop between them and reading on only while the worker has at most
// 8 slices still to take, then the end of the body. A transfer failure
// cancels the body and passes on (the end is then not sent); a failure the
// worker reported meanwhile stops the forwarding with that failure.
QCoro::Task<> forwardBytesToJsonWorker(XtreamJsonExchange &worker, HttpBody &body);

// The JSON objects of a list answer body, in order, decoded on a worker
// thread while the body arrives. The worker is ended in every case.
QCoro::Task<std::vector<Json>> decodeListMapsFromByteStream(HttpBody &body);

} // namespace xtream

} // namespace kivo
