// The soft syncs that follow an add, an import or a resumed sync, and those
// kept until the home reveal settles.
#include "providers/library/sources/library_add_soft_sync.h"

#include "providers/library/sources/source_shell_gate.h"

#include "compat/detach.h"
#include "services/diagnostics/kivo_log.h"

#include <utility>

namespace kivo {

namespace {

const QString kAddSoftSyncTag = QStringLiteral("source");

} // namespace

LibraryAddSoftSync::LibraryAddSoftSync(const SyncHook &syncHook, SourceShellGate &shell,
                                       DisposalToken disposal, SourcesGuard guard)
    : m_syncHook(syncHook), m_shell(shell), m_disposal(disposal), m_guard(std::move(guard)) {}

void LibraryAddSoftSync::startAddSoftSync(const QString &sourceId, const QString &reason) {
    if (!m_syncHook) {
        KivoLog::w(kAddSoftSyncTag, QStringLiteral("soft-sync unavailable id=") + sourceId +
                                        QStringLiteral(" reason=") + reason);
        return;
    }
    SourceSyncOptions options;
    options.blockUi = false;
    options.reason = reason;
    auto sync = m_syncHook; // the hook may be replaced while it runs
    // Nothing here waits for the sync, so the caller gets control back without learning how it
    // ended.
    detach(sync(sourceId, std::move(options)), kAddSoftSyncTag);
}

void LibraryAddSoftSync::kickSoftSyncAfterHomeReady(const QString &sourceId, const QString &reason) {
    if (m_disposal.disposed())
        return;
    if (m_shell.homeRevealSettled()) {
        startAddSoftSync(sourceId, reason);
        return;
    }
    // An id is kept once, however often it is kicked before the reveal. The reason of a kept kick
    // is only logged, because the flush starts them all as "add-deferred".
    if (!m_state.deferredAddSoftSyncIds.contains(sourceId))
        m_state.deferredAddSoftSyncIds.append(sourceId);
    KivoLog::i(kAddSoftSyncTag, QStringLiteral("defer soft-sync until home reveal id=") + sourceId +
                                    QStringLiteral(" pending=") +
                                    QString::number(m_state.deferredAddSoftSyncIds.size()) +
                                    QStringLiteral(" reason=") + reason);
    if (!m_state.deferredAddSoftSyncFlushRunning) {
        // Set before the task is made, since a QCoro task runs at once up to its first wait. A
        // second kick then finds the flag and only adds its id.
        m_state.deferredAddSoftSyncFlushRunning = true;
        detach(flushDeferredAddSoftSync(), kAddSoftSyncTag);
    }
}

QCoro::Task<> LibraryAddSoftSync::flushDeferredAddSoftSync() {
    // Copied into the coroutine frame, so the token can still be asked after the wait, when this
    // object may be gone.
    SourcesGuard self = m_guard;
    // Clears the flag and kicks ids that arrived during the flush, on every way out.
    struct Finish {
        SourcesGuard self;
        LibraryAddSoftSync *soft;
        ~Finish() {
            if (!self)
                return;
            soft->m_state.deferredAddSoftSyncFlushRunning = false;
            if (self.gone() || soft->m_state.deferredAddSoftSyncIds.isEmpty())
                return;
            // The list is emptied before the kicks, because a kick may append to it again. The
            // flag is already cleared by then, so such a kick can start a new flush.
            const QStringList late = std::exchange(soft->m_state.deferredAddSoftSyncIds, {});
            for (const QString &id : late)
                soft->kickSoftSyncAfterHomeReady(id, QStringLiteral("add-deferred"));
        }
    };
    Finish finish{self, this};

    co_await m_shell.waitUntilHomeRevealSettled();
    if (gone(self))
        co_return;
    // Taken out in one step: an id kept from here on lands in the emptied list, where Finish picks
    // it up, and cannot disturb the loop below.
    const QStringList pending = std::exchange(m_state.deferredAddSoftSyncIds, {});
    KivoLog::i(kAddSoftSyncTag,
               QStringLiteral("flush deferred soft-sync count=") + QString::number(pending.size()));
    for (const QString &id : pending) {
        // Starting a sync runs the hook's code at once, and that may end the part, so the token is
        // asked before each start.
        if (gone(self))
            co_return;
        startAddSoftSync(id, QStringLiteral("add-deferred"));
    }
}

} // namespace kivo
