/*
 * Picks the branch for a sync job and carries out the guide one; the two Xtream branches are
 * members of the same class in sync_engine_xtream.cpp. A guide job walks its feed addresses in
 * order, reuses those that are both marked warm and already stored, and streams the others into
 * the profile's guide database. It then drops feeds no longer listed and counts what is left.
 * Events go to the caller's sink along the way, the done event while the client and database are
 * still open. An exception that ends the job is held until both are closed, then rethrown.
 */
#include "sync_worker/sync_engine.h"

#include "core/errors.h"
#include "services/database/epg_program_db.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/app_http_client.h"
#include "services/network/http_client.h"
#include "sync_worker/sync_engine_support.h"

#include <QSet>
#include <exception>

namespace kivo {

using sync_engine_detail::Heartbeat;

namespace {

const QString kSync = QStringLiteral("sync");
const QString kEpg = QStringLiteral("epg");
// Same text as the log tag above, but this one travels in the events as their phase.
const QString kPhase = QStringLiteral("epg");

} // namespace

// m_clock reads the stored options, not the moved-from parameter, so m_options must stay declared
// before m_clock in the class.
SyncEngine::SyncEngine(SyncEngineOptions options)
    : m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : &Clock::system()) {}

QCoro::Task<SyncJobResult> SyncEngine::run(SyncJob job, EventSink onEvent) {
    // Calling an empty std::function throws, so a sink that does nothing stands in and the jobs
    // can send without checking.
    EventSink send = onEvent ? std::move(onEvent) : EventSink([](const SyncEvent &) {});
    // Tasks are named before they are awaited: GCC 12 destroys temporaries
    // of a co_await expression twice.
    const SyncOp op = job.op;
    // Any operation other than the two Xtream ones runs as a guide job.
    QCoro::Task<SyncJobResult> running =
        op == SyncOp::xtreamVod    ? runXtreamVod(std::move(job), std::move(send))
        : op == SyncOp::xtreamLive ? runXtreamLive(std::move(job), std::move(send))
                                   : runXmltvEpg(std::move(job), std::move(send));
    co_return co_await running;
}

QCoro::Task<std::shared_ptr<HttpClient>> SyncEngine::defaultHttpClient(const SyncJob &job) {
    // The default settings stay in force unless the job's proxy is active for IPTV traffic; a
    // proxy meant only for other traffic is ignored.
    ProxySettings proxy;
    if (job.proxy && job.proxy->isActiveFor(ProxyTrafficScope::iptv))
        proxy = *job.proxy;
    QCoro::Task<std::shared_ptr<HttpClient>> creating =
        createAppHttpClient(proxy, NetworkSettings::fromEnvironment());
    co_return co_await creating;
}

// The job is taken by reference across a suspension, so the caller must keep it alive until the
// task ends; the job coroutines hold theirs by value.
QCoro::Task<std::shared_ptr<HttpClient>> SyncEngine::httpClientFor(const SyncJob &job) {
    QCoro::Task<std::shared_ptr<HttpClient>> creating =
        m_options.httpClient ? m_options.httpClient(job) : defaultHttpClient(job);
    co_return co_await creating;
}

