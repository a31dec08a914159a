/*
 * Carries a window's bounds and maximised flag from one run to the next as a line of five
 * comma-separated fields. On opening, the stored text is parsed and range-checked, weighed against
 * the present screens to choose a position, and then applied to the window. Afterwards move,
 * resize and state signals lead to saveNow(), directly or after a quiet period, which writes the
 * text back if it differs from the last one written. restore() applies its changes through the
 * same signals, so it cancels the pending save at its end.
 */
#include "services/ui/window_geometry.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Both ends are excluded: -2000 itself is refused, -1999 passes. NaN fails both comparisons.
bool inPositionRange(double value) {
    return value > WindowGeometry::kLowestPosition && value < WindowGeometry::kLargest;
}

// The primary screen comes first because WindowPlacement::rect() centres on the first entry; it is
// then left out of the loop so that its area is not counted twice.
QList<QRect> presentScreens() {
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    return screens;
}

} // namespace

std::optional<WindowGeometry> WindowGeometry::fromText(const QString &text) {
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 5)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = fields[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(values[i]))
            return std::nullopt;
    }
    const double width = values[2];
    const double height = values[3];
    // The limits themselves are allowed, so 960 by 600 passes. A bad size rejects the whole text,
    // while a bad position is merely dropped further down.
    if (width < kMinimumSize.width() || height < kMinimumSize.height() || width > kLargest || height > kLargest)
        return std::nullopt;
    WindowGeometry out;
    out.size = QSizeF(width, height);
    // One coordinate out of range drops both: "-2500,100,1280,720,0" keeps its size but has no
    // position.
    if (inPositionRange(values[0]) && inPositionRange(values[1]))
        out.position = QPointF(values[0], values[1]);
    out.maximized = fields[4] == QLatin1String("1");
    return out;
}

std::optional<WindowGeometry> WindowGeometry::fromEarlierJson(const QString &text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QStringList fields;
    // All four numbers must be present as JSON numbers; a string such as "1280" rejects the
    // object.
    for (const char *key : {"x", "y", "width", "height"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble())
            return std::nullopt;
        fields.append(number(value.toDouble()));
    }
    // A missing or non-boolean flag counts as not maximised. The fields are joined and parsed
    // again so that the range rules live in fromText() alone.
    fields.append(object.value(QLatin1String("maximized")).toBool(false) ? QStringLiteral("1")
                                                                        : QStringLiteral("0"));
    return fromText(fields.join(QLatin1Char(',')));
}

QString WindowGeometry::number(double value) {
    // Gives the fewest digits that read back as the same double. A whole number then gets ".0", so
    // 1280 becomes "1280.0", while a text with an exponent is left alone because a suffix would
    // spoil it.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString WindowGeometry::toText() const {
    // The format has no way to say "no position", so an absent one is written as 0.0,0.0.
    const QPointF at = position.value_or(QPointF());
    return QStringList{number(at.x()), number(at.y()), number(size.width()), number(size.height()),
                       maximized ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QLatin1Char(','));
}

WindowPlacement WindowPlacement::of(const std::optional<WindowGeometry> &stored, const QList<QRect> &screens) {
    WindowPlacement out;
    out.size = stored ? stored->size.toSize() : WindowGeometry::kDefaultSize;
    out.maximized = stored && stored->maximized;
    if (!stored || !stored->position)
        return out;
    const QRect window(stored->position->toPoint(), out.size);
    // More than half of the window on the screens: a window left on a
    // screen that is gone now would open out of reach.
    qint64 onScreens = 0;
    // Areas are added up, so a window spanning two screens counts its parts on both. This relies
    // on the screens not overlapping each other.
    for (const QRect &screen : screens) {
        const QRect common = screen.intersected(window);
        if (!common.isEmpty())
            onScreens += qint64(common.width()) * common.height();
    }
    // Exactly half is not enough. A 1000 by 600 window showing 500 columns gives 2 * 300000, which
    // is not greater than 600000, so the position stays empty and rect() centres it.
    if (2 * onScreens > qint64(window.width()) * window.height())
        out.position = window.topLeft();
    return out;
}

QRect WindowPlacement::rect(const QList<QRect> &screens) const {
    // With no screen to centre on, a missing position falls back to the origin.
    if (position || screens.isEmpty())
        return QRect(position.value_or(QPoint()), size);
    const QRect screen = screens.first();
    // Adding the screen's own corner matters on screens that do not start at 0,0. A 1280 by 720
    // window on a 1920 by 1040 area at 0,0 opens at 320,160.
    return QRect(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height());
}

