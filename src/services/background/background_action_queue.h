#pragma once

#include "core/clock.h"
#include "core/enum_names.h"
#include "services/background/completion.h"

#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

enum class BackgroundPriority { high, normal, low };
inline constexpr EnumNames<BackgroundPriority, 3> kBackgroundPriorityNames{"BackgroundPriority",
                                                                           {"high", "normal", "low"}};

// Runs opportunistic background actions one at a time by priority, paused
// while the app is in the background, holding low-priority work back after a
// resume and spacing it out during start-up. UI thread only; the queue must
// outlive its drain (the owner keeps it for the profile's lifetime).
class BackgroundActionQueue {
public:
    using Action = std::function<QCoro::Task<>()>;

    static constexpr std::int64_t kResumeGraceMs = 8000;
    static constexpr std::int64_t kLowGapMs = 750;
    static constexpr std::int64_t kColdStartLowGapMs = 1400;
    static constexpr std::int64_t kColdStartPauseMs = 220;

    explicit BackgroundActionQueue(Clock &clock = Clock::system()) : m_clock(clock) {}
    // An action still running (waiting) when the queue goes ends on its own;
    // the drain then touches nothing of the queue.
    ~BackgroundActionQueue() { *m_alive = false; }
    BackgroundActionQueue(const BackgroundActionQueue &) = delete;
    BackgroundActionQueue &operator=(const BackgroundActionQueue &) = delete;

    // Replaces a waiting action of the same name. Finishes when the action
    // has run (with its failure) or was dropped unrun.
    QCoro::Task<> enqueue(Action action, QString name, BackgroundPriority priority);
    int pendingCount() const { return int(m_queue.size()); }
    bool shouldDeferIdleWork() const;
    void setPaused(bool paused);
    void setColdStartMode(bool on);
    int cancelPending(const QSet<QString> &names);

    bool isDraining() const { return m_draining; }

private:
    struct Entry {
        QString name;
        BackgroundPriority priority;
        Action action;
        std::shared_ptr<Completion> completion;
    };

    void startDrain();
    QCoro::Task<> drain();
    QCoro::Task<> sleep(std::int64_t ms);

    Clock &m_clock;
    std::deque<Entry> m_queue;
    bool m_draining = false;
    bool m_paused = false;
    std::optional<std::int64_t> m_resumedAtMs;
    bool m_lowGapPending = false;
    bool m_coldStart = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
