#pragma once

#include "core/clock.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QWindow;

namespace kivo {

// The desktop window's size, place and maximised state as kept across
// starts, stored as "x,y,width,height,flag" (the flag "1" when maximised).
struct WindowGeometry {
    static constexpr QSize kDefaultSize{1280, 720};
    static constexpr QSize kMinimumSize{960, 600};
    static constexpr double kLargest = 20000;
    static constexpr double kLowestPosition = -2000;

    QSizeF size;
    // Absent when the stored one was out of range.
    std::optional<QPointF> position;
    bool maximized = false;

    // None for anything but five fields with finite numbers and a size
    // between the minimum and the largest.
    static std::optional<WindowGeometry> fromText(const QString &text);
    // The JSON object earlier versions kept ({"x","y","width","height","maximized"}),
    // read by the same rules.
    static std::optional<WindowGeometry> fromEarlierJson(const QString &text);
    QString toText() const;
    // A real number as the stored form writes it ("1280.0", "100.5").
    static QString number(double value);
};

// Where the window opens: the stored size (else the default); the stored
// position when most of the window lies on the screens, else centred on
// the first screen.
struct WindowPlacement {
    QSize size;
    std::optional<QPoint> position;
    bool maximized = false;

    static WindowPlacement of(const std::optional<WindowGeometry> &stored, const QList<QRect> &screens);
    QRect rect(const QList<QRect> &screens) const;
};

// Keeps a window's geometry in one stored text: restore() places the window
// as it was left; a move or resize is saved once the window has been still
// for kSettleMs, a maximise or its end at once. Nothing is saved while
// `transient` says the window is in a passing form (mini player, cinema full
// screen), nor while it is full screen or minimised, nor a size below the
// minimum.
class WindowGeometryKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kSettleMs = 600;

    struct Options {
        std::function<std::optional<QString>()> load;
        std::function<void(const QString &)> save;
        std::function<bool()> transient;
        // Journals a window event ("maximize", "unmaximize", "restore", "minimize").
        std::function<void(const QString &)> noteEvent;
        Clock *clock = &Clock::system();
    };

    WindowGeometryKeeper(QWindow *window, Options options);

    // Places the window by the stored geometry (the default, centred, when
    // none is usable); true when a stored one was used.
    bool restore();
    // Saves the current geometry now (also what the settle timer runs).
    void saveNow();

private:
    void scheduleSave();
    void onStateChanged(Qt::WindowState state);

    QPointer<QWindow> m_window;
    Options m_options;
    Clock::Timer m_settle;
    std::optional<QString> m_lastSaved;
    Qt::WindowState m_lastState = Qt::WindowNoState;
};

} // namespace kivo
