// The source sync: the frame of one run (guard, quiet mode, soft slot,
// dispatch by kind, the common tail that merges, counts and saves, the
// failure path and the end steps), the playlist and guide steps and the
// playlist loader.
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_vod_rows.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/byte_size_text.h"
#include "providers/library/library_item_helpers.h"
#include "providers/library/library_wait.h"
#include "providers/library/sources/source_sync_run.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/epg_reload_policy.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/m3u_parser.h"
#include "services/iptv/source_content_sniff.h"
#include "services/network/http_client.h"
#include "services/network/network_error.h"
#include "services/storage/library_store.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace kivo {

// What the frame keeps of one run besides the hand-over record.
struct LibrarySources::SyncRunFrame {
    // Set by runSourceSyncBody once the wait for a soft slot is over and read by the end steps of
    // syncSource, so that a run which got no slot does not give one back.
    bool slotHeld = false;
    // The working source was taken (its type is known to the failure line).
    bool sourceTaken = false;
    // Copied from the options so that the body can also raise "Source not found" when the source
    // disappears during the wait for a slot.
    bool rethrowErrors = false;
    // When "Connecting…" was shown: the fetch time runs from here.
    qint64 fetchStartMs = 0;
};

namespace {

const QString kSourceTag = QStringLiteral("source");
// 1 << 20 is 1,048,576 bytes, the most that one read of a local playlist takes before the piece is
// handed on.
constexpr qint64 kFileReadBytes = 1 << 20;
// Raw bytes the stream parser may have waiting before the download waits for it.
constexpr qint64 kParseBacklogBytes = 32LL << 20;
// After the first report the next one waits for 262,144 more bytes: with 100,000 reported, a total
// of 300,000 stays quiet and 362,144 is reported.
constexpr qint64 kProgressStepBytes = 256 * 1024;
// Three minutes for the whole body, counted from its start. It limits a download that keeps
// trickling and so never meets the idle timeout of the request.
constexpr qint64 kBodyLimitMs = 180000;
constexpr std::int64_t kVodPrefetchDelayMs = 2000;
constexpr std::int64_t kSlowSyncMs = 5000;

QString typeName(IptvSourceType type) {
    return QString(kIptvSourceTypeNames.name(type));
}

// The tail of a run keeps the on-demand catalogue items of these kinds and counts their titles in
// the VOD cache.
bool isPortal(IptvSourceType type) {
    return type == IptvSourceType::xtream || type == IptvSourceType::stalker;
}

std::shared_ptr<HwndSyncTrace> traceOf(const QString &sourceId) {
    return HwndSyncTrace::of(sourceId);
}

// The redacted text is what the failure path puts into the visible error, the failure record, the
// trace and the log, so an address inside a message passes through the redactor first.
QString failureText(std::exception_ptr error) {
    return LogRedactor::instance().redact(errorText(error));
}

// VOD and series items of the source in the VOD cache, or the fallback.
qint64 vodCountInCache(const SourceVodRows &vod, const QString &sourceId, qint64 fallback) {
    // A count of zero also gives the fallback: with an empty cache and a stored count of 1,200 the
    // result stays 1,200.
    const qint64 n = vod.cachedSourceVodCount(sourceId);
    return n > 0 ? n : fallback;
}

// A guide address named by a playlist header: an http(s) address, or, for
// a playlist read from a local file, a local path too.
std::optional<QString> acceptedHeaderGuide(const std::optional<QString> &header, bool localPlaylist) {
    if (!header)
        return std::nullopt;
    const QString url = header->trimmed();
    if (url.isEmpty())
        return std::nullopt;
    if (LocalSourcePath::isRemoteUrl(url))
        return url;
    // A path in a downloaded playlist falls through to nullopt, so a remote list cannot make the
    // app open a file on this computer.
    if (localPlaylist && LocalSourcePath::tryLocalFilePath(url))
        return url;
    return std::nullopt;
}

// Bytes of a playlist's start kept for the content check.
constexpr qsizetype kSniffBytes = 64 * 1024;

// Hands a piece to the stream parser, keeping the playlist's first bytes
// for the content check; waits on a worker while the parser is far behind.
QCoro::Task<> takePlaylistPiece(std::shared_ptr<M3uStreamParser> parser, std::shared_ptr<QByteArray> head,
                                QByteArray piece) {
    // Only the missing part is copied: with 60,000 of 65,536 bytes kept, a piece of 10,000 adds
    // 5,536. The parser below still receives the whole piece.
    if (head->size() < kSniffBytes)
        head->append(piece.left(kSniffBytes - head->size()));
    // The reader's thread frees the piece.
    parser->append(std::move(piece));
    // Waiting starts above 32 MiB and ends at 16 MiB. The gap lets several pieces through before
    // the next wait, instead of stopping at every piece around the limit.
    if (parser->backlog() > kParseBacklogBytes) {
        // The lambda holds the parser by shared pointer, so it stays alive while the worker waits
        // in it.
        QCoro::Task<> waiting = kivoCompute([parser] { parser->waitForBacklogAtMost(kParseBacklogBytes / 2); },
                                            QStringLiteral("m3u-parse-wait"));
        co_await waiting;
    }
}

} // namespace

// ---- Hook, failures and marks

namespace {

// The deep pass of a catalogue or media-server source; false for other kinds.
QCoro::Task<bool> deepPassOf(SourcesGuard lib, LibrarySources *sources, IptvSource source) {
    // The raw pointer to the sources is valid only while the guard holds, so this test must come
    // before its first use.
    if (gone(lib))
        co_return false;
    if (source.type == IptvSourceType::custom) {
        QCoro::Task<> paging = sources->catalogs().deepSyncCustomCatalog(std::move(source));
        co_await paging;
        co_return true;
    }
    if (isMediaServer(source.type)) {
        QCoro::Task<> paging = sources->mediaServers().deepSyncMediaServer(std::move(source));
        co_await paging;
        co_return true;
    }
    co_return false;
}

} // namespace

// Both callbacks keep a guard beside the raw pointer, because they can be called, or resumed,
// after the library went. Whatever runs through them has to test the guard before it touches the
// pointer.
void LibrarySources::installSyncSourceHook() {
    SourcesGuard self = guard();
    LibrarySources *sources = this;
    m_idle.deepSyncPass = [self, sources](IptvSource source) {
        return deepPassOf(self, sources, std::move(source));
    };
    syncSourceHook = [self, sources](QString sourceId, SourceSyncOptions options) -> QCoro::Task<> {
        // The inner lambda captures nothing and takes all it needs as parameters, which are copied
        // into the coroutine. Captures would belong to the lambda object, which is a temporary and
        // is gone by the time the coroutine resumes.
        return
            [](SourcesGuard lib, LibrarySources *part, QString id, SourceSyncOptions opts) -> QCoro::Task<> {
                if (gone(lib))
                    co_return;
                co_await part->syncSource(std::move(id), std::move(opts));
            }(self, sources, std::move(sourceId), std::move(options));
    };
}

