/*
 * Decides whether a Back press is swallowed, given to the handler or left to close the screen,
 * using time windows and a pending-leave flag shared by the key and pop paths.
 */
#include "widgets/tv/tv_back_gate.h"

namespace kivo {

bool TvBackGate::claim() {
    const std::int64_t now = m_clock->monotonicMs();
    // After a back accepted at 1000, one at 1100 is refused and leaves the stored time alone, so
    // one at 1125 passes.
    if (m_lastBackAt && now - *m_lastBackAt < kRefuseMs)
        return false;
    m_lastBackAt = now;
    return true;
}

void TvBackGate::armAbsorbLeave() {
    m_absorbLeaveUntil = m_clock->monotonicMs() + kAbsorbMs;
}

bool TvBackGate::takeAbsorbLeave() {
    if (!m_absorbLeaveUntil)
        return false;
    const std::int64_t until = *m_absorbLeaveUntil;
    m_absorbLeaveUntil.reset();
    return m_clock->monotonicMs() < until;
}

void TvBackGate::reset() {
    m_lastBackAt.reset();
    m_absorbLeaveUntil.reset();
}

bool TvBackDispatcher::handleKey() {
    if (!gate.claim())
        return true;
    if (gate.takeAbsorbLeave())
        return true;
    if (handler && handler()) {
        gate.armAbsorbLeave();
        return true;
    }
    m_leavePending = true;
    return false;
}

bool TvBackDispatcher::handle() {
    // handleKey() already judged this press. Asking the gate again within 120 ms would refuse it
    // and the screen would stay.
    if (m_leavePending) {
        m_leavePending = false;
        return false;
    }
    if (!gate.claim())
        return true;
    if (gate.takeAbsorbLeave())
        return true;
    const bool consumed = handler && handler();
    if (consumed)
        gate.armAbsorbLeave();
    return consumed;
}

bool TvBackDispatcher::takeLeavePending() {
    const bool was = m_leavePending;
    m_leavePending = false;
    return was;
}

void TvBackDispatcher::detach() {
    handler = nullptr;
    m_leavePending = false;
}

} // namespace kivo
