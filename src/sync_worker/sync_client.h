#pragma once

#include "sync_worker/sync_engine.h"
#include "sync_worker/sync_protocol.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QProcess;

namespace kivo {

class Clock;
class SyncScheduler;

struct SyncClientOptions {
    // The worker executable; the running program when empty.
    QString executable;
    // Watchdog timers; the system clock when null.
    Clock *clock = nullptr;
    // The queue jobs wait in; SyncScheduler::instance() when null.
    SyncScheduler *scheduler = nullptr;
    // None: KIVO_SYNC_INPROCESS decides at each run.
    std::optional<bool> inProcess;
    // The engine of in-process runs.
    SyncEngineOptions engine;
    // A worker whose job has not moved for longer than the idle limit (only
    // heartbeats, or nothing at all) is killed at the next tick; the whole run
    // may take the total limit.
    std::int64_t idleLimitMs = 180'000;
    std::int64_t watchdogTickMs = 30'000;
    std::int64_t totalLimitMs = 7'200'000;
};

// Runs catalogue sync jobs through the process-wide serial scheduler, each in
// a sync worker process (the program started again with --kivo-sync) or,
// with KIVO_SYNC_INPROCESS=1, in the app's own engine. Serves one job at a
// time; its thread's event loop only.
class SyncClient {
public:
    using ProgressFn = std::function<void(const SyncEvent &event)>;

    explicit SyncClient(SyncClientOptions options = {});
    ~SyncClient();
    SyncClient(const SyncClient &) = delete;
    SyncClient &operator=(const SyncClient &) = delete;

    // The job's result once it has run; `onProgress` gets its progress events
    // (in process also the done event).
    QCoro::Task<SyncJobResult> run(SyncJob job, ProgressFn onProgress = {});

    QCoro::Task<SyncJobResult>
    runXtreamLive(IptvSource source, QString profileId, QHash<QString, QString> epgDisplayNames,
                  QHash<QString, QString> preferredLiveQualities, std::vector<IptvCategory> liveCategories,
                  ProgressFn onProgress = {}, std::optional<ProxySettings> proxy = std::nullopt);
    QCoro::Task<SyncJobResult> runXtreamVod(IptvSource source, QString profileId, ProgressFn onProgress = {},
                                            std::optional<ProxySettings> proxy = std::nullopt);
    QCoro::Task<SyncJobResult> runXmltvEpg(QStringList epgUrls, QStringList warmEpgUrls, QString profileId,
                                           SyncReason reason, QString trigger, ProgressFn onProgress = {},
                                           std::optional<ProxySettings> proxy = std::nullopt);

    // Kills the running worker, if any.
    void cancel();
    bool isRunning() const;

    // The source of a guide job: "xmltv-merged", guide address the first feed.
    static IptvSource mergedGuideSource(const QStringList &epgUrls);
    // Whether a worker's standard error line is journalled again.
    static bool isNotableWorkerStderr(const QString &line);

private:
    QCoro::Task<SyncJobResult> runOutOfProcess(SyncJob job, ProgressFn onProgress);

    SyncClientOptions m_options;
    QPointer<QProcess> m_process;
    // False once the client is destroyed; runs still under way check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// True when an argument is "--kivo-sync" or begins with "--kivo-sync=".
bool isKivoSyncWorkerArgs(const QStringList &args);

} // namespace kivo
