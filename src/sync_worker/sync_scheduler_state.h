#pragma once

#include <QString>
#include <optional>

namespace kivo {

// What diagnostics read of the serial catalogue sync queue.
class SyncSchedulerState {
public:
    virtual ~SyncSchedulerState() = default;
    // Jobs enqueued and not yet done (running or waiting); 0 when idle.
    virtual int depth() const = 0;
    // Key of the running job ("xtreamVod:<id>", ...); nothing between jobs.
    virtual std::optional<QString> runningJobKey() const = 0;
    // True while a job runs whose key starts with "xtreamVod:" or "xtreamLive:".
    virtual bool isCatalogWriterBusy() const { return isCatalogWriterJobKey(runningJobKey()); }

    static bool isCatalogWriterJobKey(const std::optional<QString> &key) {
        return key && (key->startsWith(QLatin1String("xtreamVod:")) ||
                       key->startsWith(QLatin1String("xtreamLive:")));
    }
};

// A state set by hand, for tests and for callers without a scheduler.
class FixedSyncSchedulerState final : public SyncSchedulerState {
public:
    int depthValue = 0;
    std::optional<QString> runningKey;

    int depth() const override { return depthValue; }
    std::optional<QString> runningJobKey() const override { return runningKey; }
};

} // namespace kivo
