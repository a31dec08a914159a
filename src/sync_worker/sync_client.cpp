/*
 * Runs a sync job inside this process or in a child process, queued with the scheduler under the
 * job's key. For a child, the job goes to its standard input as one line and JSON events come back
 * on standard output. Signal handlers collect these in a shared WorkerRun while the coroutine
 * waits on its latch; once the process has ended, the record is turned into a result or an
 * exception. Two timers kill a child that stops moving or runs too long. A shared alive flag tells
 * queued and waiting jobs whether the client still exists.
 */
#include "sync_worker/sync_client.h"

#include "compat/signal_latch.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/library/epg_sync_switch.h"
#include "sync_worker/sync_scheduler.h"
#include "sync_worker/xtream_panel_dump.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kSyncClientTag = QStringLiteral("sync");
const QString kWorkerSwitch = QStringLiteral("--kivo-sync");

// What one out-of-process run has seen so far.
struct WorkerRun {
    SyncJob job;
    SyncClient::ProgressFn onProgress;
    // Borrowed, and set before the process starts, because noteMove() uses it without a null
    // check.
    Clock *clock = nullptr;
    // A run may leave both a result and a failure; runOutOfProcess() then lets the failure win.
    std::optional<SyncJobResult> result;
    std::optional<QString> failure;
    // When the job last moved: an event other than a heartbeat that repeats
    // what the worker already reported.
    std::int64_t lastMoveMs = 0;
    QString lastMove;
    SyncLineSplitter out;
    SyncLineSplitter err;
    std::optional<QString> startFailure;
    // Set by the first ending that is noticed. The signal handlers and both timers test it, so a
    // later signal or tick does not change the outcome.
    bool finished = false;
    bool crashed = false;
    int exitCode = 0;
    // This flag and idleKilled are raised before the kill. The exit that follows looks like a
    // crash, and they let the run report the real cause.
    bool timedOut = false;
    bool idleKilled = false;
    SignalLatch ended;

    // The run goes on from the event loop, not inside the process's signal.
    static void end(const std::shared_ptr<WorkerRun> &run) {
        // The flag is set at once and the latch opened a turn later. The timer's lambda holds the
        // run, which keeps the latch alive until then.
        run->finished = true;
        QTimer::singleShot(0, &run->ended, [run] { run->ended.open(); });
    }

    void noteMove(const SyncEvent &event) {
        if (event.isProgress()) {
            // A heartbeat carries no counters and says only that the worker lives.
            if (event.status == QLatin1String("working") && !event.committed && !event.total)
                return;
            // A missing counter is written as -1, so it differs from a real 0. A repeated report
            // of 200 committed rows leaves the idle clock running, while 201 restarts it.
            const QString move = QStringLiteral("%1|%2|%3|%4|%5")
                                     .arg(event.phase.value_or(QString()), event.status.value_or(QString()))
                                     .arg(event.committed.value_or(-1))
                                     .arg(event.total.value_or(-1))
                                     .arg(event.finalized.value_or(false));
            if (move == lastMove)
                return;
            lastMove = move;
        }
        // Reached by each event that is not progress, such as hello or done, and by progress that
        // differs from the last.
        lastMoveMs = clock->monotonicMs();
    }

    void handleLine(const QString &raw) {
        const QString line = raw.trimmed();
        // Output that does not open a JSON object is passed over, so stray text on the worker's
        // standard output does no harm to the run.
        if (!line.startsWith(QLatin1Char('{')))
            return;
        try {
            const Json json = Json::parse(line.toStdString());
            if (!json.is_object())
                return;
            const SyncEvent event = SyncEvent::fromJson(json);
            noteMove(event);
            if (event.isHello()) {
                KivoLog::i(kSyncClientTag, QStringLiteral("worker hello"));
            } else if (event.isProgress()) {
                // Runs inside the try block: a standard exception from the callback is logged as a
                // bad line and does not escape into the process's signal.
                if (onProgress)
                    onProgress(event);
            } else if (event.isDone()) {
                // Only kept here. The run still waits for the process to exit, and an error event
                // or timeout after this point overrules it.
                result = event.result();
            } else if (event.isError()) {
                failure = event.error.value_or(QStringLiteral("sync worker error"));
            }
        } catch (const std::exception &error) {
            KivoLog::w(kSyncClientTag,
                       QStringLiteral("bad worker line: %1 (%2)").arg(line, errorText(error)));
        }
    }