// Also returns false when the library is being disposed, so false does not mean that the run may
// go on. Callers test gone() first, since this method reads members.
bool LibrarySources::syncRunSourceGone(const SourceSyncRun &run) const {
    if (m_ctx.disposal.disposed() || sourceById(run.sourceId))
        return false;
    KivoLog::i(kSourceTag, QStringLiteral("sync stop source-removed id=") + run.sourceId);
    return true;
}

// ---- Playlist loader

QCoro::Task<qint64> LibrarySources::readM3uPlaylist(QString address, std::function<QCoro::Task<>(QByteArray)> each,
                                                    std::function<void(qint64)> progress) {
    const QString trimmed = address.trimmed();
    // Read once, so that one limit applies to the whole playlist even if the member changes while
    // a piece is awaited.
    const qint64 cap = playlistMaxBytes;
    SourcesGuard self = guard();
    if (const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(trimmed)) {
        QFile file(*path);
        if (!QFileInfo::exists(*path) || !QFileInfo(*path).isFile())
            throw UserFacingError(QStringLiteral("Playlist file not found: ") + *path);
        if (!file.open(QIODevice::ReadOnly))
            throw UserFacingError(QStringLiteral("Playlist file could not be read: ") + *path);
        // A file that is already too large is refused before anything is read; the running total
        // below covers growth during the read.
        if (file.size() > cap)
            throw UserFacingError(QStringLiteral("Playlist is too large"));
        qint64 total = 0;
        Stopwatch slice;
        while (true) {
            QByteArray piece = file.read(kFileReadBytes);
            if (piece.isEmpty()) {
                // An empty read means either the end of the file or a failure, and only the error
                // state tells them apart. Without this test a broken read would pass as a
                // complete, shorter playlist.
                if (file.error() != QFileDevice::NoError)
                    throw UserFacingError(QStringLiteral("Playlist file could not be read: ") + *path);
                break;
            }
            total += piece.size();
            // A file that grew while it was read.
            if (total > cap)
                throw UserFacingError(QStringLiteral("Playlist is too large"));
            // The next read starts only after the receiver has finished with this piece. That
            // keeps the pieces in order and lets a receiver that is behind slow the reading down.
            QCoro::Task<> taking = each(std::move(piece));
            co_await taking;
            co_await yieldUiIfDue(slice, QStringLiteral("m3u-file-read"));
            if (gone(self))
                throw UserFacingError(QStringLiteral("Playlist download cancelled"));
        }
        // An empty file is an error here, so a sync does not treat it as a playlist without
        // entries and clear the source.
        if (total == 0)
            throw UserFacingError(QStringLiteral("Playlist file is empty"));
        if (progress)
            progress(total);
        co_return total;
    }
    if (!LocalSourcePath::isRemoteUrl(trimmed))
        throw UserFacingError(QStringLiteral("Enter a valid playlist URL or local .m3u file path"));

    // The shared pointer keeps the client alive in this coroutine even if the library goes while
    // the request is under way.
    std::shared_ptr<HttpClient> client = m_ctx.network.sourcesHttp();
    HttpHeaders headers;
    headers.set("Accept", "*/*");
    HttpRequest request = HttpRequest::get(QUrl(trimmed), std::move(headers));
    // The two limits cover different silences: 30 seconds for the headers to arrive and 45 seconds
    // without data. The total time of the body is checked in the loop below.
    request.options.headersTimeout = std::chrono::seconds(30);
    request.options.idleTimeout = std::chrono::seconds(45);
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = client->send(std::move(request));
        response = co_await sending;
    } catch (const NetworkError &e) {
        if (e.kind() == NetworkErrorKind::timeout)
            throw UserFacingError(QStringLiteral("Playlist download timed out (connect)"));
        throw;
    }
    // The client outlives the library: its answer may come after the library went.
    if (gone(self)) {
        if (response.body)
            response.body->cancel();
        throw UserFacingError(QStringLiteral("Playlist download cancelled"));
    }
    if (response.status >= 400) {
        // Reads the rest of an error answer and throws it away. The body is passed as a parameter
        // so that the detached coroutine owns it, and its errors are swallowed because the caller
        // already gets the status as the failure.
        auto drain = [](std::unique_ptr<HttpBody> body) -> QCoro::Task<> {
            try {
                while (body && (co_await body->next()))
                    ;
            } catch (...) {
            }
        };
        detach(drain(std::move(response.body)), kSourceTag);
        throw UserFacingError(QStringLiteral("Failed to fetch M3U (%1)").arg(response.status));
    }

    qint64 total = 0;
    const qint64 bodyStart = m_ctx.clock.monotonicMs();
    Stopwatch slice;
    // The value -1 means nothing has been reported yet, so the first piece is reported whatever
    // its size.
    qint64 reported = -1;
    while (response.body) {
        std::optional<QByteArray> piece;
        try {
            QCoro::Task<std::optional<QByteArray>> reading = response.body->next();
            piece = co_await reading;
            // The loop ran while the piece was awaited: only the work since counts.
            slice.reset();
        } catch (const NetworkError &e) {
            response.body->cancel();
            if (e.kind() == NetworkErrorKind::timeout)
                throw UserFacingError(QStringLiteral("Playlist download stalled"));
            throw;
        }
        if (!piece)
            break;
        if (gone(self)) {
            response.body->cancel();
            throw UserFacingError(QStringLiteral("Playlist download cancelled"));
        }
        // The time is looked at only when a piece has arrived; a server that sends nothing is
        // ended by the idle timeout instead.
        if (m_ctx.clock.monotonicMs() - bodyStart > kBodyLimitMs) {
            response.body->cancel();
            throw UserFacingError(QStringLiteral("Playlist download timed out"));
        }
        total += piece->size();
        // The limit is tested before the piece is handed on, so the receiver does not get bytes
        // beyond it.
        if (total > cap) {
            response.body->cancel();
            throw UserFacingError(QStringLiteral("Playlist is too large"));
        }
        if (!piece->isEmpty()) {
            QCoro::Task<> taking = each(std::move(*piece));
            co_await taking;
            // The receiver may have waited a long time for the parser, so the guard is tested
            // again before members such as the clock are used in the next round.
            if (gone(self)) {
                response.body->cancel();
                throw UserFacingError(QStringLiteral("Playlist download cancelled"));
            }
        }
        // The loop runs between pieces; only a long run of pieces at hand gives way.
        co_await yieldUiIfDue(slice, QStringLiteral("m3u-download"));
        if (progress && (reported < 0 || total - reported >= kProgressStepBytes)) {
            reported = total;
            progress(reported);
        }
    }
    if (total == 0)
        throw UserFacingError(QStringLiteral("Playlist URL returned an empty response"));
    // The last report gives the exact total, even when fewer than 262,144 bytes came in since the
    // one before.
    if (progress)
        progress(total);
    co_return total;
}

