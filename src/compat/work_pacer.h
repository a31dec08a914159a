#pragma once

#include "compat/ui_yield.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

// How a long job on an event loop gives way between its slices. On the UI
// loop a frame is let through (pumpUi) and pauses last 1 ms; headless (the
// sync worker, which draws no frames) the loop only gets one turn to run
// queued events, so no time is lost waiting for frames. Copies share one
// count of the time spent giving way.
class WorkPacer {
public:
    enum class Mode { ui, headless };

    WorkPacer() : WorkPacer(Mode::ui) {}
    explicit WorkPacer(Mode mode) : m_mode(mode), m_waitedUs(std::make_shared<std::int64_t>(0)) {}
    static WorkPacer ui() { return WorkPacer(Mode::ui); }
    static WorkPacer headless() { return WorkPacer(Mode::headless); }

    Mode mode() const { return m_mode; }

    // After a batch: pumpUi(label) on the UI loop.
    QCoro::Task<> frame(QString label) const;
    // Between worker messages: 1 ms on the UI loop.
    QCoro::Task<> pause() const;
    // The per-item check of a loop (yieldUiSlice on the UI loop).
    QCoro::Task<> slice(Stopwatch &stopwatch, qsizetype index, QString label) const;

    // Time spent in frame, pause and slice yields so far, in microseconds.
    std::int64_t waitedUs() const { return *m_waitedUs; }

private:
    QCoro::Task<> turn() const;

    Mode m_mode;
    std::shared_ptr<std::int64_t> m_waitedUs;
};

} // namespace kivo
