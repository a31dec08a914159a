/*
 * Moves guide parsing onto a worker and brings channel names and programmes back to the calling
 * coroutine as messages. Two roads pass rows to a sink while the guide is read, from a whole
 * buffer or from arriving pieces; two others return the parsed guide as one result. On the sink
 * roads the caller sends a credit after storing a chunk, and the worker waits when too many are
 * open, so a slow store holds back the parser. A later names map replaces an earlier one. Failures
 * are put aside until the exchange has finished, then raised again.
 */
#include "services/iptv/epg_parse_worker.h"

#include "compat/worker_exchange.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <deque>
#include <stop_token>
#include <utility>
#include <variant>

namespace kivo {

namespace {

// Messages of the worker: names, then programme chunks. The database road
// streams its chunks while the guide is read and sends the names again at the
// end when later channels added some; the memory road sends the names and
// then the sorted chunks. A failure of the worker is raised by the exchange.
struct NamesMessage {
    // The whole map known so far, not just the additions since the last message.
    QMap<QString, QString> names;
};
struct ChunkMessage {
    std::vector<EpgProgram> programs;
};
using WorkerMessage = std::variant<NamesMessage, ChunkMessage>;
// The caller hands back one credit per chunk it has handled, so a streaming
// worker runs at most a few chunks ahead of the store.
using Exchange = WorkerExchange<std::monostate, WorkerMessage>;
// With no credit read, seven chunks go out freely and the eighth makes the worker wait.
constexpr int kChunksAhead = 8;
// Pieces of a streamed guide handed to the worker beyond the one it reads.
constexpr int kPiecesAhead = 1;

// The caller asked the worker to stop.
struct Stopped {};

// Must be called from a catch block, since the bare throw needs a current exception and ends the
// program without one. Raising the error again sorts it by type: EpgTooLargeError stays distinct
// for the caller, while other standard exceptions become DecodeError. Anything outside the listed
// types passes through unchanged.
[[noreturn]] void rethrowWithPrefix() {
    const QString prefix = QStringLiteral("epg parse failed: ");
    try {
        throw;
    } catch (const EpgTooLargeError &error) {
        throw EpgTooLargeError(prefix + error.message());
    } catch (const DecodeError &error) {
        throw DecodeError(prefix + error.message());
    } catch (const Stopped &) {
        // A stop is no parse failure, so it gets no prefix.
        throw;
    } catch (const std::exception &error) {
        throw DecodeError(prefix + QString::fromUtf8(error.what()));
    }
}

// Worker side, streaming: chunks of 400 go out as the guide is read.
void streamWorker(Exchange::Worker &worker, QByteArray bytes, const std::optional<QString> &contentEncoding,
                  const std::optional<QString> &url, const EpgParseLimits &limits) {
    std::vector<EpgProgram> chunk;
    chunk.reserve(kEpgWorkerChunk);
    int ahead = 0;
    bool namesSent = false;
    QMap<QString, QString> sentNames;
    // Runs inside the parser's callback, and once more for the remainder, so waiting here pauses
    // the parse itself.
    const auto send = [&](const QMap<QString, QString> &names) {
        if (!namesSent) {
            namesSent = true;
            // Kept for the comparison at the end, which decides whether the names must go out
            // again.
            sentNames = names;
            worker.send(NamesMessage{names});
        }
        worker.send(ChunkMessage{std::exchange(chunk, {})});
        // The exchange leaves an empty vector behind, so the capacity is reserved anew.
        chunk.reserve(kEpgWorkerChunk);
        // Counts chunks sent less credits read. Credits stay unread below the limit, so the count
        // can overstate what the caller still has to handle. At 8, one credit brings it to 7, and
        // the next chunk makes it 8 again.
        if (++ahead < kChunksAhead)
            return;
        // No message here means no credit will come; the throw unwinds the parser from within its
        // callback.
        if (!worker.receive())
            throw Stopped{};
        --ahead;
    };
    QMap<QString, QString> names;
    try {
        names = EpgParser().parseBytesEach(
            bytes,
            [&](EpgProgram &&program, const QMap<QString, QString> &namesSoFar) {
                chunk.push_back(std::move(program));
                if (chunk.size() == size_t(kEpgWorkerChunk))
                    send(namesSoFar);
            },
            contentEncoding, url, limits);
    } catch (const Stopped &) {
        // A stop during the parse ends the worker without an error.
        return;
    } catch (...) {
        rethrowWithPrefix();
    }
    bytes = QByteArray();
    // Sends what did not fill a chunk: 900 programmes in chunks of 400 leave 100 here.
    if (!chunk.empty())
        send(names);
    // Covers a guide without programmes, whose names have not gone out yet, and channels met after
    // the first chunk. An unchanged map is not sent twice.
    if (!namesSent || sentNames != names)
        worker.send(NamesMessage{std::move(names)});
}

// Worker side, memory road: parse the whole guide, then send names and chunks of 400.
void runWorker(Exchange::Worker &worker, QByteArray bytes, const std::optional<QString> &contentEncoding,
               const std::optional<QString> &url, const EpgParseLimits &limits) {
    EpgParseResult result;
    try {
        result = EpgParser().parseBytes(bytes, contentEncoding, url, limits);
    } catch (...) {
        rethrowWithPrefix();
    }
    bytes = QByteArray();
    worker.send(NamesMessage{std::move(result.channelNames)});
    std::vector<EpgProgram> &programs = result.programs;
    // This road waits for no credits, so it looks for a stop request between chunks instead.
    const std::stop_token stop = worker.stopToken();
    for (size_t at = 0; at < programs.size() && !stop.stop_requested(); at += kEpgWorkerChunk) {
        // The last chunk takes what is left: 1000 programmes in chunks of 400 go out as 400, 400
        // and 200.
        const size_t end = std::min(programs.size(), at + kEpgWorkerChunk);
        ChunkMessage chunk;
        chunk.programs.reserve(end - at);
        for (size_t k = at; k < end; ++k)
            chunk.programs.push_back(std::move(programs[k]));
        worker.send(std::move(chunk));
    }
}

// Caller side of one exchange. `onNames` and `onChunk` run for each message
// in order; the worker is stopped and joined on every way out.
template <typename OnNames, typename OnChunk>
QCoro::Task<> exchange(QByteArray bytes, std::optional<QString> contentEncoding, std::optional<QString> url,
                       EpgParseLimits limits, bool streaming, OnNames onNames, OnChunk onChunk) {
    // Mutable, because the bytes are moved on out of the capture. Encoding, url and limits are
    // copied in, so the worker does not reach into the coroutine's frame.
    Exchange exchange([bytes = std::move(bytes), contentEncoding, url, limits,
                       streaming](Exchange::Worker &worker) mutable {
        // The worker holds the only copy and lets it go once the guide is read.
        if (streaming)
            streamWorker(worker, std::move(bytes), contentEncoding, url, limits);
        else
            runWorker(worker, std::move(bytes), contentEncoding, url, limits);
    });
    // C++ does not allow co_await in a catch block, so the failure is stored and the exchange is
    // finished after it.
    std::exception_ptr failure;
    try {
        while (true) {
            QCoro::Task<std::optional<WorkerMessage>> receiving = exchange.receive();
            // An empty result marks the end of the worker's messages.
            std::optional<WorkerMessage> message = co_await receiving;
            if (!message)
                break;
            if (auto *names = std::get_if<NamesMessage>(&*message)) {
                QCoro::Task<> handling = onNames(std::move(names->names));
                co_await handling;
            } else if (auto *chunk = std::get_if<ChunkMessage>(&*message)) {
                QCoro::Task<> handling = onChunk(std::move(chunk->programs));
                co_await handling;
                // Sent after the handler has completed, so a credit stands for finished work.
                // runWorker reads no input and is sent none.
                if (streaming)
                    exchange.send(std::monostate{});
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> finishing = exchange.finish();
    co_await finishing;
    if (failure)
        std::rethrow_exception(failure);
}

// The streamed road: pieces of the guide in (and chunk credits), chunks out
// with a mark after each piece once the worker has read it.
struct PieceDone {};
using StreamIn = std::variant<std::monostate, QByteArray>;
using StreamOut = std::variant<NamesMessage, ChunkMessage, PieceDone>;
using StreamExchange = WorkerExchange<StreamIn, StreamOut>;

// Credits and pieces share one input, and a chunk can fill up in the middle of a piece. The wait
// for a credit may therefore meet the next piece, which cannot be fed while feed() is still
// running further up the stack; it is queued instead.
void pieceWorker(StreamExchange::Worker &worker, const std::optional<QString> &contentEncoding,
                 const std::optional<QString> &url, const EpgParseLimits &limits) {
    std::vector<EpgProgram> chunk;
    chunk.reserve(kEpgWorkerChunk);
    int ahead = 0;
    bool namesSent = false;
    QMap<QString, QString> sentNames;
    // Pieces that came while the worker waited for a credit, read next.
    std::deque<QByteArray> queued;
    const auto awaitCredit = [&] {
        while (ahead >= kChunksAhead) {
            std::optional<StreamIn> message = worker.receive();
            if (!message)
                throw Stopped{};
            if (auto *piece = std::get_if<QByteArray>(&*message)) {
                queued.push_back(std::move(*piece));
                continue;
            }
            --ahead;
        }
    };
    // Names go before the first chunk as in streamWorker, but the wait accepts pieces as well as
    // credits.
    const auto send = [&](const QMap<QString, QString> &names) {
        if (!namesSent) {
            namesSent = true;
            sentNames = names;
            worker.send(NamesMessage{names});
        }
        worker.send(ChunkMessage{std::exchange(chunk, {})});
        chunk.reserve(kEpgWorkerChunk);
        ++ahead;
        awaitCredit();
    };
    QMap<QString, QString> names;
    try {
        EpgStreamParser parser(
            [&](EpgProgram &&program, const QMap<QString, QString> &namesSoFar) {
                chunk.push_back(std::move(program));
                if (chunk.size() == size_t(kEpgWorkerChunk))
                    send(namesSoFar);
            },
            contentEncoding, url, limits);
        while (true) {
            std::optional<StreamIn> message;
            // Queued pieces go before new input, or the parser would get the guide's bytes out of
            // order.
            if (!queued.empty()) {
                message = std::move(queued.front());
                queued.pop_front();
            } else {
                message = worker.receive();
            }
            if (!message)
                break;
            // Credits that arrive between waits are taken off here, so they do not pile up unread
            // as they can in streamWorker.
            if (std::holds_alternative<std::monostate>(*message)) {
                --ahead;
                continue;
            }
            parser.feed(std::get<QByteArray>(*message));
            // Sent after feed() returns, so the chunks filled by this piece lie ahead of its mark.
            // A partly filled chunk stays behind and grows with the next piece.
            worker.send(PieceDone{});
        }
        // The loop ends both at the end of input and on a stop. After a stop the guide is
        // incomplete and must not be finished as if it were whole.
        if (worker.stopToken().stop_requested())
            return;
        names = parser.finish();
    } catch (const Stopped &) {
        return;
    } catch (...) {
        rethrowWithPrefix();
    }
    if (!chunk.empty())
        send(names);
    if (!namesSent || sentNames != names)
        worker.send(NamesMessage{std::move(names)});
}

} // namespace

// Programmes with a blank channel id give no row, so the result can be shorter than the input or
// empty. The callers therefore count rows, not programmes.
PackedRows epgRowsFromPrograms(const std::vector<EpgProgram> &programs) {
    // QString copies share their text, so static keys spare the rows a separate copy of each
    // column name.
    static const QString channelId = QStringLiteral("channel_id");
    static const QString startMs = QStringLiteral("start_ms");
    static const QString endMs = QStringLiteral("end_ms");
    static const QString title = QStringLiteral("title");
    static const QString description = QStringLiteral("description");
    static const QString imageUrl = QStringLiteral("image_url");
    static const QString catchupId = QStringLiteral("catchup_id");
    static const QString hasArchive = QStringLiteral("has_archive");
    // An absent text becomes a null value, which stays distinct from an empty one.
    auto textOrNull = [](const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); };
    PackedRows rows;
    rows.reserve(programs.size());
    for (const EpgProgram &p : programs) {
        const QString id = p.channelId.trimmed();
        if (id.isEmpty())
            continue;
        PackedRow row;
        row.reserve(8);
        row.insertNew(channelId, id);
        row.insertNew(startMs, QVariant::fromValue<qint64>(p.start.msSinceEpoch()));
        row.insertNew(endMs, QVariant::fromValue<qint64>(p.end.msSinceEpoch()));
        row.insertNew(title, p.title);
        row.insertNew(description, textOrNull(p.description));
        row.insertNew(imageUrl, textOrNull(p.imageUrl));
        // This column and the next get fixed values, null and 0; nothing in the programme is read
        // for them.
        row.insertNew(catchupId, QVariant());
        row.insertNew(hasArchive, QVariant::fromValue<qint64>(0));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns the names and the number of rows stored; the programmes themselves go to onRows chunk by
// chunk and are not collected.
QCoro::Task<EpgIngestResult> ingestEpgPackedInIsolate(QByteArray bytes,
                                                      std::optional<QString> contentEncoding,
                                                      EpgRowSink onRows, std::optional<QString> url,
                                                      EpgWorkerOptions options) {
    auto body = [bytes = std::move(bytes), contentEncoding = std::move(contentEncoding),
                 onRows = std::move(onRows), url = std::move(url),
                 options]() mutable -> QCoro::Task<EpgIngestResult> {
        // Shared, because the handlers are copied into exchange() and the copies must write to the
        // same result.
        auto result = std::make_shared<EpgIngestResult>();
        const WorkPacer pacer = options.pacer;
        auto onNames = [result, pacer](QMap<QString, QString> names) -> QCoro::Task<> {
            result->channelNames = std::move(names);
            QCoro::Task<> pumping = pacer.frame(QStringLiteral("epg-names"));
            co_await pumping;
        };
        // Holds onRows by reference to the closure of body, so that closure must stay alive for
        // the whole run.
        auto onChunk = [result, pacer, &onRows](std::vector<EpgProgram> programs) -> QCoro::Task<> {
            PackedRows rows = epgRowsFromPrograms(programs);
            if (!rows.empty()) {
                // Read before the move empties rows, and added after the store has completed, so a
                // chunk whose store throws is not counted.
                const qint64 n = static_cast<qint64>(rows.size());
                QCoro::Task<> storing = onRows(std::move(rows));
                co_await storing;
                result->programCount += n;
            }
            QCoro::Task<> pumping = pacer.frame(QStringLiteral("epg-chunk"));
            co_await pumping;
        };
        // The true selects streamWorker, and with it a credit for each chunk.
        QCoro::Task<> running = exchange(std::move(bytes), std::move(contentEncoding), std::move(url),
                                         options.limits, true, onNames, onChunk);
        co_await running;
        co_return std::move(*result);
    };
    // A coroutine lambda reads its captures from the closure, not from its own frame. Calling body
    // here would destroy the closure on return while the coroutine may still be suspended, so it
    // is handed over to span.
    return UiStallWatchdog::span(QStringLiteral("epg-ingest"), std::move(body));
}

// Serves a guide that is not in memory as a whole. Both sides must keep count: a non-empty piece
// sent is answered by one PieceDone, and a chunk received is answered by one credit.
QCoro::Task<EpgIngestResult> ingestEpgStreamInIsolate(QCoro::AsyncGenerator<QByteArray> pieces,
                                                      std::optional<QString> contentEncoding, EpgRowSink onRows,
                                                      std::optional<QString> url, EpgWorkerOptions options) {
    auto body = [pieces = std::move(pieces), contentEncoding = std::move(contentEncoding),
                 onRows = std::move(onRows), url = std::move(url),
                 options]() mutable -> QCoro::Task<EpgIngestResult> {
        // A plain local is enough, as the handler below captures it by reference and is awaited
        // within this coroutine.
        EpgIngestResult result;
        const WorkPacer pacer = options.pacer;
        StreamExchange exchange([contentEncoding, url, limits = options.limits](StreamExchange::Worker &worker) {
            pieceWorker(worker, contentEncoding, url, limits);
        });
        // Handles the worker's messages up to the mark of the piece it is
        // reading, or to its end; false at the end.
        const auto handleUntilPieceDone = [&]() -> QCoro::Task<bool> {
            while (true) {
                QCoro::Task<std::optional<StreamOut>> receiving = exchange.receive();
                std::optional<StreamOut> message = co_await receiving;
                if (!message)
                    co_return false;
                if (std::holds_alternative<PieceDone>(*message))
                    co_return true;
                if (auto *names = std::get_if<NamesMessage>(&*message)) {
                    result.channelNames = std::move(names->names);
                    continue;
                }
                PackedRows rows = epgRowsFromPrograms(std::get<ChunkMessage>(*message).programs);
                if (!rows.empty()) {
                    const qint64 n = static_cast<qint64>(rows.size());
                    QCoro::Task<> storing = onRows(std::move(rows));
                    co_await storing;
                    result.programCount += n;
                }
                // Sent even if the chunk gave no rows, because the worker has counted it. Enough
                // missed credits would leave the worker waiting at its limit.
                exchange.send(std::monostate{});
                QCoro::Task<> pumping = pacer.frame(QStringLiteral("epg-chunk"));
                co_await pumping;
            }
        };
        std::exception_ptr failure;
        try {
            // The worker holds the next piece while this side stores the
            // rows of the one before, so parsing and storing overlap.
            auto it = co_await pieces.begin();
            // Turns false when the worker's messages end; from then on no piece is sent and no
            // mark awaited.
            bool open = true;
            int piecesInFlight = 0;
            while (open && it != pieces.end()) {
                QByteArray piece = std::move(*it);
                // An empty piece is neither sent nor counted, so the count stays equal to the
                // marks still to come.
                if (!piece.isEmpty()) {
                    exchange.send(std::move(piece));
                    ++piecesInFlight;
                }
                // With kPiecesAhead at 1, the second piece raises the count to 2. The chunks and
                // the mark of the first are then handled, the count is back at 1, and the third
                // piece is fetched while the worker has the second.
                if (piecesInFlight > kPiecesAhead) {
                    QCoro::Task<bool> handling = handleUntilPieceDone();
                    open = co_await handling;
                    --piecesInFlight;
                }
                if (open)
                    co_await ++it;
            }
            // Every piece read before the input ends: the worker takes the
            // end for a stop while it waits for a credit.
            for (; open && piecesInFlight > 0; --piecesInFlight) {
                QCoro::Task<bool> handling = handleUntilPieceDone();
                open = co_await handling;
            }
            // Once its input is used up, the worker's receive() comes back empty, which leads it
            // out of its loop to parser.finish().
            exchange.endInput();
            // Takes the remaining chunks and names; no marks are due now, so the end of the
            // messages is what closes it.
            while (open) {
                QCoro::Task<bool> handling = handleUntilPieceDone();
                open = co_await handling;
            }
        } catch (...) {
            // Failures of the piece source, the store and the worker all land here and take the
            // same way out.
            failure = std::current_exception();
        }
        QCoro::Task<> finishing = exchange.finish();
        co_await finishing;
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    };
    return UiStallWatchdog::span(QStringLiteral("epg-ingest"), std::move(body));
}

// The rows come back in a single message, so this road has no chunks, credits or pacing.
QCoro::Task<EpgRowsParse> parseEpgRowsInIsolate(QByteArray bytes, std::optional<QString> contentEncoding,
                                                std::optional<QString> url, EpgWorkerOptions options) {
    auto body = [bytes = std::move(bytes), contentEncoding = std::move(contentEncoding), url = std::move(url),
                 limits = options.limits]() mutable -> QCoro::Task<EpgRowsParse> {
        using RowsExchange = WorkerExchange<std::monostate, EpgRowsParse>;
        RowsExchange exchange([bytes = std::move(bytes), contentEncoding, url,
                               limits](RowsExchange::Worker &worker) mutable {
            EpgRowsParse parsed;
            try {
                parsed = EpgParser().parseRows(bytes, contentEncoding, url, limits);
            } catch (...) {
                rethrowWithPrefix();
            }
            bytes = QByteArray();
            worker.send(std::move(parsed));
        });
        std::optional<EpgRowsParse> parsed;
        std::exception_ptr failure;
        try {
            QCoro::Task<std::optional<EpgRowsParse>> receiving = exchange.receive();
            parsed = co_await receiving;
        } catch (...) {
            failure = std::current_exception();
        }
        QCoro::Task<> finishing = exchange.finish();
        co_await finishing;
        if (failure)
            std::rethrow_exception(failure);
        // No message and no failure means the worker ended without a result; the caller gets an
        // error rather than an empty guide.
        if (!parsed)
            throw DecodeError(QStringLiteral("epg parse failed: the reader stopped"));
        co_return std::move(*parsed);
    };
    return UiStallWatchdog::span(QStringLiteral("epg-ingest"), std::move(body));
}

// Gathers the whole guide in memory, names first and then the programmes in the order the worker
// sends them.
QCoro::Task<EpgParseResult> parseEpgResponseInIsolate(QByteArray bytes,
                                                      std::optional<QString> contentEncoding,
                                                      std::optional<QString> url, EpgWorkerOptions options) {
    auto body = [bytes = std::move(bytes), contentEncoding = std::move(contentEncoding), url = std::move(url),
                 options]() mutable -> QCoro::Task<EpgParseResult> {
        auto result = std::make_shared<EpgParseResult>();
        const WorkPacer pacer = options.pacer;
        auto onNames = [result, pacer](QMap<QString, QString> names) -> QCoro::Task<> {
            result->channelNames = std::move(names);
            co_await pacer.pause();
        };
        auto onChunk = [result, pacer](std::vector<EpgProgram> programs) -> QCoro::Task<> {
            const QString label = QStringLiteral("epg-chunk-append");
            Stopwatch stopwatch;
            result->programs.reserve(result->programs.size() + programs.size());
            // Moves the programmes one at a time so that the pacer can break up a long append. The
            // chunk is a by-value parameter and so survives the suspensions.
            for (qsizetype k = 0; k < static_cast<qsizetype>(programs.size()); ++k) {
                result->programs.push_back(std::move(programs[static_cast<size_t>(k)]));
                QCoro::Task<> yielding = pacer.slice(stopwatch, k, label);
                co_await yielding;
            }
            co_await pacer.pause();
        };
        // The false selects runWorker, which parses the whole guide before its first message and
        // takes no credits.
        QCoro::Task<> running = exchange(std::move(bytes), std::move(contentEncoding), std::move(url),
                                         options.limits, false, onNames, onChunk);
        co_await running;
        // The handlers have run to their end by now, so the content can be moved out of the shared
        // holder.
        co_return std::move(*result);
    };
    return UiStallWatchdog::span(QStringLiteral("epg-parse"), std::move(body));
}

} // namespace kivo