// ---- The run

QCoro::Task<> LibrarySources::syncSource(QString sourceId, SourceSyncOptions options) {
    if (m_ctx.disposal.disposed())
        co_return;
    const IptvSource *found = sourceById(sourceId);
    if (!found) {
        if (options.rethrowErrors)
            throw UserFacingError(QStringLiteral("Source not found"));
        co_return;
    }
    const IptvSource entry = *found;

    // The id set works as a lock for each source. There is no await between this test and the
    // insert below, so two calls on the same thread cannot both get past it.
    if (m_activity.syncingSourceIds().contains(sourceId)) {
        KivoLog::i(kSourceTag, QStringLiteral("sync skip already-running id=%1 reason=%2 blockUi=%3")
                                   .arg(sourceId, options.reason, boolText(options.blockUi)));
        if (auto trace = traceOf(sourceId))
            trace->mark(QStringLiteral("sync-skip-already-running"),
                        QStringLiteral("reason=") + options.reason);
        if (options.rethrowErrors)
            throw UserFacingError(QStringLiteral("Source is already syncing"));
        co_return;
    }

    // A source whose last attempts failed is not retried by opportunistic
    // syncs until its back-off has passed; the user's own syncs always run.
    if (LibrarySourcesIdle::isOpportunisticSourceSync(options.reason)) {
        if (const auto failure = m_status.lastSourceSyncFailure(sourceId)) {
            // The wait is the back-off minus the time since the failure: with a back-off of 60,000
            // ms and a failure 45,000 ms ago, 15,000 ms remain and the sync is skipped. The skip
            // returns normally, even for a caller that asked for errors.
            const qint64 wait = LibrarySyncStatus::syncRetryBackoffMs(failure->consecutive) -
                                (m_ctx.clock.nowMs() - failure->atMs);
            if (wait > 0) {
                KivoLog::i(kSourceTag,
                           QStringLiteral("sync skip backoff id=%1 reason=%2 failures=%3 retryInMs=%4")
                               .arg(sourceId, options.reason)
                               .arg(failure->consecutive)
                               .arg(wait));
                co_return;
            }
        }
    }

    m_activity.syncingSourceIds().insert(sourceId);
    if (auto trace = traceOf(sourceId))
        trace->mark(QStringLiteral("syncSource-enter"),
                    QStringLiteral("reason=%1 blockUi=%2 refreshVod=%3")
                        .arg(options.reason, boolText(options.blockUi), boolText(options.refreshVod)));
    else
        HwndSyncTrace::begin(QStringLiteral("sync-") + options.reason, sourceId);

    SourceSyncRun run;
    run.sourceId = sourceId;
    run.blockUi = options.blockUi;
    run.reason = options.reason;
    run.refreshVod = options.refreshVod;
    // A manual sync takes the focus hold and stops opportunistic work before its own run starts.
    // The end steps schedule the release of the hold.
    if (run.manual()) {
        m_status.beginManualSyncFocusHold(sourceId);
        m_idle.abortOpportunisticWorkForManualSync(sourceId);
    }
    m_status.markFirstCatalogSyncIfNeeded(entry);
    // Remembers whether this run switched quiet mode on. A run that found it on already must not
    // switch it off, or it would end the quiet of another run.
    bool tookQuiet = false;
    if (!run.blockUi && !m_notices.uiQuiet()) {
        m_notices.enterQuiet();
        tookQuiet = true;
    }
    // Durations use the monotonic clock, so a change of the system time during a run does not
    // distort them. The failure stamp uses nowMs, as the back-off test does.
    run.startedAtMs = m_ctx.clock.monotonicMs();
    run.idleGeneration = m_shell.idleGeneration();
    run.phase = QStringLiteral("start");

    SourcesGuard self = guard();
    SyncRunFrame frame;
    frame.rethrowErrors = options.rethrowErrors;
    std::exception_ptr failure;
    try {
        // The body gets the run and the frame by reference. Both live in this coroutine, which
        // waits for the body to end, and afterwards they hold the last phase and the slot flag for
        // the steps below.
        QCoro::Task<> body = runSourceSyncBody(run, frame);
        co_await body;
    } catch (...) {
        // The failure is kept so that the end steps run first; it is raised again, if at all, as
        // the very last step.
        failure = std::current_exception();
    }
    // With the library gone there is no member left to tidy, so the run ends without its end steps
    // and without raising the failure.
    if (!self)
        co_return;

    const qint64 totalMs = m_ctx.clock.monotonicMs() - run.startedAtMs;
    if (failure) {
        const QString text = failureText(failure);
        m_activity.error() = text;
        m_status.setSourceSyncStatus(sourceId, std::nullopt);
        // The source keeps its stamps and counts; the attempt is recorded apart.
        if (sourceById(sourceId)) {
            SourceSyncFailure &record = m_status.state().sourceSyncFailures[sourceId];
            record.atMs = m_ctx.clock.nowMs();
            record.error = text;
            // Counts failures in a row: a finished sync removes the record, so the next failure
            // starts from one again. The back-off of opportunistic syncs is worked out from this
            // number.
            ++record.consecutive;
        }
        if (auto trace = traceOf(sourceId))
            trace->end(
                QStringLiteral("FAIL phase=%1 after=%2ms err=%3").arg(run.phase).arg(totalMs).arg(text));
        // Without a taken source the working copy still has its default type, which would put a
        // wrong kind into the log.
        const QString type = frame.sourceTaken ? typeName(run.working.type) : QStringLiteral("?");
        KivoLog::w(kSourceTag,
                   QStringLiteral("sync failed after %1ms type=%2 reason=%3 blockUi=%4 phase=%5")
                       .arg(totalMs)
                       .arg(type, run.reason, boolText(run.blockUi), run.phase),
                   text);
        KivoLog::e(kSourceTag, QStringLiteral("sync stack phase=") + run.phase, text);
    }

    // End steps, on every path.
    KivoLog::i(kSourceTag, QStringLiteral("sync end id=%1 reason=%2 after %3ms failed=%4")
                               .arg(sourceId, run.reason)
                               .arg(totalMs)
                               .arg(boolText(bool(failure))));
    // From here the marks of the run are taken back one by one. A source left in the syncing set
    // would have every later sync refused as already running.
    m_activity.debugSyncPhase() = QStringLiteral("-");
    // A sync's parse and writes free far more than the program holds after
    // them; the arenas would keep those pages resident.
    detail::startOnWorkerThread([] { detail::returnFreedHeap(); });
    m_activity.syncingSourceIds().remove(sourceId);
    m_status.clearSourceSyncStatusIfIdle(sourceId);
    if (tookQuiet)
        m_notices.leaveQuiet();
    if (frame.slotHeld)
        m_status.releaseSoftSourceSyncSlot();
    // A blocking run shows its result at once, while a soft one leaves the redraw until the
    // interface is idle.
    if (run.blockUi)
        m_notices.notifyListeners();
    else
        m_notices.notifyListenersAfterIdle();
    if (run.manual()) {
        if (!m_activity.vodPrefetchingSourceIds().contains(sourceId) &&
            !m_status.state().manualSyncExpectVod.contains(sourceId) &&
            !m_status.state().manualSyncFocusHolds.contains(sourceId))
            m_activity.vodGroupIndexAbort() = false;
        m_status.scheduleEndManualSyncFocusHold(sourceId);
    }
    // Only a caller that asked for it sees the exception. For the others the failure is visible in
    // the error text, the failure record and the log.
    if (failure && options.rethrowErrors)
        std::rethrow_exception(failure);
}

