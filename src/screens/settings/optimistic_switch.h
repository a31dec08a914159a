#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQuickItem;

namespace kivo {

class FrameScheduler;

// The state of a settings switch row: the switch shows a toggle at once,
// and the option's change is reported once per burst of toggles, after the
// switch has moved (120 ms, none with reduced motion), the next frame has
// been painted and the event loop is idle. A parent value that confirms the
// pending one keeps it; one that differs drops it. Nothing is reported once
// the row is gone.
class OptimisticSwitch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The provider's current value, as the parent gives it.
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
    // What the switch shows: the pending value while one waits, else `value`.
    Q_PROPERTY(bool effectiveValue READ effectiveValue NOTIFY effectiveValueChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY effectiveValueChanged)
    // A disabled row ignores toggles.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    // The platform's reduced motion unless the owner sets it.
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    // The row: its window paints the frame that is waited for.
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    static constexpr int kSettleMs = 120;

    struct Options {
        // Null: the test clock when one is set, else the system clock.
        Clock *clock = nullptr;
        // Null: the installed frame scheduler, else the item's window.
        FrameScheduler *frames = nullptr;
    };

    explicit OptimisticSwitch(QObject *parent = nullptr);
    OptimisticSwitch(Options options, QObject *parent = nullptr);
    ~OptimisticSwitch() override;

    bool value() const { return m_value; }
    void setValue(bool value);
    bool effectiveValue() const { return m_optimistic.value_or(m_value); }
    bool pending() const { return m_optimistic.has_value(); }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool reducedMotion() const;
    void setReducedMotion(bool reduced);
    QQuickItem *item() const;
    void setItem(QQuickItem *item);
    bool tvShell() const;
    int generation() const { return m_generation; }

    // To the opposite of the effective value.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void toggleTo(bool value);
    // The row is gone: nothing pending is delivered.
    Q_INVOKABLE void dispose();
    // Drops a pending value: the switch shows `value` again.
    Q_INVOKABLE void revert();

    // The clock of switches created without one (QML tests).
    static void setClockForTesting(Clock *clock);

signals:
    void valueChanged();
    void effectiveValueChanged();
    void enabledChanged();
    void reducedMotionChanged();
    void itemChanged();
    // At once, before the switch has moved.
    void changedImmediate(bool value);
    // Once the movement has been painted and the loop is idle.
    void changed(bool value);

protected:
    bool event(QEvent *event) override;

private:
    bool current(int token) const { return !m_disposed && token == m_generation; }
    void afterSettle(int token, bool value);
    void afterNextFrame(int token, bool value);
    void atIdle(int token, bool value);

    Options m_options;
    bool m_value = false;
    std::optional<bool> m_optimistic;
    int m_generation = 0;
    Clock::Timer m_settleTimer;
    bool m_enabled = true;
    std::optional<bool> m_reducedMotion;
    QPointer<QQuickItem> m_item;
    bool m_disposed = false;
};

} // namespace kivo
