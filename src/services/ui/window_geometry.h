#pragma once

#include "core/clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QWindow;

namespace kivo {

// The desktop window's place and size as kept across starts: the area of the
// window when it is neither maximised nor full screen, and whether it was
// maximised.
struct WindowGeometry {
    QRect normal;
    bool maximized = false;

    // {"x":…,"y":…,"width":…,"height":…,"maximized":…}; none for anything
    // else or a size of 0 or less.
    static std::optional<WindowGeometry> fromText(const QString &text);
    QString toText() const;

    // `saved` fitted to the screens' available areas: no larger than the
    // screen it is on, no smaller than `minimum`, moved inside that screen;
    // on none of them, centred on the first. With no screens it stays as it is.
    static QRect fitted(const QRect &saved, const QList<QRect> &screens, const QSize &minimum);
};

// Keeps a window's geometry in one stored text: restore() puts the window
// where it was (fitted to today's screens); a move, resize or maximise is
// saved once the window has been still for kSettleMs. Nothing is saved while
// `transient` says the window is in a passing form (mini player, cinema
// full screen), nor while it is full screen or minimised.
class WindowGeometryKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kSettleMs = 500;

    struct Options {
        std::function<std::optional<QString>()> load;
        std::function<void(const QString &)> save;
        std::function<bool()> transient;
        Clock *clock = &Clock::system();
    };

    WindowGeometryKeeper(QWindow *window, Options options);

    // Applies the stored geometry; false when there was none to apply.
    bool restore();
    // Saves the current geometry now (also what the settle timer runs).
    void saveNow();

private:
    void scheduleSave();

    QPointer<QWindow> m_window;
    Options m_options;
    Clock::Timer m_settle;
    std::optional<QRect> m_normal;
    std::optional<QString> m_lastSaved;
};

} // namespace kivo