QCoro::Task<> LibrarySources::runSourceSyncBody(SourceSyncRun &run, SyncRunFrame &frame) {
    SourcesGuard self = guard();
    const QString &id = run.sourceId;
    // Only soft runs queue for a slot. A blocking run starts at once and does not count against
    // the limit.
    if (!run.blockUi) {
        if (m_status.state().softSyncSlotsInUse >= m_status.maxSoftSourceSyncs())
            m_status.setSourceSyncStatus(id, m_facts.uiL10n().sourceSyncWaitingOther());
        QCoro::Task<> waiting = m_status.acquireSoftSourceSyncSlot(run.reason);
        co_await waiting;
        if (!self)
            co_return;
        // Noted directly after the wait, so the slot is given back by the end steps even if the
        // next test finds the source removed.
        frame.slotHeld = !m_ctx.disposal.disposed();
        if (m_ctx.disposal.disposed() || !sourceById(id)) {
            if (frame.rethrowErrors)
                throw UserFacingError(QStringLiteral("Source not found"));
            co_return;
        }
    }

    // The lookup is not tested again: a soft run has just made it above, and a blocking run comes
    // here from the lookup in syncSource without a wait in between.
    run.stored = *sourceById(id);
    // The stored copy stays as the source was at the start, for its type and old counts, while the
    // working copy collects the changes that are saved at the end.
    run.working = run.stored;
    frame.sourceTaken = true;
    m_activity.error().reset();
    const QString type = typeName(run.stored.type);
    KivoLog::i(kSourceTag,
               QStringLiteral("sync start id=%1 type=%2 reason=%3 blockUi=%4 refreshVod=%5 queue=%6 "
                              "softActive=%7")
                   .arg(id, type, run.reason, boolText(run.blockUi), boolText(run.refreshVod))
                   .arg(m_ctx.backgroundQueue.pendingCount())
                   .arg(m_status.state().softSyncSlotsInUse));
    m_activity.debugSyncPhase() = type + QStringLiteral(":start");

    // The phase names the step under way. The failure path prints it, so it has to be set before
    // the work it describes.
    run.phase = QStringLiteral("connecting");
    m_status.setSourceSyncStatus(id, m_facts.uiL10n().sourceSyncConnecting());
    if (run.blockUi)
        m_notices.notifyListeners();
    // Taken after the wait for a slot, so queueing behind other sources does not count as fetch
    // time.
    frame.fetchStartMs = m_ctx.clock.monotonicMs();

    std::optional<SourceKindStepResult> step;
    // Each kind has its own step that fetches. An empty result means that there is nothing left to
    // merge, either because the step finished the run itself or because it stopped early; failures
    // come as exceptions.
    switch (run.stored.type) {
    case IptvSourceType::m3u: {
        QCoro::Task<std::optional<SourceKindStepResult>> stepping = syncM3uSourceStep(run);
        step = co_await stepping;
        break;
    }
    case IptvSourceType::xmltv: {
        QCoro::Task<std::optional<SourceKindStepResult>> stepping = syncXmltvSourceStep(run);
        co_await stepping;
        co_return; // the step finished the run itself
    }
    case IptvSourceType::custom: {
        QCoro::Task<std::optional<SourceKindStepResult>> stepping = syncCustomCatalogSourceStep(run);
        step = co_await stepping;
        break;
    }
    case IptvSourceType::plex:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby: {
        QCoro::Task<std::optional<SourceKindStepResult>> stepping = syncMediaServerSourceStep(run);
        step = co_await stepping;
        break;
    }
    case IptvSourceType::stalker: {
        QCoro::Task<std::optional<SourceKindStepResult>> stepping = syncStalkerSourceStep(run);
        step = co_await stepping;
        break;
    }
    case IptvSourceType::xtream: {
        QCoro::Task<std::optional<SourceKindStepResult>> stepping = syncXtreamSourceStep(run);
        step = co_await stepping;
        break;
    }
    }
    // The guard is tested first because the disposal flag is reached through a member.
    if (!self || !step || m_ctx.disposal.disposed())
        co_return;
    QCoro::Task<> tail = runSyncTail(run, frame, std::move(*step));
    co_await tail;
}

