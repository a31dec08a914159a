/*
 * Emits changed() at once when no scheduler is installed, or when it is idle or running post-frame
 * callbacks. In the other phases the emission is queued as a post-frame callback. Both public
 * methods end in notifyNowOrDefer, where m_deferredNotifyPending folds further requests into the
 * one already queued.
 */
#include "compat/defer_notify.h"

#include "compat/frame_scheduler.h"

#include <QPointer>

namespace kivo {

namespace {
bool phaseAllowsNotify() {
    FrameScheduler *fs = FrameScheduler::instance();
    if (!fs)
        return true;
    const FramePhase p = fs->phase();
    return p == FramePhase::idle || p == FramePhase::postFrameCallbacks;
}
} // namespace

void DeferNotifyIfBuilding::notifyListeners() {
    if (notifyDisposed() || notifyGateClosed())
        return;
    notifyNowOrDefer(true);
}

void DeferNotifyIfBuilding::notifyListenersIgnoringGate() {
    if (notifyDisposed())
        return;
    notifyNowOrDefer(false);
}

void DeferNotifyIfBuilding::deliver() {
    onNotifyDelivered();
    emit changed();
}

void DeferNotifyIfBuilding::notifyNowOrDefer(bool respectGate) {
    if (notifyDisposed() || (respectGate && notifyGateClosed()))
        return;
    if (phaseAllowsNotify()) {
        deliver();
        return;
    }
    if (m_deferredNotifyPending)
        return;
    FrameScheduler *fs = FrameScheduler::instance();
    if (!fs) {
        deliver();
        return;
    }
    m_deferredNotifyPending = true;
    QPointer<DeferNotifyIfBuilding> self(this);
    fs->addPostFrameCallback([self, respectGate] {
        if (!self)
            return;
        // Cleared before the checks, so that a return there does not block later deferrals.
        self->m_deferredNotifyPending = false;
        // Checked again because the host may have been disposed or closed its gate since queueing.
        if (self->notifyDisposed() || (respectGate && self->notifyGateClosed()))
            return;
        self->deliver();
    });
}

} // namespace kivo
