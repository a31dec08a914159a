/*
 * Runs the two Xtream jobs, live channels and on-demand titles, by connecting a catalogue dump to
 * a database writer. The dump pushes packed rows and fingerprints through a set of sink callbacks;
 * the sinks hand them to a merge (live) or a staged replace (on demand), and their answers tell
 * the dump whether the catalogue can be skipped. Once the dump ends, the job finishes, skips or
 * reports an empty catalogue, and sends the done event. Failures are stored rather than handled on
 * the spot, so that the checkpoint and the closing steps run on every way out of the main block
 * before the rethrow.
 */
#include "sync_worker/sync_engine.h"

#include "core/errors.h"
#include "services/database/live_channel_db.h"
#include "services/database/live_streaming_merge.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_streaming_replace.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/xtream/xtream_catalog_ingest.h"
#include "services/network/bounded_http_client.h"
#include "services/network/http_client.h"
#include "sync_worker/sync_engine_support.h"

#include <QUrlQuery>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

namespace kivo {

using sync_engine_detail::Heartbeat;
using sync_engine_detail::ProgressGate;

// Tasks are named before they are awaited: GCC 12 destroys temporaries of a
// co_await expression twice.

namespace {

const QString kXtreamSyncTag = QStringLiteral("sync");
const QString kLive = QStringLiteral("live");
const QString kVod = QStringLiteral("vod");
const QString kSaving = QStringLiteral("saving");

QString streamDone(const XtreamPackedIngest &dump) {
    return QStringLiteral("skipped=%1 n=%2").arg(boolText(dump.skipped)).arg(dump.count);
}

// Closes what a job opened: the dump's connections, its client, then the database.
template <typename Db>
void closeJob(XtreamCatalogDump *dump, const std::shared_ptr<HttpClient> &http, Db &db, const QString &what) {
    // The dump and the client are null when the job failed before making them. The dump goes first
    // because it works over the client.
    if (dump)
        dump->close();
    if (http)
        http->close();
    try {
        db.close();
    } catch (const std::exception &error) {
        // Logged only, so that the caller can still return its result or rethrow the job's own
        // failure.
        KivoLog::w(kXtreamSyncTag, what + QStringLiteral(" db close: ") + errorText(error));
    }
}

// What an Xtream request fetches, as its size message names it: the
// catalogue dumps, the sign-in answer (no action) or another answer.
QString xtreamAnswerName(const HttpRequest &request) {
    // A missing action and an empty one give the same empty text, so both count as the sign-in.
    const QString action = QUrlQuery(request.url).queryItemValue(QStringLiteral("action"));
    if (action.isEmpty())
        return QStringLiteral("Xtream sign-in answer");
    for (const IptvCategoryKind kind :
         {IptvCategoryKind::live, IptvCategoryKind::vod, IptvCategoryKind::series})
        if (action == xtream::dumpAction(kind))
            return QStringLiteral("Xtream catalogue");
    return QStringLiteral("Xtream answer");
}

// Test hook: a process test kills the worker here, its rows staged and not
// yet swapped in.
void holdBeforeVodSwapForTests() {
    // Only the variable's presence counts: even an empty value or "0" holds the worker.
    if (!qEnvironmentVariableIsSet("KIVO_TEST_HOLD_BEFORE_VOD_SWAP"))
        return;
    std::fputs("kivo test: held before the vod swap\n", stderr);
    std::fflush(stderr);
    // This blocks the thread and with it the event loop, so no heartbeat goes out while the worker
    // is held.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

// Wraps the job's client in a bounded one and passes it to the dump factory. A missing factory and
// a factory that returns null end in the same user-facing error, so callers never get a null dump.
std::unique_ptr<XtreamCatalogDump> SyncEngine::xtreamDumpFor(const SyncJob &job,
                                                             std::shared_ptr<HttpClient> http) {
    std::unique_ptr<XtreamCatalogDump> dump;
    if (m_options.xtream) {
        // Head and stall limits set in xtreamDownload have no effect, as the guide's replace them
        // in this copy; its other limits apply as given.
        DownloadLimits limits = m_options.xtreamDownload;
        limits.headers = m_options.guideHeadersTimeout;
        limits.stall = m_options.guideStallTimeout;
        dump = m_options.xtream(
            job, std::make_shared<BoundedHttpClient>(std::move(http), limits, xtreamAnswerName));
    }
    if (!dump)
        throw UserFacingError(kXtreamUnavailable);
    return dump;
}

QCoro::Task<SyncJobResult> SyncEngine::runXtreamLive(SyncJob job, EventSink send) {
    // Checked before the first event and before anything is opened, so a wrong source type fails
    // without a done event and needs no cleanup.
    if (job.source.type != IptvSourceType::xtream)
        throw std::invalid_argument("xtreamLive requires an xtream source");
    send(SyncEvent::progress(kLive, QStringLiteral("fetching")));

    LiveChannelDb db(job.profileId, *m_clock);
    // Declared outside the try block so that the closing steps can reach whatever was made before
    // a failure.
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<XtreamCatalogDump> dump;
    std::exception_ptr failure;
    SyncJobResult result;
    try {
        QCoro::Task<std::shared_ptr<HttpClient>> creating = httpClientFor(job);
        http = co_await creating;
        dump = xtreamDumpFor(job, http);
        const std::shared_ptr<HwndSyncTrace> trace =
            HwndSyncTrace::begin(QStringLiteral("sync-engine-live"), job.source.id);

        ProgressGate gate(*m_clock, m_options.progressGapMs);
        // The merge lives inside the try block and is therefore destroyed before the database is
        // checkpointed and closed. Its callback refers to the gate, which is declared first and so
        // outlives it.
        std::unique_ptr<LiveStreamingMerge> merge = db.beginStreamingMerge(
            [&gate, &send](qint64 committed, qint64 total) -> QCoro::Task<> {
                // Reports that come too soon are dropped, not queued; the next one due carries
                // newer numbers.
                if (gate.due()) {
                    gate.note();
                    send(SyncEvent::progress(kLive, kSaving, committed, total));
                }
                co_return;
            },
            job.source.id);
        Heartbeat heartbeat(*m_clock, m_options.heartbeatMs,
                            [&send] { send(SyncEvent::progress(kLive, QStringLiteral("working"))); });

        trace->mark(QStringLiteral("engine-live-stream-start"));
        // Without categories from the job the first stage is announced as "categories"; with them
        // it is "dump" straight away.
        send(SyncEvent::progress(kLive, job.liveCategories.empty() ? QStringLiteral("categories")
                                                                   : QStringLiteral("dump")));
        LiveStreamingMerge *m = merge.get();
        // Written by fingerprintCheck and read by channelChunk, so the check has to run before the
        // first channel chunk. After a check that announces 12000, each chunk is passed on with
        // that total; a chunk before it would carry 0.
        qint64 announced = 0;
        // Some sinks are coroutine lambdas whose captures live in the closure, not in the
        // coroutine, so the sinks must stay alive until each call has finished. They also borrow
        // the merge and locals of this block.
        XtreamLiveDumpSinks sinks;
        sinks.listingChunk = [m](PackedRows rows) { return m->addListingChunk(std::move(rows)); };
        sinks.variantChunk = [m](PackedRows rows) { return m->addVariantChunk(std::move(rows)); };
        sinks.channelChunk = [m, &announced](PackedRows rows) {
            return m->addChannelChunk(std::move(rows), announced);
        };
        sinks.fingerprintCheck = [m, &announced, &send](QString fingerprint,
                                                        qint64 total) -> QCoro::Task<bool> {
            announced = total;
            QCoro::Task<bool> checking = m->skipIfFingerprint(std::move(fingerprint));
            const bool skip = co_await checking;
            // Sent without asking or noting the gate, so the merge's first own report may follow
            // at once.
            if (!skip)
                send(SyncEvent::progress(kLive, kSaving, 0, total));
            co_return skip;
        };
        XtreamLiveDumpRequest request{job.source, job.epgDisplayNames, std::nullopt,
                                      job.preferredLiveQualities, m_options.pacer};
        // An empty list leaves the request's categories unset instead of passing a list with
        // nothing in it.
        if (!job.liveCategories.empty())
            request.categories = job.liveCategories;

        XtreamPackedIngest ingest;
        std::exception_ptr dumpFailure;
        try {
            QCoro::Task<XtreamPackedIngest> streaming =
                dump->streamLiveCatalog(std::move(request), std::move(sinks));
            ingest = co_await streaming;
            trace->mark(QStringLiteral("engine-live-stream-done"), streamDone(ingest));
        } catch (...) {
            dumpFailure = std::current_exception();
        }
        // The merge is aborted before the failure is thrown again; the outer handler then stores
        // it for the common closing steps.
        if (dumpFailure) {
            merge->abort();
            trace->mark(QStringLiteral("engine-live-stream-fail"),
                        QStringLiteral("err=") + errorText(dumpFailure));
            std::rethrow_exception(dumpFailure);
        }
        // Stopped before the outcome is settled, so that no "working" event can follow the done
        // event.
        heartbeat.stop();

        // Tested before the skipped flag, so a dump that counted nothing is reported as empty even
        // when it says it was skipped.
        if (ingest.count == 0) {
            trace->end(QStringLiteral("engine-live-empty"));
            send(SyncEvent::done(false, 0));
            result = SyncJobResult{false, 0, false};
        } else if (ingest.skipped) {
            // The merge is not finished here; the source's dump time is touched instead. The count
            // still goes out, so the caller sees the catalogue's size although nothing was
            // written.
            QCoro::Task<> stamping = db.touchSourceLiveDumpAt(job.source.id);
            co_await stamping;
            trace->end(QStringLiteral("engine-live-skipped"));
            send(SyncEvent::done(true, ingest.count, ingest.fingerprint, ingest.indexFingerprint, false));
            result = SyncJobResult{true, ingest.count, false};
        } else {
            // Must be set before finish(), which is handed only the main fingerprint.
            merge->indexFingerprint = ingest.indexFingerprint;
            QCoro::Task<bool> finishing = merge->finish(ingest.fingerprint);
            // The answer of finish() becomes the written flag, so a merge that ends normally can
            // still report that nothing was written.
            const bool written = co_await finishing;
            trace->end(QStringLiteral("engine-live-complete"));
            send(SyncEvent::done(false, ingest.count, ingest.fingerprint, ingest.indexFingerprint, written));
            result = SyncJobResult{false, ingest.count, written};
        }
    } catch (...) {
        // A handler may not contain co_await, and the checkpoint below has to be awaited after a
        // failure too, so the exception is only stored here.
        failure = std::current_exception();
    }
    // Off this thread, as before the on-demand close below.
    QCoro::Task<> copying = db.checkpointBeforeClose();
    co_await copying;
    closeJob(dump.get(), http, db, QStringLiteral("live"));
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<SyncJobResult> SyncEngine::runXtreamVod(SyncJob job, EventSink send) {
    // The same early check as for live: it fails before any event is sent or anything is opened.
    if (job.source.type != IptvSourceType::xtream)
        throw std::invalid_argument("xtreamVod requires an xtream source");
    send(SyncEvent::progress(kVod, QStringLiteral("fetching")));

    VodCatalogDb db(job.profileId, VodCatalogDb::Options{m_options.pacer}, *m_clock);
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<XtreamCatalogDump> dump;
    // Kept outside the try block, unlike the live merge, because its close() has to be awaited
    // after a failure as well.
    std::unique_ptr<VodStreamingReplace> replace;
    std::exception_ptr failure;
    SyncJobResult result;
    try {
        QCoro::Task<std::shared_ptr<HttpClient>> creating = httpClientFor(job);
        http = co_await creating;
        dump = xtreamDumpFor(job, http);
        const std::shared_ptr<HwndSyncTrace> trace =
            HwndSyncTrace::begin(QStringLiteral("sync-engine-vod"), job.source.id);

        QCoro::Task<> opening = db.ensureOpen();
        co_await opening;
        ProgressGate gate(*m_clock, m_options.progressGapMs);
        VodReplaceProgressFn onReplaceProgress = [&gate,
                                                  &send](VodReplaceProgress progress) -> QCoro::Task<> {
            // A final report of 0 out of 0 has nothing to announce and is dropped.
            if (progress.finalized && progress.committed == 0 && progress.total == 0)
                co_return;
            // Final reports pass whatever the gap. With a gap of 750 ms, reports at 0, 300 and 800
            // ms lead to events at 0 and 800, and a final one at 900 is still sent.
            if (!progress.finalized && !gate.due())
                co_return;
            gate.note();
            send(SyncEvent::progress(kVod, progress.finalized ? QStringLiteral("saved") : kSaving,
                                     progress.committed, progress.total, progress.finalized));
        };
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
            db.beginStreamingReplace(std::move(onReplaceProgress), job.source.id);
        replace = co_await beginning;
        // A slow panel keeps the job alive for the idle watchdog.
        Heartbeat heartbeat(*m_clock, m_options.heartbeatMs,
                            [&send] { send(SyncEvent::progress(kVod, QStringLiteral("working"))); });

        trace->mark(QStringLiteral("engine-vod-stream-start"));
        VodStreamingReplace *r = replace.get();
        // Set by idsFingerprintCheck and passed along with every row chunk; it is 0 until that
        // check has run.
        qint64 expected = 0;
        XtreamVodDumpSinks sinks;
        sinks.rowChunk = [r, &expected](PackedRows &rows) { return r->addChunk(rows, expected); };
        sinks.openSink = [r, trace]() -> QCoro::Task<std::shared_ptr<VodSqlWriterPort>> {
            QCoro::Task<std::shared_ptr<VodSqlWriterPort>> opening = r->ensureSqlWriterSink();
            std::shared_ptr<VodSqlWriterPort> port = co_await opening;
            // The port may be null; it is handed on as it is, and only a real one leaves a trace
            // mark.
            if (port)
                trace->mark(QStringLiteral("engine-vod-sql-writer-ready"));
            co_return port;
        };
        sinks.storeBodyFingerprint = [r](QString fingerprint) {
            return r->storeBodyFingerprint(std::move(fingerprint));
        };
        sinks.idsFingerprintCheck = [r, &expected, &send](QString fingerprint,
                                                          qint64 total) -> QCoro::Task<bool> {
            // Both the local total and the replace learn the expected number before the
            // fingerprint is compared, so chunks that follow a "do not skip" answer already carry
            // it.
            expected = total;
            r->noteExpectedTotal(total);
            QCoro::Task<bool> checking = r->skipIfFingerprint(std::move(fingerprint));
            const bool skip = co_await checking;
            if (!skip)
                send(SyncEvent::progress(kVod, kSaving, 0, total));
            co_return skip;
        };
        // The source id is copied into the closure, while the database is borrowed. Series are
        // counted under "series", every other kind under "vod".
        sinks.storedCount = [&db,
                             sourceId = job.source.id](IptvCategoryKind kind) -> QCoro::Task<std::int64_t> {
            QCoro::Task<qint64> counting =
                db.countSourceItems(sourceId, kind == IptvCategoryKind::series ? QStringLiteral("series")
                                                                               : QStringLiteral("vod"));
            co_return co_await counting;
        };
        // A second chance to skip, by the body's fingerprint. It sends no progress event; a match
        // leaves only a trace mark.
        sinks.bodyFingerprintCheck = [r, trace](QString fingerprint) -> QCoro::Task<bool> {
            QCoro::Task<bool> checking = r->skipIfBodyFingerprint(std::move(fingerprint));
            const bool skip = co_await checking;
            if (skip)
                trace->mark(QStringLiteral("engine-vod-skip-body"));
            co_return skip;
        };

        XtreamPackedIngest ingest;
        // Stored first because abort() must be awaited, which a handler does not allow.
        std::exception_ptr dumpFailure;
        try {
            QCoro::Task<XtreamPackedIngest> streaming =
                dump->streamOnDemandCatalog(job.source, trace, std::move(sinks));
            ingest = co_await streaming;
            trace->mark(QStringLiteral("engine-vod-stream-done"), streamDone(ingest));
        } catch (...) {
            dumpFailure = std::current_exception();
        }
        if (dumpFailure) {
            QCoro::Task<> aborting = replace->abort();
            co_await aborting;
            trace->mark(QStringLiteral("engine-vod-stream-fail"),
                        QStringLiteral("err=") + errorText(dumpFailure));
            std::rethrow_exception(dumpFailure);
        }
        heartbeat.stop();

        // The skipped flag is tested before the count here, the reverse of the live job, so a skip
        // that counted no rows still ends as a skip. It reports 0, and the replace is neither
        // finished nor aborted, just closed below.
        if (ingest.skipped) {
            trace->end(QStringLiteral("engine-vod-skipped"));
            send(SyncEvent::done(true, 0, ingest.fingerprint));
            result = SyncJobResult{true, 0, false};
        } else if (ingest.count != 0) {
            holdBeforeVodSwapForTests();
            QCoro::Task<> finishing = replace->finish(ingest.fingerprint, ingest.count);
            co_await finishing;
            trace->end(QStringLiteral("engine-vod-complete"));
            send(SyncEvent::done(false, ingest.count, ingest.fingerprint));
            result = SyncJobResult{false, ingest.count, false};
        } else {
            // An empty dump aborts the replace instead of finishing it, so the stored catalogue is
            // not swapped for an empty one.
            QCoro::Task<> aborting = replace->abort();
            co_await aborting;
            trace->end(QStringLiteral("engine-vod-empty"));
            send(SyncEvent::done(false, 0));
            result = SyncJobResult{false, 0, false};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Null when the job failed before the replace began. Otherwise it is closed on every path,
    // after finish() or abort() too, and an ordinary error from it is only logged.
    if (replace) {
        try {
            QCoro::Task<> closing = replace->close();
            co_await closing;
        } catch (const std::exception &error) {
            KivoLog::w(kXtreamSyncTag, QStringLiteral("vod replace close: ") + errorText(error));
        }
        // Destroyed now, so that it is gone before its database is checkpointed and closed.
        replace.reset();
    }
    // A swap leaves its rows in the log; copied back here, off this thread,
    // the close does not stall the loop.
    QCoro::Task<> copying = db.checkpointBeforeClose();
    co_await copying;
    closeJob(dump.get(), http, db, QStringLiteral("vod"));
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace kivo
