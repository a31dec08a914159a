#include "services/iptv/xtream/xtream_json_worker.h"

#include "compat/ui_yield.h"
#include "core/date_time.h"
#include "models/iptv_source.h"
#include "services/database/vod_catalog_rows.h"
#include "services/database/vod_sql_writer.h"
#include "services/iptv/xtream/held_body.h"
#include "services/iptv/xtream/packed_row_spill.h"
#include "services/iptv/xtream/xtream_list_reader.h"
#include "services/network/http_client.h"

#include <QCryptographicHash>
#include <algorithm>
#include <deque>
#include <future>
#include <istream>
#include <optional>
#include <qcoro/qcorotimer.h>
#include <streambuf>

namespace kivo {

XtreamToWorker XtreamToWorker::withParams(XtreamJobParams params) {
    XtreamToWorker m;
    m.kind = Kind::params;
    m.params = std::move(params);
    return m;
}

XtreamToWorker XtreamToWorker::piece(QByteArray bytes) {
    XtreamToWorker m;
    m.kind = Kind::bytes;
    m.bytes = std::move(bytes);
    return m;
}

XtreamToWorker XtreamToWorker::bodyEnd() {
    XtreamToWorker m;
    m.kind = Kind::end;
    return m;
}

XtreamToWorker XtreamToWorker::decide(bool go, std::shared_ptr<VodSqlWriterPort> sqlSink) {
    XtreamToWorker m;
    m.kind = Kind::decision;
    m.go = go;
    m.sqlSink = std::move(sqlSink);
    return m;
}

namespace xtream {

namespace {

using Worker = XtreamJsonExchange::Worker;

// The parent stopped the job (a decision that is not go, or the end of its
// input); the worker ends without a failure.
struct Stopped {};

// Entries between checks for a stop while a dump is decoded or packed.
constexpr qint64 kStopCheckEvery = 1024;

// Reads pieces in order: first the held ones, then whatever `pull` gives
// until it gives nothing. Pulled pieces are dropped once read.
class PieceStream final : public std::streambuf {
public:
    using Pull = std::function<std::optional<QByteArray>()>;

    explicit PieceStream(const std::deque<QByteArray> &held, Pull pull = {}) : m_held(held), m_pull(std::move(pull)) {}

protected:
    int_type underflow() override {
        for (;;) {
            if (m_next < m_held.size()) {
                const QByteArray &piece = m_held[m_next++];
                if (piece.isEmpty())
                    continue;
                show(piece);
                return traits_type::to_int_type(*gptr());
            }
            if (!m_pull)
                return traits_type::eof();
            std::optional<QByteArray> piece = m_pull();
            if (!piece) {
                m_pull = {};
                return traits_type::eof();
            }
            if (piece->isEmpty())
                continue;
            m_current = std::move(*piece);
            show(m_current);
            return traits_type::to_int_type(*gptr());
        }
    }

private:
    void show(const QByteArray &piece) {
        char *begin = const_cast<char *>(piece.constData());
        setg(begin, begin, begin + piece.size());
    }

    const std::deque<QByteArray> &m_held;
    size_t m_next = 0;
    Pull m_pull;
    QByteArray m_current;
};

// The worker's view of its input after the start: go decisions in order.
class Decisions {
public:
    explicit Decisions(Worker &worker) : m_worker(worker) {}

    // The next decision; true only for a go. A sink that comes with it
    // replaces the job's sink.
    bool waitGo() {
        std::optional<XtreamToWorker> message = m_worker.receive();
        if (!message || message->kind != XtreamToWorker::Kind::decision)
            return false;
        if (message->sqlSink)
            m_sink = std::move(message->sqlSink);
        return message->go;
    }

    void throwIfStopAsked() const {
        if (m_worker.stopToken().stop_requested())
            throw Stopped{};
    }

