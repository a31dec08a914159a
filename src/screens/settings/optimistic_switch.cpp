/*
 * Carries a toggle from the tap to the changed signal in stages: toggleTo, the settle timer,
 * afterSettle, afterNextFrame, a low-priority event and atIdle. A token taken from m_generation
 * travels along, and the later stages stop when it no longer matches, so raising the counter is
 * enough to cancel a delivery already under way. The pending value in m_optimistic is separate
 * from that: delivery leaves it set, and it goes when setValue brings a new value or revert() is
 * called.
 */
#include "screens/settings/optimistic_switch.h"

#include "compat/frame_scheduler.h"
#include "platform/reduced_motion.h"
#include "platform/tv_platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace kivo {

namespace {

Clock *&testClock() {
    static Clock *clock = nullptr;
    return clock;
}

// Registered at run time so that the id cannot clash with another custom event type in the
// process.
const QEvent::Type kIdleEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The delivery of one toggle, posted below every ordinary event.
class IdleDelivery final : public QEvent {
public:
    IdleDelivery(int token, bool value) : QEvent(kIdleEvent), token(token), value(value) {}
    const int token;
    const bool value;
};

} // namespace

OptimisticSwitch::OptimisticSwitch(QObject *parent) : OptimisticSwitch(Options{}, parent) {}

OptimisticSwitch::OptimisticSwitch(Options options, QObject *parent)
    : QObject(parent), m_options(options) {
    // The clock is settled here once, so a test clock set later does not reach switches that
    // already exist.
    if (!m_options.clock)
        m_options.clock = testClock() ? testClock() : &Clock::system();
    // Platform changes matter only while the owner has set no value of its own.
    connect(&ReducedMotion::instance(), &ReducedMotion::changed, this, [this] {
        if (!m_reducedMotion)
            emit reducedMotionChanged();
    });
}

OptimisticSwitch::~OptimisticSwitch() {
    dispose();
}

void OptimisticSwitch::setClockForTesting(Clock *clock) {
    testClock() = clock;
}

void OptimisticSwitch::setValue(bool value) {
    if (value == m_value)
        return;
    // Taken before the change, to tell afterwards whether the shown value or the pending state
    // moved.
    const bool before = effectiveValue();
    const bool wasPending = pending();
    m_value = value;
    emit valueChanged();
    // Take a value of false toggled on: true from the parent clears the pending state, but the
    // token stays valid and changed(true) is still delivered. Toggled on and off again, false is
    // pending; true from the parent then differs and cancels the delivery.
    if (m_optimistic) {
        if (*m_optimistic != value) {
            // The parent's value wins over a change still waiting.
            m_settleTimer.cancel();
            ++m_generation;
        }
        m_optimistic.reset();
    }
    if (effectiveValue() != before || pending() != wasPending)
        emit effectiveValueChanged();
}

void OptimisticSwitch::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

bool OptimisticSwitch::reducedMotion() const {
    return m_reducedMotion.value_or(ReducedMotion::instance().reduced());
}

void OptimisticSwitch::setReducedMotion(bool reduced) {
    // An unset optional equals neither true nor false, so the first call takes effect even when it
    // matches the platform.
    if (m_reducedMotion == reduced)
        return;
    m_reducedMotion = reduced;
    emit reducedMotionChanged();
}

QQuickItem *OptimisticSwitch::item() const {
    return m_item.data();
}

void OptimisticSwitch::setItem(QQuickItem *item) {
    if (m_item == item)
        return;
    m_item = item;
    emit itemChanged();
}

bool OptimisticSwitch::tvShell() const {
    return TvPlatform::isTvShell();
}

void OptimisticSwitch::toggle() {
    toggleTo(!effectiveValue());
}

void OptimisticSwitch::toggleTo(bool value) {
    if (!m_enabled || m_disposed || value == effectiveValue())
        return;
    m_optimistic = value;
    emit effectiveValueChanged();
    // A listener may delete or dispose this switch during the signal, so both are checked before
    // going on.
    QPointer<OptimisticSwitch> self(this);
    emit changedImmediate(value);
    if (!self || m_disposed)
        return;
    // Three quick toggles take tokens 1, 2 and 3; the deliveries for 1 and 2 then fail the check
    // in current().
    const int token = ++m_generation;
    m_settleTimer.cancel();
    if (reducedMotion()) {
        afterSettle(token, value);
        return;
    }
    m_settleTimer = m_options.clock->callAfter(kSettleMs, this, [this, token, value] { afterSettle(token, value); });
}

void OptimisticSwitch::dispose() {
    m_disposed = true;
    m_settleTimer.cancel();
}

// The counter is raised even with nothing pending, because a delivery may still be under way after
// the parent confirmed its value.
void OptimisticSwitch::revert() {
    m_settleTimer.cancel();
    ++m_generation;
    if (!m_optimistic)
        return;
    m_optimistic.reset();
    emit effectiveValueChanged();
}

void OptimisticSwitch::afterSettle(int token, bool value) {
    if (!current(token))
        return;
    QPointer<OptimisticSwitch> self(this);
    auto deliver = [self, token, value] {
        if (self)
            self->afterNextFrame(token, value);
    };
    if (FrameScheduler *frames = m_options.frames ? m_options.frames : FrameScheduler::instance()) {
        frames->addPostFrameCallback(deliver);
        frames->scheduleFrame();
        return;
    }
    QQuickWindow *window = m_item ? m_item->window() : nullptr;
    if (!window) {
        // Nothing paints this row: the frame is the next turn of the loop.
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
        return;
    }
    // The handler needs its own connection in order to end it, but connect() returns that only
    // afterwards; the shared holder bridges the gap. The signal can come from the render thread,
    // so it is queued to this object's thread.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(
        window, &QQuickWindow::frameSwapped, this,
        [once, deliver] {
            QObject::disconnect(*once);
            deliver();
        },
        Qt::QueuedConnection);
    // Asks for a frame, as an unchanged window may not paint one by itself.
    window->update();
}

void OptimisticSwitch::afterNextFrame(int token, bool value) {
    if (!current(token))
        return;
    // The event queue takes ownership of the event, and drops it if this object is destroyed
    // first.
    QCoreApplication::postEvent(this, new IdleDelivery(token, value), Qt::LowEventPriority);
}

void OptimisticSwitch::atIdle(int token, bool value) {
    if (!current(token))
        return;
    emit changed(value);
}

bool OptimisticSwitch::event(QEvent *event) {
    if (event->type() == kIdleEvent) {
        const auto *delivery = static_cast<IdleDelivery *>(event);
        atIdle(delivery->token, delivery->value);
        return true;
    }
    return QObject::event(event);
}

} // namespace kivo
