/*
 * Keeps the process-wide scheduler in a QPointer, so instance() turns null once that object is
 * destroyed. finishFrame closes a frame: callbacks run in the order they were added, the phase
 * returns to idle, then frameEnded is emitted.
 */
#include "compat/frame_scheduler.h"

#include <QPointer>

namespace kivo {

namespace {
QPointer<FrameScheduler> &installed() {
    static QPointer<FrameScheduler> scheduler;
    return scheduler;
}
} // namespace

FrameScheduler *FrameScheduler::instance() { return installed().data(); }

// Takes no ownership; the previous scheduler is returned so the caller can put it back.
FrameScheduler *FrameScheduler::install(FrameScheduler *scheduler) {
    FrameScheduler *previous = installed().data();
    installed() = scheduler;
    return previous;
}

void FrameSchedulerBase::addPostFrameCallback(std::function<void()> callback) {
    m_postFrame.push_back(std::move(callback));
}

void FrameSchedulerBase::finishFrame() {
    m_phase = FramePhase::postFrameCallbacks;
    // Callbacks added while these run wait for the next frame.
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(m_postFrame);
    // A callback may delete this scheduler, after which no member can be touched.
    QPointer<FrameSchedulerBase> self(this);
    for (auto &cb : callbacks)
        cb();
    if (!self)
        return;
    m_phase = FramePhase::idle;
    emit frameEnded();
}

TimerFrameScheduler::TimerFrameScheduler(int frameMs, QObject *parent) : FrameSchedulerBase(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        setPhase(FramePhase::persistentCallbacks);
        finishFrame();
    });
}

void TimerFrameScheduler::scheduleFrame() {
    // Requests made while the timer runs share its frame.
    if (!m_timer.isActive())
        m_timer.start();
}

} // namespace kivo
