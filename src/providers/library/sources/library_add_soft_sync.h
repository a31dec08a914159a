// The soft syncs that follow an add, an import or a resumed sync: started at
// once when the home reveal has settled, else kept and started once it has.
// Part of sources, which owns it.
#pragma once

#include "providers/library/sources/library_sources_context.h"
#include "providers/library/sources/source_sync_options.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class SourceShellGate;

struct LibraryAddSoftSyncState {
    // Sources added before the home reveal, synced once it settles.
    QStringList deferredAddSoftSyncIds;
    bool deferredAddSoftSyncFlushRunning = false;
};

class LibraryAddSoftSync {
public:
    using SyncHook = std::function<QCoro::Task<>(QString sourceId, SourceSyncOptions options)>;

    // `syncHook` is the part's sync hook, read at each start; `guard` is the
    // part's lifetime token.
    LibraryAddSoftSync(const SyncHook &syncHook, SourceShellGate &shell, DisposalToken disposal,
                       SourcesGuard guard);
    LibraryAddSoftSync(const LibraryAddSoftSync &) = delete;
    LibraryAddSoftSync &operator=(const LibraryAddSoftSync &) = delete;

    // A soft sync now through the sync hook; logs and does nothing while it is unset.
    void startAddSoftSync(const QString &sourceId, const QString &reason);
    // A soft sync now when the home reveal has settled, else once it has.
    void kickSoftSyncAfterHomeReady(const QString &sourceId, const QString &reason);
    const QStringList &deferredAddSoftSyncIds() const { return m_state.deferredAddSoftSyncIds; }
    bool deferredAddSoftSyncFlushRunning() const { return m_state.deferredAddSoftSyncFlushRunning; }

private:
    QCoro::Task<> flushDeferredAddSoftSync();

    const SyncHook &m_syncHook;
    SourceShellGate &m_shell;
    DisposalToken m_disposal;
    SourcesGuard m_guard;
    LibraryAddSoftSyncState m_state;
};

} // namespace kivo
