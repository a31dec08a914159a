// Sync bookkeeping of the sources part: soft-sync slots, per-source status
// texts and their paced tick, the activity test, the manual-sync focus hold,
// the sources awaiting their first catalogue and the last failure per
// source. Part of sources, which owns it.
#pragma once

#include "core/clock.h"
#include "core/json_read.h"
#include "models/iptv_source.h"
#include "providers/library/sources/library_sources_context.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Completion;
class LibrarySyncStatusTick;
class SourceGuideHooks;
class SourceNotices;
class SourceShellGate;
class SourceSyncActivity;
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

// The last failed attempt of a source (kept apart from lastSyncedAt).
struct SourceSyncFailure {
    qint64 atMs = 0;
    QString error;
    int consecutive = 0;
};

struct LibrarySyncStatusState {
    // Soft sync slots in use and the syncs waiting for one.
    int softSyncSlotsInUse = 0;
    std::vector<std::shared_ptr<Completion>> softSyncSlotWaiters;
    // Per-source status texts in insertion order (the latest is the last),
    // and when each was set.
    StringMap sourceSyncStatus;
    QHash<QString, std::int64_t> sourceSyncStatusAt;
    bool syncStatusTickScheduled = false;
    std::int64_t syncStatusTickAtMs = 0;
    Clock::Timer syncStatusTickTimer;
    // Sources that await their first catalogue while they sync.
    QSet<QString> firstCatalogSyncSourceIds;
    // Sources whose manual sync holds the desktop focus, and those whose
    // manual sync still expects its on-demand titles.
    QSet<QString> manualSyncFocusHolds;
    QSet<QString> manualSyncExpectVod;
    // The last failed attempt per source.
    QHash<QString, SourceSyncFailure> sourceSyncFailures;
};

class LibrarySyncStatus {
public:
    // The guard and timer context are the part's; `list` is its source list.
    LibrarySyncStatus(LibrarySourcesContext context, SourcesGuard guard, QObject *timerContext,
                      SourceShellGate &shell, SourceNotices &notices, SourceSyncActivity &activity,
                      const SharedList<IptvSource> &list);
    ~LibrarySyncStatus();
    LibrarySyncStatus(const LibrarySyncStatus &) = delete;
    LibrarySyncStatus &operator=(const LibrarySyncStatus &) = delete;

    LibrarySyncStatusState &state() { return m_state; }
    // The guide whose pending reloads run once a manual sync has its titles.
    void setGuideHooks(SourceGuideHooks &guide) { m_guide = &guide; }
    // The status tick stops and waiting syncs are released.
    void dispose();
    // The small second notifier of the library: per-source status texts.
    LibrarySyncStatusTick &syncStatusTick() const { return *m_syncStatusTick; }

    // One soft sync before the home reveal settled, two after.
    int maxSoftSourceSyncs() const;
    QCoro::Task<> acquireSoftSourceSyncSlot(QString reason);
    void releaseSoftSourceSyncSlot();
    int softSyncSlotsInUse() const;
    // None or empty clears the status of the source.
    void setSourceSyncStatus(const QString &sourceId, const std::optional<QString> &text);
    std::optional<QString> syncStatusFor(const QString &sourceId) const;
    void clearSourceSyncStatusIfIdle(const QString &sourceId);
    // At most one tick per 500 ms while sync work is in flight; otherwise
    // one tick at idle priority.
    void scheduleSyncStatusTick();
    static constexpr std::int64_t kSyncStatusTickMs = 500;
    bool isSourceSyncActivity(const QString &sourceId) const;
    void beginManualSyncFocusHold(const QString &sourceId);
    void expectManualSyncVod(const QString &sourceId);
    void clearManualSyncExpectVod(const QString &sourceId);
    // Ends the hold once the source has no sync, live fill, VOD prefetch or
    // expected VOD left, or after 10 minutes.
    void scheduleEndManualSyncFocusHold(const QString &sourceId);
    bool shouldHoldDesktopFocusForSync() const;
    std::optional<SourceSyncFailure> lastSourceSyncFailure(const QString &sourceId) const;
    // Opportunistic syncs of a source that failed wait this long (doubling
    // per failure from 1 minute, at most 1 hour).
    static qint64 syncRetryBackoffMs(int consecutiveFailures);
    // Marks a source that awaits its first catalogue while it syncs.
    void markFirstCatalogSyncIfNeeded(const IptvSource &source);
    bool isFirstCatalogSyncRunning() const;

private:
    LibrarySourcesContext m_ctx;
    SourcesGuard m_guard;
    QObject *m_timerContext;
    SourceShellGate &m_shell;
    SourceNotices &m_notices;
    SourceSyncActivity &m_activity;
    const SharedList<IptvSource> &m_list;
    SourceGuideHooks *m_guide = nullptr;
    LibrarySyncStatusState m_state;
    std::unique_ptr<LibrarySyncStatusTick> m_syncStatusTick;
};

} // namespace kivo
