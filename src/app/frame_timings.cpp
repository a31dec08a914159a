/*
 * Times each frame of a Qt Quick window by stamping four of its signals, from the start of
 * synchronising to the swap. One record is filled under a mutex, then copied out and cleared at
 * the swap, so the callback gets its own copy and runs without the lock.
 */
#include "app/frame_timings.h"

#include <QQuickWindow>
#include <chrono>

namespace kivo {

namespace {

// A monotonic clock, so a change of the system time cannot distort a duration.
std::int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

FrameTimingSource::FrameTimingSource(QQuickWindow *window, std::function<void(const FrameTiming &)> onFrame)
    : QObject(window), m_onFrame(std::move(onFrame)) {
    // The window's frame signals come from the render thread: timestamps are
    // taken there, the finished frame is queued to this object's thread.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this] {
            std::lock_guard lock(m_mutex);
            m_current = FrameTiming{};
            m_current.vsyncStartUs = nowUs();
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            std::lock_guard lock(m_mutex);
            m_syncEndUs = nowUs();
            m_current.buildUs = m_syncEndUs - m_current.vsyncStartUs;
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::beforeRendering, this,
        [this] {
            std::lock_guard lock(m_mutex);
            m_renderStartUs = nowUs();
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            FrameTiming frame;
            {
                std::lock_guard lock(m_mutex);
                // Zero means that no synchronising was seen since the last swap, so there is no
                // frame to report.
                if (m_current.vsyncStartUs == 0)
                    return;
                m_current.rasterFinishUs = nowUs();
                // With synchronising done at 5,000 µs, rendering begun at 6,000 and the swap at
                // 9,000, this gives 3,000.
                m_current.rasterUs =
                    m_current.rasterFinishUs - (m_renderStartUs ? m_renderStartUs : m_syncEndUs);
                frame = m_current;
                m_current = FrameTiming{};
            }
            QMetaObject::invokeMethod(
                this, [this, frame] { m_onFrame(frame); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace kivo