    void handleStderr(const QString &raw) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && SyncClient::isNotableWorkerStderr(line))
            KivoLog::w(kSyncClientTag, QStringLiteral("worker stderr: ") + line);
    }

    void readOutput(QProcess *process) {
        for (const QString &line : out.feed(process->readAllStandardOutput()))
            handleLine(line);
    }
    void readErrors(QProcess *process) {
        for (const QString &line : err.feed(process->readAllStandardError()))
            handleStderr(line);
    }
    // Takes what is still in the pipes when the process has exited, then what the splitters hold
    // back. The done event may be among these last bytes, so this must run before the outcome is
    // judged.
    void drain(QProcess *process) {
        readOutput(process);
        readErrors(process);
        for (const QString &line : out.finish())
            handleLine(line);
        for (const QString &line : err.finish())
            handleStderr(line);
    }
};

void killProcess(QProcess *process) {
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
}

// Ticks until stopped; kills the worker once it has been idle too long.
class IdleWatchdog {
public:
    IdleWatchdog(Clock &clock, std::int64_t tickMs, std::function<void()> tick)
        : m_clock(clock), m_tickMs(tickMs), m_tick(std::move(tick)) {
        // The first tick comes one full interval after construction, not at once.
        arm();
    }
    ~IdleWatchdog() { m_timer.cancel(); }

private:
    void arm() {
        // Each tick arms the next after its work is done, so ticks cannot pile up when one takes
        // long.
        m_timer = m_clock.callAfter(m_tickMs, &m_context, [this] {
            m_tick();
            arm();
        });
    }
    Clock &m_clock;
    std::int64_t m_tickMs;
    std::function<void()> m_tick;
    QObject m_context;
    Clock::Timer m_timer;
};

} // namespace

bool isKivoSyncWorkerArgs(const QStringList &args) {
    for (const QString &arg : args) {
        // Accepts "--kivo-sync" and "--kivo-sync=x" but not "--kivo-syncer", which a bare prefix
        // test would let in. runOutOfProcess() starts the child with the same switch.
        if (arg == kWorkerSwitch || arg.startsWith(kWorkerSwitch + QLatin1Char('=')))
            return true;
    }
    return false;
}

SyncClient::SyncClient(SyncClientOptions options) : m_options(std::move(options)) {
    // In-process runs dump real panels like the worker process does.
    if (!m_options.engine.xtream)
        m_options.engine.xtream = xtreamPanelDumpFactory();
}

SyncClient::~SyncClient() {
    *m_alive = false;
    cancel();
}

IptvSource SyncClient::mergedGuideSource(const QStringList &epgUrls) {
    IptvSource source(QStringLiteral("xmltv-merged"), QStringLiteral("XMLTV"), IptvSourceType::xmltv,
                      DateTime::fromMsSinceEpoch(0));
    // A source has room for one address, so it carries the first; the complete list travels in the
    // job's epgUrls. With an empty list epgUrl stays unset.
    if (!epgUrls.isEmpty())
        source.epgUrl = epgUrls.first();
    source.epgEnabled = true;
    source.channelCount = 0;
    source.vodCount = 0;
    source.catalogVersion = 1;
    source.enabled = true;
    source.vodEnabled = true;
    return source;
}

bool SyncClient::isNotableWorkerStderr(const QString &line) {
    // The match is case-sensitive and " error" needs the space before it: "read error" is logged,
    // while "Error: read" is not.
    return line.contains(QLatin1String(" E/")) || line.contains(QLatin1String(" W/")) ||
           line.startsWith(QLatin1String("E/")) || line.startsWith(QLatin1String("W/")) ||
           line.contains(QLatin1String(" error")) || line.contains(QLatin1String("Exception"));
}

QCoro::Task<SyncJobResult> SyncClient::run(SyncJob job, ProgressFn onProgress) {
    SyncScheduler &scheduler = m_options.scheduler ? *m_options.scheduler : SyncScheduler::instance();
    // Taken before the job is moved into the action below.
    const QString key = job.schedulerKey();
    std::shared_ptr<bool> alive = m_alive;
    // The lambda is a coroutine and reads its captures through the closure, so the closure has to
    // stay alive until its task has finished.
    std::function<QCoro::Task<SyncJobResult>()> action =
        [this, alive, job = std::move(job),
         onProgress = std::move(onProgress)]() -> QCoro::Task<SyncJobResult> {
        // The client may be destroyed while the job is queued. This test has to come before
        // m_options or any other member is read.
        if (!*alive)
            throw UserFacingError(QStringLiteral("sync client closed"));
        // Decided when the job's turn comes, not when it was queued, so a switch changed in
        // between takes effect. A value set in the options goes before the switch.
        const bool inProcess = m_options.inProcess ? *m_options.inProcess : !shouldLoadEpgViaSyncEngine();
        if (inProcess) {
            SyncEngine engine(m_options.engine);
            QCoro::Task<SyncJobResult> running = engine.run(job, onProgress);
            co_return co_await running;
        }
        QCoro::Task<SyncJobResult> running = runOutOfProcess(job, onProgress);
        co_return co_await running;
    };
    // Named before it is awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    QCoro::Task<SyncJobResult> queued = scheduler.enqueue(std::move(action), key);
    co_return co_await queued;
}

