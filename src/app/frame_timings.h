#pragma once

#include "app/startup.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>

class QQuickWindow;

namespace kivo {

// Collects the build and render timings of a Qt Quick window's frames (the
// render thread's signals) and hands each frame to the UI thread.
class FrameTimingSource : public QObject {
    Q_OBJECT
public:
    explicit FrameTimingSource(QQuickWindow *window, std::function<void(const FrameTiming &)> onFrame);

private:
    std::function<void(const FrameTiming &)> m_onFrame;
    std::mutex m_mutex;
    FrameTiming m_current;
    std::int64_t m_syncEndUs = 0;
    std::int64_t m_renderStartUs = 0;
};

} // namespace kivo