WindowGeometryKeeper::WindowGeometryKeeper(QWindow *window, Options options)
    : QObject(window), m_window(window), m_options(std::move(options)) {
    if (!m_window)
        return;
    // onStateChanged() needs the state before the change, so the starting one is taken here.
    m_lastState = m_window->windowState();
    for (auto signal :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(m_window, signal, this, &WindowGeometryKeeper::scheduleSave);
    connect(m_window, &QWindow::windowStateChanged, this, &WindowGeometryKeeper::onStateChanged);
}

bool WindowGeometryKeeper::restore() {
    if (!m_window)
        return false;
    std::optional<WindowGeometry> stored;
    // A load that throws is logged and then treated like nothing stored; the window must still be
    // placed.
    try {
        const std::optional<QString> text = m_options.load ? m_options.load() : std::nullopt;
        stored = text ? WindowGeometry::fromText(*text) : std::nullopt;
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Window geometry restore failed: ") + QString::fromUtf8(error.what());
    }
    const QList<QRect> screens = presentScreens();
    const WindowPlacement placement = WindowPlacement::of(stored, screens);
    m_window->setMinimumSize(WindowGeometry::kMinimumSize);
    // The normal bounds are set before maximising so that the window has them to go back to.
    m_window->setGeometry(placement.rect(screens));
    if (placement.maximized)
        m_window->setWindowState(Qt::WindowMaximized);
    // The geometry calls above may have started the settle timer; opening the window is not a move
    // worth saving.
    m_settle.cancel();
    // True as soon as the text was usable, even if its position was dropped and the window
    // centred.
    return stored.has_value();
}

void WindowGeometryKeeper::scheduleSave() {
    // Each move or resize restarts the wait, so a long drag ends in one save, 600 ms after its
    // last step.
    m_settle.cancel();
    m_settle = m_options.clock->callAfter(kSettleMs, this, [this] { saveNow(); });
}

void WindowGeometryKeeper::onStateChanged(Qt::WindowState state) {
    // The new state alone cannot tell "unmaximize" from "restore"; both arrive as no state. Coming
    // back from full screen matches neither and records no event.
    const Qt::WindowState before = m_lastState;
    m_lastState = state;
    QString event;
    if (state == Qt::WindowMaximized)
        event = QStringLiteral("maximize");
    else if (state == Qt::WindowMinimized)
        event = QStringLiteral("minimize");
    else if (state == Qt::WindowNoState && before == Qt::WindowMaximized)
        event = QStringLiteral("unmaximize");
    else if (state == Qt::WindowNoState && before == Qt::WindowMinimized)
        event = QStringLiteral("restore");
    if (!event.isEmpty() && m_options.noteEvent)
        m_options.noteEvent(event);
    if (state != Qt::WindowMinimized)
        saveNow();
}

void WindowGeometryKeeper::saveNow() {
    // This save covers whatever a waiting timer would have written.
    m_settle.cancel();
    if (!m_window || !m_options.save || (m_options.transient && m_options.transient()))
        return;
    // The combined states are needed here, since a window can be minimised and maximised at once.
    const Qt::WindowStates state = m_window->windowStates();
    if (state & (Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    QString text;
    if (state & Qt::WindowMaximized) {
        // The last normal bounds stay, so that leaving the maximised state
        // goes back to them.
        std::optional<QString> stored = m_lastSaved;
        // The text saved in this run is preferred; the stored one is loaded only before the first
        // save.
        if (!stored && m_options.load)
            stored = m_options.load();
        if (stored) {
            QStringList fields = stored->split(QLatin1Char(','));
            if (fields.size() == 5) {
                // Only the flag changes: "100.0,80.0,1280.0,720.0,0" becomes
                // "100.0,80.0,1280.0,720.0,1".
                fields[4] = QStringLiteral("1");
                text = fields.join(QLatin1Char(','));
            }
        }
    }
    // Reached for a normal window, and for a maximised one without usable stored text, whose
    // current bounds then have to serve.
    if (text.isEmpty()) {
        const QRect bounds = m_window->geometry();
        if (bounds.width() + 0.5 < WindowGeometry::kMinimumSize.width() ||
            bounds.height() + 0.5 < WindowGeometry::kMinimumSize.height())
            return;
        text = WindowGeometry{QSizeF(bounds.size()), QPointF(bounds.topLeft()),
                              bool(state & Qt::WindowMaximized)}
                   .toText();
    }
    // Skips the write when nothing changed. Before the first save of this run m_lastSaved is empty
    // and equals no text, so that save goes through.
    if (text == m_lastSaved)
        return;
    m_lastSaved = text;
    m_options.save(text);
}

} // namespace kivo