QCoro::Task<> LibrarySources::runSyncTail(SourceSyncRun &run, SyncRunFrame &frame,
                                          SourceKindStepResult step) {
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const IptvSourceType kind = run.stored.type;
    const QString type = typeName(kind);
    // Measured before giving way to the shell, so that pause is not part of the fetch time in the
    // log.
    const qint64 fetchMs = m_ctx.clock.monotonicMs() - frame.fetchStartMs;

    QCoro::Task<bool> yielding = m_shell.yieldSoftSyncToShell(run.blockUi, run.idleGeneration, run.reason);
    // From here on each wait is followed by such a test, because the library or the source can
    // disappear while the coroutine is suspended, and a removed source must not be written back.
    if (!co_await yielding || gone(self) || syncRunSourceGone(run))
        co_return;

    // Live items of the kind step go to the live database, the rest to the catalogue.
    std::vector<MediaItem> liveItems;
    std::vector<MediaItem> otherItems;
    {
        Stopwatch sw;
        for (qsizetype i = 0; i < qsizetype(step.items.size()); ++i) {
            // The items are moved out one by one, so the step's own list holds only emptied
            // entries afterwards and must not be read again.
            MediaItem &item = step.items[std::size_t(i)];
            (item.kind == MediaKind::live ? liveItems : otherItems).push_back(std::move(item));
            co_await yieldUiSlice(sw, i, 255, QStringLiteral("sync-split-live"));
        }
        if (gone(self) || syncRunSourceGone(run))
            co_return;
    }
    const qint64 liveCount = qint64(liveItems.size());
    // Zero channels are written only for a media server whose live fetch succeeded, which clears
    // its old rows. In other cases zero means that the step brought none: a playlist, for example,
    // has already written its channels itself.
    if (liveCount > 0 || (isMediaServer(kind) && step.liveFetchOk.value_or(false))) {
        m_status.setSourceSyncStatus(id, m_facts.uiL10n().sourceSyncIndexingLive(QString::number(liveCount)));
        if (run.blockUi)
            m_notices.notifyListeners();
        const qint64 liveStart = m_ctx.clock.monotonicMs();
        QCoro::Task<> writing = m_liveRows->replaceSourceLiveRows(std::move(liveItems), id);
        co_await writing;
        if (gone(self))
            co_return;
        run.liveDbMs = m_ctx.clock.monotonicMs() - liveStart;
        run.working.channelCount = liveCount;
        co_await yieldAfterWorkerChunk();
        if (gone(self) || syncRunSourceGone(run))
            co_return;
    }

    auto ofSource = [&id](const MediaItem &item) { return item.sourceId == id; };
    std::vector<MediaItem> preserved;
    // A portal's on-demand items in the catalogue are carried over into the merge, so the step
    // does not have to return them for them to survive.
    if (isPortal(kind)) {
        QCoro::Task<std::vector<MediaItem>> filtering = filterYielding(
            *m_lists.catalog(),
            [&id](const MediaItem &item) {
                return item.sourceId == id && (item.kind == MediaKind::vod || item.kind == MediaKind::series);
            },
            QStringLiteral("sync-preserved-ondemand"));
        preserved = co_await filtering;
        if (gone(self) || syncRunSourceGone(run))
            co_return;
    }
    QSet<QString> priorIds;
    {
        // This copy of the shared list keeps the items alive over the yields, even if another run
        // puts a new catalogue in place meanwhile.
        const SharedList<MediaItem> current = m_lists.catalog();
        Stopwatch sw;
        for (qsizetype i = 0; i < qsizetype(current->size()); ++i) {
            const MediaItem &item = (*current)[std::size_t(i)];
            if (ofSource(item))
                priorIds.insert(item.id);
            co_await yieldUiSlice(sw, i, 63, QStringLiteral("sync-prior-catalog-ids"));
        }
        if (gone(self) || syncRunSourceGone(run))
            co_return;
    }
    QSet<QString> newIds;
    for (const MediaItem &item : otherItems)
        newIds.insert(item.id);
    for (const MediaItem &item : preserved)
        newIds.insert(item.id);
    // Two sets of equal size are the same if every new id is a known one. With {a, b} before and
    // {a, c} now the sizes match, but c is unknown, so the catalogue counts as changed.
    bool touched = priorIds.size() != newIds.size();
    for (auto it = newIds.cbegin(); !touched && it != newIds.cend(); ++it)
        touched = !priorIds.contains(*it);

    // The new catalogue is built aside from the other sources' items, the fresh ones and the
    // preserved ones, and is put in place in one assignment. Readers therefore see the old list or
    // the new one, not a half-filled one.
    if (touched) {
        QCoro::Task<std::vector<MediaItem>> keeping = filterYielding(
            *m_lists.catalog(), [&id](const MediaItem &item) { return item.sourceId != id; },
            QStringLiteral("sync-catalog-keep"));
        std::vector<MediaItem> merged = co_await keeping;
        if (gone(self) || syncRunSourceGone(run))
            co_return;
        merged.insert(merged.end(), otherItems.begin(), otherItems.end());
        merged.insert(merged.end(), preserved.begin(), preserved.end());
        m_lists.catalog() = makeSharedList<MediaItem>(std::move(merged));
    }
    if (isPortal(kind))
        m_vodRows.dropVodCategoryItems();

    const qint64 stored = run.stored.vodCount;
    // The count is chosen in this order: the step's own number if it is not negative, else the
    // cache for portals, a recount if the catalogue changed, and otherwise the stored number. A
    // step that reports 0 therefore records 0.
    qint64 counted = stored;
    if (isPortal(kind)) {
        counted = vodCountInCache(m_vodRows, id, stored);
    } else if (touched) {
        counted = 0;
        for (const MediaItem &item : *m_lists.catalog())
            if (item.sourceId == id && (item.kind == MediaKind::vod || item.kind == MediaKind::series))
                ++counted;
    }
    const qint64 vodCount = step.vodCount >= 0 ? step.vodCount : counted;
    // The working copy starts with the stored count, so a source with 300 channels keeps 300 when
    // its step neither brings live items nor sets a count.
    const qint64 channelCount = run.working.channelCount >= 1 ? run.working.channelCount : liveCount;
    const DateTime now = DateTime::nowUtc(m_ctx.clock);
    IptvSourceChanges changes;
    changes.lastSyncedAt = now;
    changes.channelCount = channelCount;
    changes.vodCount = vodCount;
    // The on-demand stamp moves only when the step reported a count; a run that did not read the
    // titles leaves it as it was.
    if (step.vodCount >= 0)
        changes.lastVodSyncedAt = now;
    // An address found by the step goes before the one the source had. With neither, the field is
    // not set among the changes.
    if (const std::optional<QString> guide = step.epgUrl ? step.epgUrl : run.working.epgUrl)
        changes.epgUrl = *guide;
    run.working = run.working.copyWith(changes);

    // The user may have switched the source while it ran.
    const IptvSource *current = sourceById(id);
    if (!current) {
        // Called for its log line; the lookup above has already shown that the source is gone.
        syncRunSourceGone(run);
        co_return;
    }
    run.working.enabled = current->enabled;
    run.working.vodEnabled = current->vodEnabled;
    QList<IptvSource> list(m_state.list->begin(), m_state.list->end());
    for (IptvSource &source : list)
        if (source.id == id)
            source = run.working;
    // The new list is in place in memory before the save is awaited, so the interface shows the
    // fresh counts without waiting for the disk.
    m_state.list = makeSharedList<IptvSource>(std::vector<IptvSource>(list.begin(), list.end()));

    run.phase = QStringLiteral("save-sources");
    LibraryStore store = m_ctx.store;
    QCoro::Task<> savingSources = store.saveSources(list);
    co_await savingSources;
    if (gone(self))
        co_return;
    run.phase = QStringLiteral("save-catalog");
    qint64 saveMs = 0;
    // Writing the whole catalogue is skipped when its ids did not change, and the log then shows a
    // save time of 0.
    if (touched) {
        const qint64 saveStart = m_ctx.clock.monotonicMs();
        QCoro::Task<> savingCatalog =
            store.saveCatalog(std::vector<MediaItem>(m_lists.catalog()->begin(), m_lists.catalog()->end()));
        co_await savingCatalog;
        if (gone(self))
            co_return;
        saveMs = m_ctx.clock.monotonicMs() - saveStart;
    }
    if (kind == IptvSourceType::custom || isMediaServer(kind)) {
        run.phase = QStringLiteral("heal-orphans");
        QCoro::Task<bool> healing = m_streamUrls.healOrphanedSourceIds();
        co_await healing;
        if (gone(self))
            co_return;
    }

    // True when more work for this source is still to come after this run. The status line is then
    // left standing and the trace stays open for that work.
    bool followOn = false;
    if (m_guide->sourceContributesMergedXmltv(run.working)) {
        const QString guideReason =
            (run.manual() ? QStringLiteral("manual-sync:") : QStringLiteral("soft-sync:")) + type;
        const QStringList merged = m_guide->collectMergedEpgUrls(std::nullopt);
        // The policy compares the feeds already loaded with the merged guide addresses, and can
        // skip a reload that would only fetch the same guides again.
        if (EpgReloadPolicy::shouldSkipWarmXmltvReloadAfterPlaylistSync(
                m_guide->epgWarmFeedUrls(), m_guide->epgHasAppliedPrograms(), guideReason,
                QSet<QString>(merged.cbegin(), merged.cend()))) {
            KivoLog::i(QStringLiteral("epg"),
                       QStringLiteral("skip guide already-warm source=%1 reason=%2").arg(id, guideReason));
        } else {
            co_await pumpUi();
            if (gone(self))
                co_return;
            // The guide waits only when this run also starts an on-demand prefetch. The conditions
            // match those of the prefetch below, so a deferred guide has a prefetch to follow: a
            // manual Xtream sync with VOD switched off loads its guide directly.
            const bool vodFirst = run.manual() && run.refreshVod &&
                                  (kind == IptvSourceType::stalker ||
                                   (kind == IptvSourceType::xtream && run.working.vodEnabled));
            if (vodFirst) {
                m_guide->deferEpgReloadUntilAfterVod(id, guideReason);
                KivoLog::i(QStringLiteral("epg"),
                           QStringLiteral("defer guide until after VOD prefetch source=%1 "
                                          "reason=%2")
                               .arg(id, guideReason));
            } else {
                m_guide->scheduleEpgReloadForSource(id, guideReason);
            }
            followOn = true;
        }
    }

    // The index is rebuilt in the background, so the run ends without waiting for it.
    if (!m_activity.liveDbActive()) {
        detach(m_liveRows->rebuildLiveIndexAfterSync(), QStringLiteral("live"));
    }

    if (kind == IptvSourceType::stalker || (kind == IptvSourceType::xtream && run.working.vodEnabled)) {
        if (run.refreshVod) {
            KivoLog::i(QStringLiteral("vod"),
                       QStringLiteral("manual sync -> force prefetch source=%1 delayMs=%2 "
                                      "queue=%3")
                           .arg(id)
                           .arg(kVodPrefetchDelayMs)
                           .arg(m_ctx.backgroundQueue.pendingCount()));
            // The mark is set before the prefetch is detached, so the end steps of this run
            // already see that titles are expected. The prefetch clears it at its end, also when
            // the source was removed during the delay.
            m_status.expectManualSyncVod(id);
            // The coroutine captures nothing and gets the guard, the pointer and a copy of the
            // source as parameters, because it runs on after this method has returned.
            auto prefetch = [](SourcesGuard lib, LibrarySources *sources,
                               IptvSource source) -> QCoro::Task<> {
                co_await sleepOnClock(sources->context().clock, sources->timerContext(), kVodPrefetchDelayMs);
                if (gone(lib))
                    co_return;
                // The source is looked up again after the two seconds, so the prefetch works with
                // its present settings and not with those of the finished run.
                if (sources->sourceById(source.id)) {
                    QCoro::Task<> prefetching = sources->idle().requestOnDemandPrefetch(
                        *sources->sourceById(source.id), QStringLiteral("manual-sync"));
                    co_await prefetching;
                    if (gone(lib))
                        co_return;
                }
                sources->status().clearManualSyncExpectVod(source.id);
            };
            detach(prefetch(self, this, run.working), QStringLiteral("vod"));
            followOn = true;
        } else {
            KivoLog::i(QStringLiteral("vod"),
                       QStringLiteral("soft-sync end -> schedule idle warm (no hydrate latch) source=%1 "
                                      "hydrated=%2 queue=%3")
                           .arg(id, boolText(m_vodRows.vodHydrated()))
                           .arg(m_ctx.backgroundQueue.pendingCount()));
            // A soft run only schedules a warm-up for idle time. It does not count as follow-on
            // work, so the status of the source can be cleared below.
            m_idle.scheduleIdleVodWarm(QStringLiteral("soft-sync-end:") + id);
        }
    }
    if (!followOn && m_activity.livePrefetchingSourceIds().contains(id)) {
        m_status.setSourceSyncStatus(id, m_facts.uiL10n().sourceSyncFillingLiveChannels());
        followOn = true;
    }
    if (!followOn)
        m_status.setSourceSyncStatus(id, std::nullopt);

    // A finished run ends the series of failures, so opportunistic syncs are no longer held back
    // for this source.
    m_status.state().sourceSyncFailures.remove(id);
    const qint64 totalMs = m_ctx.clock.monotonicMs() - run.startedAtMs;
    const QString done =
        QStringLiteral("sync done in %1ms type=%2 reason=%3 live=%4 vod=%5 blockUi=%6 fetchMs=%7 liveDbMs=%8 "
                       "saveMs=%9 catalogTouched=%10")
            .arg(totalMs)
            .arg(type, run.reason)
            .arg(run.working.channelCount)
            .arg(run.working.vodCount)
            .arg(boolText(run.blockUi))
            .arg(fetchMs)
            .arg(run.liveDbMs)
            .arg(saveMs)
            .arg(boolText(touched));
    if (totalMs >= kSlowSyncMs)
        KivoLog::w(kSourceTag, done);
    else
        KivoLog::i(kSourceTag, done);
    KivoLog::i(
        QStringLiteral("sync"),
        QStringLiteral("phase=source-done type=%1 reason=%2 totalMs=%3 fetchMs=%4 liveDbMs=%5 saveMs=%6 "
                       "catalogTouched=%7 blockUi=%8")
            .arg(type, run.reason)
            .arg(totalMs)
            .arg(fetchMs)
            .arg(run.liveDbMs)
            .arg(saveMs)
            .arg(boolText(touched), boolText(run.blockUi)));
    if (auto trace = traceOf(id)) {
        const QString fields = QStringLiteral("totalMs=%1 fetchMs=%2 liveDbMs=%3 saveMs=%4 live=%5 vod=%6")
                                   .arg(totalMs)
                                   .arg(fetchMs)
                                   .arg(run.liveDbMs)
                                   .arg(saveMs)
                                   .arg(run.working.channelCount)
                                   .arg(run.working.vodCount);
        // With follow-on work the trace gets a mark and stays open; otherwise it ends here with
        // the same figures.
        if (followOn)
            trace->mark(QStringLiteral("syncSource-return"), QStringLiteral("followOn=true ") + fields);
        else
            trace->end(QStringLiteral("ok ") + fields);
    }
    if (afterSourceSynced)
        afterSourceSynced(id);
    m_notices.noteCatalogGrew(QStringLiteral("source-sync-done:") + id);
    // The remaining titles of a media server or catalogue page in behind.
    if (LibrarySourcesIdle::supportsDeepSync(kind))
        detach(m_idle.deepSyncSource(id), QStringLiteral("sync"));
}