QCoro::Task<SyncJobResult> SyncEngine::runXmltvEpg(SyncJob job, EventSink send) {
    // The trimmed address is the key for the lookup, the failures and the pruning below. For
    // example " a ", "" and "b" give the feeds "a" and "b" with n = 2; duplicates stay and count.
    QStringList feeds;
    for (const QString &url : std::as_const(job.epgUrls)) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty())
            feeds.append(trimmed);
    }
    // With no usable address the job counts as skipped, not failed, and neither client nor
    // database is opened.
    if (feeds.isEmpty()) {
        send(SyncEvent::done(true, 0));
        co_return SyncJobResult{true, 0, false};
    }
    const QSet<QString> warm(job.warmEpgUrls.cbegin(), job.warmEpgUrls.cend());
    // Used only in trace and log text; it does not steer the job.
    const QString trigger = job.trigger.isEmpty() ? kSyncReasonNames.name(job.reason) : job.trigger;
    const qint64 n = feeds.size();

    send(SyncEvent::progress(kPhase, QStringLiteral("fetching")));
    EpgProgramDb db(job.profileId, EpgProgramDb::Options{m_options.pacer}, *m_clock);
    std::shared_ptr<HttpClient> http;
    std::exception_ptr failure;
    SyncJobResult result;
    try {
        QCoro::Task<std::shared_ptr<HttpClient>> creating = httpClientFor(job);
        http = co_await creating;
        EpgFeedIngest ingest(http);
        ingest.headersTimeout = m_options.guideHeadersTimeout;
        ingest.stallTimeout = m_options.guideStallTimeout;
        ingest.totalTimeout = m_options.guideTotalTimeout;
        ingest.maxFeedBytes = m_options.guideMaxBytes;
        ingest.limits = m_options.guideLimits;
        const std::shared_ptr<HwndSyncTrace> trace =
            HwndSyncTrace::begin(QStringLiteral("sync-engine-epg"), job.source.id);

        QCoro::Task<> opening = db.ensureOpen();
        co_await opening;
        Heartbeat heartbeat(*m_clock, m_options.heartbeatMs,
                            [&send] { send(SyncEvent::progress(kPhase, QStringLiteral("working"))); });
        trace->mark(QStringLiteral("engine-epg-start"),
                    QStringLiteral("feeds=%1 trigger=%2").arg(n).arg(trigger));

        qint64 reused = 0;
        qint64 parsed = 0;
        qint64 ingested = 0;
        // Set once a feed is reused or stores at least one programme; it decides between the empty
        // and the complete ending.
        bool hasData = false;
        QMap<QString, QString> failed;
        for (qint64 p = 1; p <= n; ++p) {
            const QString &url = feeds.at(p - 1);
            // The warm list is only a hint: a listed feed that the database does not hold is
            // downloaded after all.
            bool reusable = warm.contains(url);
            if (reusable) {
                QCoro::Task<bool> checking = db.hasFeed(url);
                reusable = co_await checking;
            }
            if (reusable) {
                send(SyncEvent::progress(kPhase, QStringLiteral("warm"), p, n));
                ++reused;
                hasData = true;
                continue;
            }
            send(SyncEvent::progress(kPhase, QStringLiteral("fetching"), p, n));
            // The guide is read and stored as it downloads; a feed that does
            // not read keeps what it had; the others go on.
            std::optional<StreamedFeed> feed;
            try {
                QCoro::Task<std::optional<StreamedFeed>> loading = ingest.fetchAndIngest(
                    url, db, {}, [&send, p, n] { send(SyncEvent::progress(kPhase, QStringLiteral("parsing"), p, n)); });
                feed = co_await loading;
            } catch (const std::exception &error) {
                // The reason is redacted before it is kept, since it leaves in the done event and
                // the result as well as in the log. Exceptions not derived from std::exception are
                // not caught here and end the whole job.
                const QString reason = LogRedactor::instance().redact(errorText(error));
                failed.insert(url, reason);
                KivoLog::w(kEpg, QStringLiteral("feed failed url=") + LogRedactor::instance().redact(url), reason);
                continue;
            }
            if (!feed) {
                failed.insert(url, ingest.lastFailure.value_or(QStringLiteral("Guide URL returned nothing")));
                continue;
            }
            // A feed that reads well but stores no programmes counts as parsed, not as data; if
            // all feeds are like that, the job ends as empty.
            const qint64 stored = feed->stored.programCount;
            ++parsed;
            if (stored > 0) {
                ingested += stored;
                hasData = true;
            }
        }
        heartbeat.stop();

        // Pruning is left out on this path, so a run that got nothing does not drop stored feeds.
        if (!hasData) {
            trace->end(QStringLiteral("engine-epg-empty"));
            KivoLog::w(kEpg, QStringLiteral("engine empty feeds=%1 trigger=%2").arg(n).arg(trigger));
            result = SyncJobResult{false, 0, false, failed};
            SyncEvent done = SyncEvent::done(false, 0);
            done.failedFeeds = failed;
            send(done);
        } else {
            // The list includes feeds that failed in this run, so their earlier programmes are
            // kept. Pruning comes before the count so that the total leaves out dropped feeds.
            QCoro::Task<> pruning = db.keepFeeds(QSet<QString>(feeds.cbegin(), feeds.cend()));
            co_await pruning;
            QCoro::Task<qint64> counting = db.countPrograms();
            const qint64 programs = co_await counting;
            const QString counts = QStringLiteral("programs=%1 ingested=%2 reused=%3 parsed=%4")
                                       .arg(programs)
                                       .arg(ingested)
                                       .arg(reused)
                                       .arg(parsed);
            trace->end(QStringLiteral("engine-epg-complete ") + counts);
            KivoLog::i(kEpg, QStringLiteral("engine done ") + counts + QStringLiteral(" trigger=") + trigger);
            // Skipped means every feed was reused. With 3 feeds, 2 reused and 1 failed, both
            // skipped and written are false; with 2 reused and 1 parsed, written is true. The
            // count is the database's total, not just what this run stored.
            result = SyncJobResult{parsed == 0 && reused == n, programs, parsed > 0, failed};
            SyncEvent done = SyncEvent::done(result.skipped, result.sqlCount, {}, {}, result.written);
            done.failedFeeds = failed;
            send(done);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (http)
        http->close();
    try {
        db.close();
    } catch (const std::exception &error) {
        // A failing close is only logged, so it neither spoils a finished result nor hides the
        // failure rethrown below.
        KivoLog::w(kSync, QStringLiteral("epg db close: ") + errorText(error));
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace kivo