    const std::shared_ptr<VodSqlWriterPort> &sink() const { return m_sink; }

private:
    Worker &m_worker;
    std::shared_ptr<VodSqlWriterPort> m_sink;
};

const char *idKey(IptvCategoryKind kind) { return kind == IptvCategoryKind::series ? "series_id" : "stream_id"; }

// Appends `text` as UTF-8; ASCII text without a conversion.
void appendUtf8(QByteArray &out, QStringView text) {
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *to = out.data() + at;
    const char16_t *from = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (from[i] >= 0x80) {
            out.truncate(at);
            out += text.toUtf8();
            return;
        }
        to[i] = char(from[i]);
    }
}

// Digest of a row's stored columns: per column its name, 0x1f, its value's
// text and 0x1e, all as UTF-8. `scratch` is reused from row to row.
QByteArray rowDigest(const PackedRow &row, QByteArray &scratch) {
    scratch.clear();
    for (const PackedRow::Entry &column : row.entries()) {
        appendUtf8(scratch, column.first);
        scratch += '\x1f';
        if (column.second.typeId() == QMetaType::QString)
            appendUtf8(scratch, *static_cast<const QString *>(column.second.constData()));
        else
            appendUtf8(scratch, packedValueText(column.second));
        scratch += '\x1e';
    }
    return QCryptographicHash::hash(scratch, QCryptographicHash::Sha1).toHex();
}

// The source rows are packed from: the job's id and server address, no
// credentials.
IptvSource placeholderSource(const XtreamJobParams &params) {
    IptvSource source(params.sourceId, QStringLiteral("xtream"), IptvSourceType::xtream,
                      DateTime::fromMsSinceEpoch(0, true));
    source.serverUrl = params.serverUrl;
    return source;
}

void sendRows(Worker &worker, XtreamFromWorker::Kind kind, PackedRows rows) {
    XtreamFromWorker out;
    out.kind = kind;
    out.rows = std::move(rows);
    worker.send(std::move(out));
}

// Chunks of at most 400 rows, each answered by a go; false once one is not.
bool sendRowChunks(Worker &worker, Decisions &decisions, XtreamFromWorker::Kind kind, PackedRows &rows) {
    for (size_t start = 0; start < rows.size(); start += kChunkRows) {
        const size_t end = std::min(rows.size(), start + static_cast<size_t>(kChunkRows));
        PackedRows run(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(start)),
                       std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
        sendRows(worker, kind, std::move(run));
        if (!decisions.waitGo())
            return false;
    }
    return true;
}

// Batches on their way to the SQL writer: packing goes on while the writer
// inserts the previous ones, with at most kSinkBatchesInFlight not yet
// written. A failed batch fails the job.
class SinkBatches {
public:
    explicit SinkBatches(VodSqlWriterPort &sink) : m_sink(sink) {}

    void send(PackedRows &batch) {
        if (batch.empty())
            return;
        m_written.push_back(m_sink.send(std::exchange(batch, {})));
        while (m_written.size() > kSinkBatchesInFlight)
            waitOldest();
    }
    // Sends `rows` in chunks of at most kChunkRows, so as few rows wait as
    // when they come one chunk at a time.
    void sendChunked(PackedRows &rows) {
        if (static_cast<qsizetype>(rows.size()) <= kChunkRows) {
            send(rows);
            return;
        }
        for (size_t start = 0; start < rows.size(); start += kChunkRows) {
            const size_t end = std::min(rows.size(), start + static_cast<size_t>(kChunkRows));
            PackedRows chunk(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(start)),
                             std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
            send(chunk);
        }
        rows.clear();
    }
    // Waits until every batch sent is written.
    void finish() {
        while (!m_written.empty())
            waitOldest();
    }

private:
    static constexpr size_t kSinkBatchesInFlight = 8;

    void waitOldest() {
        std::future<void> written = std::move(m_written.front());
        m_written.pop_front();
        written.get();
    }