QCoro::Task<SyncJobResult> SyncClient::runXtreamLive(IptvSource source, QString profileId,
                                                     QHash<QString, QString> epgDisplayNames,
                                                     QHash<QString, QString> preferredLiveQualities,
                                                     std::vector<IptvCategory> liveCategories,
                                                     ProgressFn onProgress,
                                                     std::optional<ProxySettings> proxy) {
    SyncJob job;
    job.op = SyncOp::xtreamLive;
    job.reason = SyncReason::manual;
    job.profileId = std::move(profileId);
    job.source = std::move(source);
    job.epgDisplayNames = std::move(epgDisplayNames);
    job.preferredLiveQualities = std::move(preferredLiveQualities);
    job.liveCategories = std::move(liveCategories);
    job.proxy = std::move(proxy);
    QCoro::Task<SyncJobResult> running = run(std::move(job), std::move(onProgress));
    co_return co_await running;
}

QCoro::Task<SyncJobResult> SyncClient::runXtreamVod(IptvSource source, QString profileId,
                                                    ProgressFn onProgress,
                                                    std::optional<ProxySettings> proxy) {
    SyncJob job;
    job.op = SyncOp::xtreamVod;
    job.reason = SyncReason::manual;
    job.profileId = std::move(profileId);
    job.source = std::move(source);
    job.proxy = std::move(proxy);
    QCoro::Task<SyncJobResult> running = run(std::move(job), std::move(onProgress));
    co_return co_await running;
}

QCoro::Task<SyncJobResult> SyncClient::runXmltvEpg(QStringList epgUrls, QStringList warmEpgUrls,
                                                   QString profileId, SyncReason reason, QString trigger,
                                                   ProgressFn onProgress,
                                                   std::optional<ProxySettings> proxy) {
    SyncJob job;
    job.op = SyncOp::xmltvEpg;
    job.reason = reason;
    job.profileId = std::move(profileId);
    // Reads epgUrls, so it must stay ahead of the move two lines below.
    job.source = mergedGuideSource(epgUrls);
    job.trigger = std::move(trigger);
    job.epgUrls = std::move(epgUrls);
    job.warmEpgUrls = std::move(warmEpgUrls);
    job.proxy = std::move(proxy);
    QCoro::Task<SyncJobResult> running = run(std::move(job), std::move(onProgress));
    co_return co_await running;
}

bool SyncClient::isRunning() const {
    // Tells of a child process only: a job that runs in this process or still waits in the queue
    // reads as not running.
    return !m_process.isNull();
}

void SyncClient::cancel() {
    // Stops the current child and nothing else; queued jobs and runs in this process go on. The
    // run itself ends through the finished signal and fails unless a done event had already been
    // read.
    QPointer<QProcess> process = m_process;
    m_process.clear();
    killProcess(process);
}

