#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace kivo {

// Where the toolkit is in producing a frame.
enum class FramePhase {
    idle,                // no frame in progress
    transientCallbacks,  // animation callbacks
    midFrameMicrotasks,  // work queued between them
    persistentCallbacks, // build, layout and paint
    postFrameCallbacks,  // after the frame
};

// The frame clock that frame-bound behaviour listens to: Qt Quick window
// signals in the app, a short timer headless, a manual fake in tests.
class FrameScheduler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual FramePhase phase() const = 0;
    // Runs `callback` once after the current (or next) frame; requests no frame.
    virtual void addPostFrameCallback(std::function<void()> callback) = 0;
    // Asks for a frame to be produced soon.
    virtual void scheduleFrame() = 0;

    bool isIdle() const { return phase() == FramePhase::idle; }

    // The process-wide scheduler; null until the app or a test installs one.
    static FrameScheduler *instance();
    static FrameScheduler *install(FrameScheduler *scheduler);

signals:
    // After the post-frame callbacks of each frame ran.
    void frameEnded();
};

// Shared frame bookkeeping: pending post-frame callbacks and the phase.
class FrameSchedulerBase : public FrameScheduler {
    Q_OBJECT
public:
    using FrameScheduler::FrameScheduler;
    FramePhase phase() const override { return m_phase; }
    void addPostFrameCallback(std::function<void()> callback) override;

protected:
    void setPhase(FramePhase phase) { m_phase = phase; }
    // Runs the post-frame callbacks registered so far, then goes idle.
    void finishFrame();

private:
    FramePhase m_phase = FramePhase::idle;
    std::vector<std::function<void()>> m_postFrame;
};

// Headless: a requested frame is a short timer tick.
class TimerFrameScheduler final : public FrameSchedulerBase {
    Q_OBJECT
public:
    explicit TimerFrameScheduler(int frameMs = 16, QObject *parent = nullptr);
    void scheduleFrame() override;

private:
    QTimer m_timer;
};

// Frames happen only when a test says so.
class ManualFrameScheduler final : public FrameSchedulerBase {
    Q_OBJECT
public:
    using FrameSchedulerBase::FrameSchedulerBase;
    void scheduleFrame() override { ++m_requests; }
    int frameRequests() const { return m_requests; }

    // Enters build/layout/paint; end it with endFrame().
    void beginFrame() { setPhase(FramePhase::persistentCallbacks); }
    void setFramePhase(FramePhase phase) { setPhase(phase); }
    void endFrame() { finishFrame(); }
    void runFrame() {
        beginFrame();
        endFrame();
    }

private:
    int m_requests = 0;
};

} // namespace kivo