    VodSqlWriterPort &m_sink;
    std::deque<std::future<void>> m_written;
};

void sendMeta(Worker &worker, const QString &phase, const QString &fingerprint,
              const QString &bodyFingerprint, qint64 n, bool list = true) {
    XtreamFromWorker out;
    out.kind = XtreamFromWorker::Kind::meta;
    out.phase = phase;
    out.fingerprint = fingerprint;
    out.bodyFingerprint = bodyFingerprint;
    out.n = n;
    out.list = list;
    worker.send(std::move(out));
}

// Decodes the held pieces and, unless the body has ended, those still to come.
void plainDecode(Worker &worker, const std::deque<QByteArray> &held, bool more) {
    PieceStream::Pull pull = [&worker]() -> std::optional<QByteArray> {
        for (;;) {
            std::optional<XtreamToWorker> message = worker.receive();
            if (!message)
                throw Stopped{};
            if (message->kind == XtreamToWorker::Kind::bytes)
                return std::move(message->bytes);
            if (message->kind == XtreamToWorker::Kind::end)
                return std::nullopt;
        }
    };
    PieceStream stream(held, more ? std::move(pull) : PieceStream::Pull{});
    std::istream in(&stream);
    std::vector<Json> batch;
    readXtreamList(in, [&](Json &&entry) {
        batch.push_back(std::move(entry));
        if (static_cast<qsizetype>(batch.size()) >= kChunkRows) {
            XtreamFromWorker out;
            out.entries = std::exchange(batch, {});
            worker.send(std::move(out));
        }
    });
    if (!batch.empty()) {
        XtreamFromWorker out;
        out.entries = std::move(batch);
        worker.send(std::move(out));
    }
}

// Entries a thread turns into id lines and rows at a time, and the most
// such batches on their way while the parse goes on.
constexpr size_t kPackBatchEntries = 2000;
constexpr size_t kPackThreads = 3;

// The id lines of a run of entries and, for films and series, their rows
// (in the spill, or as they are when they go to a writer at once).
struct PackedBatch {
    PackedRowSpill spill{VodColumns::packed()};
    PackedRows rows;
    QStringList ids;
};

// Per entry with an id: the id, a tab and the digest of its row's stored
// columns. On-demand rows are kept, those without an id too.
void packBatch(const std::vector<Json> &entries, const IptvSource &source, const XtreamJobParams &params,
               bool spilling, bool keepRows, PackedBatch &out) {
    const IptvCategoryKind kind = *params.kind;
    const char *key = idKey(kind);
    PackedRows row;
    QByteArray scratch;
    for (const Json &entry : entries) {
        const std::optional<QString> id = XtreamRows::text(entry, key);
        QString line = id ? id->trimmed() : QString();
        if (line.isEmpty() && !spilling)
            continue;
        if (packDecodedRow(source, entry, params.adult, params.names, kind, row)) {
            if (!line.isEmpty())
                line += QLatin1Char('\t') + QString::fromLatin1(rowDigest(row.front(), scratch));
            if (keepRows)
                out.rows.push_back(std::move(row.front()));
            else if (spilling)
                out.spill.append(row.front());
            row.clear();
        }
        if (!line.isEmpty())
            out.ids.append(std::move(line));
    }
}

// The id lines, the kept rows and the count of a whole dump.
struct IdsPass {
    PackedBatch packed;
    qint64 n = 0;
    bool list = true;
};

// Parses the body and packs its entries in batches on up to kPackThreads
// threads, joined in body order: the same lines and rows as one pass. With
// `sink`, on-demand rows go to it as their batches join instead of the spill.
IdsPass packIds(const HeldBody &body, const IptvSource &source, const XtreamJobParams &params, bool spilling,
                const Decisions &decisions, SinkBatches *sink) {
    IdsPass out;
    const bool keepRows = spilling && sink;
    std::deque<std::future<PackedBatch>> packing;
    const auto join = [&] {
        PackedBatch batch = packing.front().get();
        packing.pop_front();
        if (keepRows)
            sink->sendChunked(batch.rows);
        else
            out.packed.spill.append(std::move(batch.spill));
        out.packed.ids += std::move(batch.ids);
    };
    const auto launch = [&](std::vector<Json> entries) {
        packing.push_back(std::async(std::launch::async, [&source, &params, spilling, keepRows,
                                                          entries = std::move(entries)] {
            PackedBatch batch;
            packBatch(entries, source, params, spilling, keepRows, batch);
            return batch;
        }));
        while (packing.size() > kPackThreads)
            join();
    };
    std::vector<Json> batch;
    batch.reserve(kPackBatchEntries);
    qint64 seen = 0;
    {
        HeldBody::Reader stream(body);
        std::istream in(&stream);
        out.n = readXtreamList(
            in,
            [&](Json &&entry) {
                if (seen++ % kStopCheckEvery == 0)
                    decisions.throwIfStopAsked();
                batch.push_back(std::move(entry));
                if (batch.size() >= kPackBatchEntries) {
                    launch(std::exchange(batch, {}));
                    batch.reserve(kPackBatchEntries);
                }
            },
            &out.list);
    }
    if (packing.empty()) {
        packBatch(batch, source, params, spilling, keepRows, out.packed);
        if (keepRows)
            sink->sendChunked(out.packed.rows);
        return out;
    }
    if (!batch.empty())
        launch(std::move(batch));
    while (!packing.empty())
        join();
    return out;
}

void catalogueJob(Worker &worker, const XtreamJobParams &params, HeldBody &body,
                  const QString &bodyFingerprint) {
    const IptvCategoryKind kind = *params.kind;
    Decisions decisions(worker);
    sendMeta(worker, QStringLiteral("body"), bodyFingerprint, bodyFingerprint, -1);
    if (!decisions.waitGo())
        return;

    // Each id goes with the digest of the row it gives, so renamed titles,
    // moved categories or new artwork change the fingerprint as well. The
    // on-demand rows packed for the digests are kept for the write, and the
    // body goes; live rows are packed again from the body.
    const IptvSource source = placeholderSource(params);
    const bool spilling = kind != IptvCategoryKind::live;
    // A sink given with the go of the body takes the rows while their ids
    // are packed; a skip after the ids leaves them to the writer's owner.
    std::optional<SinkBatches> early;
    if (params.sqlOnly && spilling && decisions.sink())
        early.emplace(*decisions.sink());
    IdsPass pass = packIds(body, source, params, spilling, decisions, early ? &*early : nullptr);
    QStringList &ids = pass.packed.ids;
    const qint64 n = pass.n;
    PackedRowSpill &spill = pass.packed.spill;
    const bool fromSpill = spilling && spill.usable();
    if (fromSpill || early)
        body.clear();
    sendMeta(worker, QStringLiteral("ids"), idsFingerprint(std::move(ids)), bodyFingerprint, n, pass.list);
    if (!decisions.waitGo())
        return;
    if (early) {
        early->finish();
        return;
    }

    const std::shared_ptr<VodSqlWriterPort> sink = decisions.sink();
    const bool toSink = params.sqlOnly && sink && kind != IptvCategoryKind::live;
    const bool wholePlan = kind == IptvCategoryKind::live && params.livePlan;
    PackedRows rows;
    qint64 position = 0;
    std::optional<SinkBatches> batches;
    if (toSink)
        batches.emplace(*sink);
    // A full chunk goes to the sink or back to the parent.
    const auto chunkDone = [&] {
        if (wholePlan || static_cast<qsizetype>(rows.size()) < kChunkRows)
            return;
        if (batches)
            batches->send(rows);
        else if (!sendRowChunks(worker, decisions, XtreamFromWorker::Kind::sql, rows))
            throw Stopped{};
        rows.clear();
    };
    if (fromSpill) {
        for (PackedRowSpill::Reader reader(spill); !reader.atEnd();) {
            if (position++ % kStopCheckEvery == 0)
                decisions.throwIfStopAsked();
            rows.push_back(reader.next());
            chunkDone();
        }
        spill.clear();
    } else {
        HeldBody::Reader stream(body);
        std::istream in(&stream);
        readXtreamList(in, [&](Json &&entry) {
            if (position++ % kStopCheckEvery == 0)
                decisions.throwIfStopAsked();
            packDecodedRow(source, entry, params.adult, params.names, kind, rows);
            chunkDone();
        });
    }
    body.clear();

    if (batches) {
        batches->send(rows);
        batches->finish();
        return;
    }
    if (!wholePlan) {
        sendRowChunks(worker, decisions, XtreamFromWorker::Kind::sql, rows);
        return;
    }
    LivePlanRows plan = buildLivePlanRows(rows, params.epgNames, params.preferred, params.sourceId);
    XtreamFromWorker index;
    index.kind = XtreamFromWorker::Kind::index;
    index.text = plan.indexFingerprint;
    worker.send(std::move(index));
    if (!decisions.waitGo())
        return;
    if (sendRowChunks(worker, decisions, XtreamFromWorker::Kind::sql, rows) &&
        sendRowChunks(worker, decisions, XtreamFromWorker::Kind::listing, plan.listingRows))
        sendRowChunks(worker, decisions, XtreamFromWorker::Kind::variants, plan.variantRows);
}

} // namespace

void runJsonWorker(Worker &worker) {
    XtreamJobParams params;
    std::deque<QByteArray> body;
    bool ended = false;
    try {
        // The parameters come first; pieces that come before them are kept.
        for (;;) {
            std::optional<XtreamToWorker> message = worker.receive();
            if (!message)
                return;
            if (message->kind == XtreamToWorker::Kind::params) {
                params = std::move(message->params);
                break;
            }
            if (message->kind == XtreamToWorker::Kind::bytes)
                body.push_back(std::move(message->bytes));
            else if (message->kind == XtreamToWorker::Kind::end) {
                ended = true;
                break;
            }
        }
        if (!params.kind) {
            plainDecode(worker, body, !ended);
            return;
        }
        // The body is hashed as it streams in and held mostly on disk, so a
        // large or endless one does not grow the worker's memory.
        QCryptographicHash hash(QCryptographicHash::Sha1);
        HeldBody held;
        for (const QByteArray &piece : body) {
            hash.addData(piece);
            held.append(piece);
        }
        body.clear();
        while (!ended) {
            std::optional<XtreamToWorker> message = worker.receive();
            if (!message)
                return;
            if (message->kind == XtreamToWorker::Kind::end)
                break;
            if (message->kind == XtreamToWorker::Kind::params)
                params = std::move(message->params);
            else if (message->kind == XtreamToWorker::Kind::bytes) {
                hash.addData(message->bytes);
                held.append(message->bytes);
            }
        }
        catalogueJob(worker, params, held, bodyFingerprintFromDigest(hash.result()));
    } catch (const Stopped &) {
    }
}

QString idsFingerprint(QStringList ids) {
    std::sort(ids.begin(), ids.end());
    const QByteArray joined = ids.join(QLatin1Char('\n')).toUtf8();
    return QStringLiteral("ids:") +
           QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex());
}