QCoro::Task<SyncJobResult> SyncClient::runOutOfProcess(SyncJob job, ProgressFn onProgress) {
    const QString exe =
        m_options.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.executable;
    const QString opName = kSyncOpNames.name(job.op);
    KivoLog::i(kSyncClientTag,
               QStringLiteral("spawn worker exe=%1 source=%2 op=%3").arg(exe, job.source.id, opName));

    Clock &clock = m_options.clock ? *m_options.clock : Clock::system();
    const std::shared_ptr<bool> alive = m_alive;
    auto state = std::make_shared<WorkerRun>();
    state->job = std::move(job);
    state->onProgress = std::move(onProgress);
    state->clock = &clock;

    // Deleted later, so no signal arrives at a freed run.
    std::unique_ptr<QProcess, void (*)(QProcess *)> process(new QProcess, [](QProcess *p) {
        // Handlers come off first, so the kill on the next line cannot call back into a run that
        // is being torn down.
        p->disconnect();
        killProcess(p);
        p->deleteLater();
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIVO_SYNC_WORKER"), QStringLiteral("1"));
    process->setProgram(exe);
    process->setArguments({kWorkerSwitch});
    process->setWorkingDirectory(QFileInfo(exe).absolutePath());
    process->setProcessEnvironment(env);
    QProcess *raw = process.get();
    const QByteArray jobLine = state->job.toLine();
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [state, raw] { state->readOutput(raw); });
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [state, raw] { state->readErrors(raw); });
    QObject::connect(raw, &QProcess::started, raw, [raw, jobLine] {
        // The write waits for the started signal. Closing the channel afterwards gives the worker
        // an end of input, which marks the job as complete.
        raw->write(jobLine);
        raw->closeWriteChannel();
    });
    QObject::connect(raw, &QProcess::errorOccurred, raw, [state, raw](QProcess::ProcessError error) {
        // A process that fails to start sends no finished signal, so the run has to be ended here.
        // Other errors, such as a crash, are left to the finished handler.
        if (error != QProcess::FailedToStart || state->finished)
            return;
        state->startFailure = QStringLiteral("sync worker could not start: ") + raw->errorString();
        WorkerRun::end(state);
    });
    QObject::connect(raw, &QProcess::finished, raw, [state, raw](int code, QProcess::ExitStatus status) {
        if (state->finished)
            return;
        state->drain(raw);
        state->exitCode = code;
        state->crashed = status == QProcess::CrashExit;
        WorkerRun::end(state);
    });

    m_process = raw;
    // Idle time counts from the launch. Left at 0, the first tick could take the clock's whole
    // reading for idleness and kill a healthy worker.
    state->lastMoveMs = clock.monotonicMs();
    process->start();

    std::optional<IdleWatchdog> watchdog;
    const std::int64_t idleLimit = m_options.idleLimitMs;
    watchdog.emplace(clock, m_options.watchdogTickMs, [state, raw, &clock, idleLimit, opName] {
        const std::int64_t idle = clock.monotonicMs() - state->lastMoveMs;
        // The limit itself is still allowed: with a limit of 90,000 ms and a tick each 5,000 ms, a
        // worker silent from the start survives the tick at 90,000 and is killed at 95,000.
        if (state->finished || idle <= idleLimit)
            return;
        KivoLog::w(kSyncClientTag,
                   QStringLiteral("worker idle %1s — killing op=%2").arg(idle / 1000).arg(opName));
        state->idleKilled = true;
        killProcess(raw);
    });
    QObject total;
    // Counts from the launch whatever the worker reports, so steady progress does not extend it.
    Clock::Timer totalTimer = clock.callAfter(m_options.totalLimitMs, &total, [state, raw] {
        if (state->finished)
            return;
        state->timedOut = true;
        killProcess(raw);
    });

    if (!state->ended.isOpen())
        co_await state->ended.wait();
    // Both timers hold the bare process pointer, so they are stopped before the process is let go
    // at the end of this coroutine.
    totalTimer.cancel();
    watchdog.reset();
    // The flag is tested first because m_process is gone with the client. The comparison keeps
    // this run from clearing a pointer that no longer stands for its own process.
    if (*alive && m_process == raw)
        m_process.clear();

    // The order of these checks ranks the causes. A start failure or the total limit fails the run
    // even if a result was read, whereas a worker killed as idle after its done event still counts
    // as successful.
    if (state->startFailure)
        throw UserFacingError(*state->startFailure);
    if (state->timedOut)
        throw UserFacingError(QStringLiteral("sync worker timed out"));
    if (state->idleKilled && !state->result)
        throw UserFacingError(
            QStringLiteral("sync worker made no progress for %1 s").arg(m_options.idleLimitMs / 1000.0));
    if (state->out.hasError() || state->err.hasError())
        throw DecodeError(QStringLiteral("sync worker output is not valid UTF-8"));
    if (state->failure)
        throw UserFacingError(*state->failure);
    // The exit code matters only without a result: a worker that reported done and then exited
    // with 1 has still succeeded.
    if (!state->result) {
        if (state->crashed || state->exitCode != 0)
            throw UserFacingError(QStringLiteral("sync worker exited %1").arg(state->exitCode));
        throw UserFacingError(QStringLiteral("sync worker finished without done event"));
    }
    KivoLog::i(kSyncClientTag,
               QStringLiteral("worker result skipped=%1 sqlCount=%2")
                   .arg(state->result->skipped ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(state->result->sqlCount));
    co_return std::move(*state->result);
}

} // namespace kivo
