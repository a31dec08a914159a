#pragma once

#include <QObject>
#include <QPointF>

namespace kivo {

// The desktop tile's hover and pointer rules. The view reports hover, the
// pointer events of the press it follows and the end of the hold timer;
// the state answers with taps, menu requests and when to run the timer.
class DesktopHoverTileState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lift READ lift WRITE setLift NOTIFY changed)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled WRITE setAnimationsDisabled NOTIFY changed)
    Q_PROPERTY(bool hasMenu READ hasMenu WRITE setHasMenu NOTIFY changed)
    Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
    Q_PROPERTY(bool lifted READ lifted NOTIFY changed)
    Q_PROPERTY(bool liftActive READ liftActive NOTIFY changed)
    Q_PROPERTY(bool decorated READ decorated NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(bool holdTimerRunning READ holdTimerRunning NOTIFY changed)

public:
    static constexpr int kHoldMs = 500;
    static constexpr double kMoveSlop = 18;
    static constexpr double kLiftScale = 1.12;

    explicit DesktopHoverTileState(QObject *parent = nullptr);
    ~DesktopHoverTileState() override;

    bool lift() const { return m_lift; }
    bool animationsDisabled() const { return m_animationsDisabled; }
    bool hasMenu() const { return m_hasMenu; }
    void setLift(bool value);
    void setAnimationsDisabled(bool value);
    void setHasMenu(bool value);

    bool hovered() const { return m_hovered; }
    bool lifted() const { return m_lifted; }
    // Hovering lifts a scaled copy: posters, while animations run.
    bool liftActive() const { return m_lift && !m_animationsDisabled; }
    // Shadow and play badge: a hovered poster, lifted or not.
    bool decorated() const { return m_hovered && m_lift; }
    double scale() const { return liftActive() && m_lifted ? kLiftScale : 1.0; }
    bool holdTimerRunning() const { return m_holdRunning; }

    Q_INVOKABLE void hover();
    Q_INVOKABLE void unhover();
    // The frame after a hover: the copy grows while the tile is still hovered.
    Q_INVOKABLE void hoverFrameShown();

    // `buttons` are Qt::MouseButtons of the press.
    Q_INVOKABLE void press(int buttons, int pointerId, QPointF local, QPointF global);
    Q_INVOKABLE void move(int pointerId, QPointF local);
    Q_INVOKABLE void release(int pointerId);
    Q_INVOKABLE void cancel(int pointerId);
    // The hold timer fired.
    Q_INVOKABLE void holdElapsed();

signals:
    void changed();
    void tapped();
    // Open the item's menu at the pointer.
    void menuRequested(QPointF global);
    // The view (re)starts or stops its hold timer of kHoldMs.
    void holdTimerStarted();
    void holdTimerStopped();

private:
    void stopHold();

    bool m_lift = false;
    bool m_animationsDisabled = false;
    bool m_hasMenu = false;
    bool m_hovered = false;
    bool m_lifted = false;
    bool m_holdRunning = false;
    // The press being followed.
    int m_pointer = -1;
    QPointF m_down;
    QPointF m_downGlobal;
    bool m_moved = false;
    bool m_held = false;
};

// The hover marquee's cycle: when it runs, over which overflow and for how
// long. The view reports each measurement and restarts its animation when
// asked.
class HoverMarqueeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(double overflow READ overflow NOTIFY changed)
    Q_PROPERTY(int cycleMs READ cycleMs NOTIFY changed)

public:
    static constexpr double kRunOut = 32;
    static constexpr double kPixelsPerSecond = 36;
    static constexpr int kStartDelayMs = 450;

    using QObject::QObject;

    // (overflow + run-out) at 36 px/s, within 1 800 .. 10 000 ms.
    static int cycleMsFor(double overflow);

    bool running() const { return m_running; }
    double overflow() const { return m_overflow; }
    int cycleMs() const { return m_cycleMs; }

    Q_INVOKABLE void configure(bool animationsDisabled, double available, double textWidth);
    // The text or its style changed: the next measurement starts afresh.
    Q_INVOKABLE void reset();

signals:
    void changed();
    // Put the animation back to its start; begin repeating after kStartDelayMs.
    void restartRequested();
    // Stop the animation at its start.
    void stopRequested();

private:
    bool m_running = false;
    double m_overflow = 0;
    int m_cycleMs = 0;
};

} // namespace kivo