QString bodyFingerprintFromDigest(const QByteArray &sha1) {
    return QStringLiteral("body:") + QString::fromLatin1(sha1.toHex());
}

std::vector<Json> mapsFromDecodedList(const Json &decoded) {
    std::vector<Json> out;
    if (!decoded.is_array())
        return out;
    for (const Json &element : decoded)
        if (element.is_object())
            out.push_back(element);
    return out;
}

bool packDecodedRow(const IptvSource &source, const Json &entry, const XtreamAdultCategories &adult,
                    const XtreamCategoryNames &names, IptvCategoryKind kind, PackedRows &rows) {
    std::optional<PackedRow> row;
    switch (kind) {
    case IptvCategoryKind::live:
        row = XtreamRows::packLiveSqlRow(source, entry, names, adult);
        break;
    case IptvCategoryKind::vod:
        if (std::optional<MediaItem> item = XtreamRows::mapVod(source, entry, names, adult))
            row = VodRows::pack(*item);
        break;
    case IptvCategoryKind::series:
        if (std::optional<MediaItem> item = XtreamRows::mapSeries(source, entry, names, adult))
            row = VodRows::pack(*item);
        break;
    }
    if (!row)
        return false;
    rows.push_back(std::move(*row));
    return true;
}

QCoro::Task<> forwardBytesToJsonWorker(XtreamJsonExchange &worker, HttpBody &body) {
    // Slices the worker has not taken yet, at most: the body is read no
    // faster than the worker keeps up, so it never piles up in the queue.
    constexpr std::size_t kMaxQueuedSlices = 8;
    Stopwatch slice;
    QByteArray pending;
    std::exception_ptr failure;
    try {
        for (;;) {
            QCoro::Task<std::optional<QByteArray>> reading = body.next();
            std::optional<QByteArray> piece = co_await reading;
            if (!piece)
                break;
            worker.throwIfFailed();
            if (pending.size() + piece->size() <= kMaxSliceBytes) {
                pending.append(*piece);
                if (pending.size() < kMaxSliceBytes)
                    continue;
                worker.send(XtreamToWorker::piece(std::exchange(pending, {})));
            } else {
                if (!pending.isEmpty())
                    worker.send(XtreamToWorker::piece(std::exchange(pending, {})));
                qsizetype at = 0;
                while (piece->size() - at >= kMaxSliceBytes) {
                    worker.send(XtreamToWorker::piece(piece->mid(at, kMaxSliceBytes)));
                    at += kMaxSliceBytes;
                }
                pending = piece->mid(at);
            }
            QCoro::Task<> yielding = yieldUiIfDue(slice, QStringLiteral("xtream-forward"));
            co_await yielding;
            while (worker.pendingInput() > kMaxQueuedSlices) {
                worker.throwIfFailed();
                QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(1));
                co_await waiting;
            }
        }
        if (!pending.isEmpty())
            worker.send(XtreamToWorker::piece(std::exchange(pending, {})));
        worker.send(XtreamToWorker::bodyEnd());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        body.cancel();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<std::vector<Json>> decodeListMapsFromByteStream(HttpBody &body) {
    XtreamJsonExchange exchange(runJsonWorker);
    std::vector<Json> entries;
    std::exception_ptr failure;
    try {
        exchange.send(XtreamToWorker::withParams({}));
        QCoro::Task<> forwarding = forwardBytesToJsonWorker(exchange, body);
        co_await forwarding;
        for (;;) {
            QCoro::Task<std::optional<XtreamFromWorker>> receiving = exchange.receive();
            std::optional<XtreamFromWorker> message = co_await receiving;
            if (!message)
                break;
            if (message->kind != XtreamFromWorker::Kind::entries)
                continue;
            for (Json &entry : message->entries)
                entries.push_back(std::move(entry));
            QCoro::Task<> pausing = yieldAfterWorkerChunk();
            co_await pausing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> finishing = exchange.finish();
    co_await finishing;
    if (failure)
        std::rethrow_exception(failure);
    co_return entries;
}

} // namespace xtream

} // namespace kivo