// ---- Kind steps: playlists and guides

QCoro::Task<std::optional<SourceKindStepResult>> LibrarySources::syncM3uSourceStep(SourceSyncRun &run) {
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const QString address = run.stored.playlistUrl.value_or(QString()).trimmed();
    if (address.isEmpty())
        throw UserFacingError(QStringLiteral("M3U playlist URL is missing"));
    const std::optional<QString> localPath = M3uPlaylistIo::tryLocalFilePath(address);
    const AppLocalizations l10n = m_facts.uiL10n();
    m_status.setSourceSyncStatus(id, localPath ? l10n.sourceSyncReadingM3u() : l10n.sourceSyncFetchingM3u());
    if (run.blockUi) {
        m_notices.notifyListeners();
    } else {
        // A soft run lets the event loop turn once so that the new status can appear. The library
        // can go during that turn, hence the test after it.
        co_await pumpUi();
        if (gone(self))
            co_return std::nullopt;
    }

    std::function<void(qint64)> progress;
    if (!localPath) {
        // The callback can fire during a download that outlives the library, so it tests the guard
        // before it uses the object. A local file gets no byte counter.
        progress = [self, this, id, l10n](qint64 bytes) {
            if (!gone(self))
                m_status.setSourceSyncStatus(id, l10n.sourceSyncFetchingM3uBytes(formatByteSize(bytes)));
        };
    }
    // The playlist is parsed as it arrives; its bytes are never held whole.
    const std::optional<QString> baseDir = localPath ? M3uPlaylistIo::localBaseDir(address) : std::nullopt;
    // The location counts as local only with a known, non-empty base directory; a local file
    // without one is parsed like a remote list.
    const auto parser = std::make_shared<M3uStreamParser>(
        id, baseDir && !baseDir->isEmpty() ? PlaylistLocation::local : PlaylistLocation::remote);
    const auto head = std::make_shared<QByteArray>();
    std::function<QCoro::Task<>(QByteArray)> each = [parser, head](QByteArray piece) {
        return takePlaylistPiece(parser, head, std::move(piece));
    };
    QCoro::Task<qint64> loading = readM3uPlaylist(address, std::move(each), std::move(progress));
    co_await loading;
    if (gone(self) || syncRunSourceGone(run))
        co_return std::nullopt;
    // This is only noted here. A list that looks binary can still hold entries, so the refusal
    // waits until the counts of the parse are known.
    const bool binary = looksLikeBinaryContent(*head);
    QCoro::Task<bool> yielding = m_shell.yieldSoftSyncToShell(run.blockUi, run.idleGeneration, run.reason);
    if (!co_await yielding || gone(self) || syncRunSourceGone(run))
        co_return std::nullopt;

    m_status.setSourceSyncStatus(id, l10n.sourceSyncParsingPlaylist());
    if (run.blockUi)
        m_notices.notifyListeners();
    // The on-demand rows go to the catalogue while the playlist is read, and
    // the live channel rows to their database as soon as they are whole (it
    // plans their listings while it writes them): the live and on-demand
    // databases are files of their own, each written on its own thread. Both
    // writes are awaited before a failure of either is raised; a failed read
    // keeps the stored on-demand rows.
    M3uIngestOptions options;
    options.planLiveListings = false;
    // The two stores are written apart: until both writes have ended the
    // source stays marked, and the next start syncs it again.
    LibraryStore store = m_ctx.store;
    QCoro::Task<> marking = store.markSyncUnfinished(id, true);
    co_await marking;
    if (gone(self))
        co_return std::nullopt;
    QCoro::Task<std::optional<VodRowSink>> beginning = m_vodRows.beginStreamedSourceVod(id);
    // Without a sink the on-demand rows are not streamed and come back whole in the plan. The flag
    // below picks the matching way to store them.
    options.vodRows = co_await beginning;
    if (gone(self))
        co_return std::nullopt;
    const bool streamed = options.vodRows.has_value();
    std::optional<QCoro::Task<>> writingLive;
    qint64 liveStart = 0;
    // Starts the channel write at most once. It is called as soon as the plan is ready and again
    // after the ingest, which covers the case where the first call did not start it.
    auto startLive = [&](M3uIngestResult &planned) {
        if (writingLive || gone(self) || syncRunSourceGone(run))
            return;
        const qsizetype live = planned.liveCount();
        // Binary data that gave nothing leaves the source's channels as they were.
        if (binary && live + planned.vodCount() == 0)
            return;
        if (live > 0) {
            m_status.setSourceSyncStatus(id, l10n.sourceSyncIndexingLive(QString::number(live)));
            if (run.blockUi)
                m_notices.notifyListeners();
        }
        liveStart = m_ctx.clock.monotonicMs();
        KivoLog::i(kSourceTag,
                   QStringLiteral("playlist channels write start id=%1 channels=%2").arg(id).arg(live));
        // The plan is moved into the write, and the running task is kept so that it can be awaited
        // after the on-demand rows are stored. It must not be left behind when this method ends.
        writingLive.emplace(m_liveRows->replaceSourceLiveRowsFromPlan(std::move(planned.livePlan), id));
    };
    qsizetype liveCount = 0;
    options.onPlanned = [&](M3uIngestResult &planned) {
        // The count is read before startLive moves the plan away, because afterwards the result no
        // longer holds the channels.
        liveCount = planned.liveCount();
        startLive(planned);
    };
    QCoro::Task<M3uIngestResult> ingesting = ingestM3uStreamInIsolate(
        parser, baseDir, m_lists.epgChannelNames(),
        preferredStreamsFrom(m_lists.preferredLiveQualities()), id, std::move(options));
    M3uIngestResult parsed;
    std::exception_ptr failure;
    try {
        parsed = co_await ingesting;
    } catch (...) {
        // The channel write may already be running, so a failed ingest is kept until that write
        // has ended instead of leaving the method at once.
        failure = std::current_exception();
    }
    const bool stop = !failure && (gone(self) || syncRunSourceGone(run));
    // The live plan is still in the result when it was not taken at once.
    liveCount = std::max(liveCount, parsed.liveCount());
    const qsizetype vodCount = parsed.vodCount();
    // Only a completed read can count as nothing read: the head looked binary and there was
    // neither a channel nor a title.
    const bool nothingRead = !failure && !stop && binary && liveCount + vodCount == 0;
    if (!failure && !stop && !nothingRead)
        startLive(parsed);
    // Rows may already have been sent to the catalogue while the list was being read. When the run
    // will not finish, they are withdrawn here, so that a partial list does not replace the stored
    // titles.
    if (streamed && (failure || stop || nothingRead) && !gone(self)) {
        QCoro::Task<> aborting = m_vodRows.abortStreamedSourceVod(id);
        co_await aborting;
    }
    bool vodWritten = false;
    if (!failure && !stop && !nothingRead && !gone(self)) {
        // The status is shown only if there are titles to write or old ones to replace. The plan
        // is applied either way, so a playlist that lost its titles clears the old rows.
        if (vodCount >= 1 || m_vodRows.sourceHasVodRows(id)) {
            m_status.setSourceSyncStatus(id, l10n.sourceSyncSavingVod(QString::number(vodCount)));
            if (run.blockUi)
                m_notices.notifyListeners();
        }
        // Set before the write is awaited, so a write that fails halfway counts as begun and the
        // unfinished mark stays.
        vodWritten = true;
        QCoro::Task<> writingVod =
            streamed ? m_vodRows.applyStreamedSourceVod(id, std::move(parsed.vodPlan),
                                                        parsed.sentVodFingerprint, qint64(parsed.sentVodRows))
                     : m_vodRows.applySourceVodPlan(id, std::move(parsed.vodPlan));
        try {
            co_await writingVod;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // This wait happens even after a failure, because the write must have ended before the method
    // does. If both writes fail, the first failure kept is the one raised.
    if (writingLive) {
        try {
            co_await *writingLive;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (!gone(self))
            run.liveDbMs = m_ctx.clock.monotonicMs() - liveStart;
    }
    // Both writes ended, or none began: the stores hold one version.
    if (!gone(self) && (!failure || (!writingLive && !vodWritten))) {
        try {
            QCoro::Task<> clearing = store.markSyncUnfinished(id, false);
            co_await clearing;
        } catch (const std::exception &error) {
            // A mark that could not be cleared is only logged: the rows are stored, and the cost
            // is one more sync at the next start.
            KivoLog::w(kSourceTag, QStringLiteral("unfinished sync mark kept id=") + id, errorText(error));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (gone(self) || stop)
        co_return std::nullopt;
    // Raised only now, after the streamed rows were withdrawn and the unfinished mark was dealt
    // with, so the refusal leaves the source's stored rows in place.
    if (nothingRead)
        throw UserFacingError(l10n.playlistNotText());
    if (gone(self))
        co_return std::nullopt;
    // The result below carries no items, so the tail takes the number of channels from the working
    // copy.
    run.working.channelCount = liveCount;
    if (syncRunSourceGone(run))
        co_return std::nullopt;
    m_status.setSourceSyncStatus(id, l10n.sourceSyncParsedItems(QString::number(liveCount + vodCount)));

    SourceKindStepResult result;
    // The count is zero or more, so the tail records it even when it is 0 and stamps the on-demand
    // sync time.
    result.vodCount = int(vodCount);
    result.epgUrl = run.stored.epgUrl;
    // The address in the playlist header is considered only when the source has neither a linked
    // guide source nor an address of its own, so a sync does not override the user's choice.
    if (!run.stored.epgSourceId && !run.stored.epgUrl) {
        result.epgUrl = acceptedHeaderGuide(parsed.epgUrl, localPath.has_value());
        if (parsed.epgUrl && !result.epgUrl)
            KivoLog::i(kSourceTag, QStringLiteral("playlist guide address refused source=") + id);
    }
    co_return result;
}

// Does the tail's work for a guide source itself: it stamps, publishes and saves the source, then
// schedules the guide reload. It returns no result on any path, since there are no items to merge.
QCoro::Task<std::optional<SourceKindStepResult>> LibrarySources::syncXmltvSourceStep(SourceSyncRun &run) {
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const QString guide = run.stored.epgUrl.value_or(QString()).trimmed();
    if (guide.isEmpty())
        throw UserFacingError(QStringLiteral("EPG / XMLTV URL is missing"));
    m_status.setSourceSyncStatus(id, m_facts.uiL10n().sourceSyncLoadingXmltv());
    if (run.blockUi)
        m_notices.notifyListeners();

    IptvSourceChanges changes;
    changes.lastSyncedAt = DateTime::nowUtc(m_ctx.clock);
    run.working = run.working.copyWith(changes);
    const IptvSource *current = sourceById(id);
    if (!current) {
        // Called for its log line, as the lookup has already failed. Nothing has been changed in
        // the list at this point.
        syncRunSourceGone(run);
        co_return std::nullopt;
    }
    // The switch may have been flipped since the run took its copy, so the present value is used
    // before the list is replaced.
    run.working.enabled = current->enabled;
    QList<IptvSource> list(m_state.list->begin(), m_state.list->end());
    for (IptvSource &source : list)
        if (source.id == id)
            source = run.working;
    m_state.list = makeSharedList<IptvSource>(std::vector<IptvSource>(list.begin(), list.end()));
    LibraryStore store = m_ctx.store;
    QCoro::Task<> saving = store.saveSources(list);
    co_await saving;
    if (gone(self))
        co_return std::nullopt;
    // The guide is loaded by the scheduled reload, after the source has been saved. The time
    // logged below therefore does not include fetching the guide.
    m_guide->scheduleEpgReloadForSource(id, QStringLiteral("soft-sync:xmltv"));
    m_status.state().sourceSyncFailures.remove(id);
    KivoLog::i(
        kSourceTag,
        QStringLiteral("sync done in %1ms type=xmltv").arg(m_ctx.clock.monotonicMs() - run.startedAtMs));
    co_return std::nullopt;
}

} // namespace kivo
