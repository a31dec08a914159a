#include "services/ui/window_geometry.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace kivo {

std::optional<WindowGeometry> WindowGeometry::fromText(const QString &text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (const char *key : {"x", "y", "width", "height"})
        if (!object.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    WindowGeometry out;
    out.normal =
        QRect(object.value(QLatin1String("x")).toInt(), object.value(QLatin1String("y")).toInt(),
              object.value(QLatin1String("width")).toInt(), object.value(QLatin1String("height")).toInt());
    if (out.normal.width() <= 0 || out.normal.height() <= 0)
        return std::nullopt;
    out.maximized = object.value(QLatin1String("maximized")).toBool(false);
    return out;
}

QString WindowGeometry::toText() const {
    const QJsonObject object{{QStringLiteral("x"), normal.x()},
                             {QStringLiteral("y"), normal.y()},
                             {QStringLiteral("width"), normal.width()},
                             {QStringLiteral("height"), normal.height()},
                             {QStringLiteral("maximized"), maximized}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QRect WindowGeometry::fitted(const QRect &saved, const QList<QRect> &screens, const QSize &minimum) {
    if (screens.isEmpty())
        return saved;
    // The screen holding most of the window, else the first.
    QRect screen = screens.first();
    qint64 best = 0;
    for (const QRect &candidate : screens) {
        const QRect common = candidate.intersected(saved);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }
    const int width = std::clamp(saved.width(), std::min(minimum.width(), screen.width()), screen.width());
    const int height =
        std::clamp(saved.height(), std::min(minimum.height(), screen.height()), screen.height());
    if (best == 0)
        return QRect(screen.x() + (screen.width() - width) / 2, screen.y() + (screen.height() - height) / 2,
                     width, height);
    const int x = std::clamp(saved.x(), screen.left(), screen.left() + screen.width() - width);
    const int y = std::clamp(saved.y(), screen.top(), screen.top() + screen.height() - height);
    return QRect(x, y, width, height);
}

WindowGeometryKeeper::WindowGeometryKeeper(QWindow *window, Options options)
    : QObject(window), m_window(window), m_options(std::move(options)) {
    if (!m_window)
        return;
    for (auto signal :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(m_window, signal, this, &WindowGeometryKeeper::scheduleSave);
    connect(m_window, &QWindow::windowStateChanged, this, &WindowGeometryKeeper::scheduleSave);
}

bool WindowGeometryKeeper::restore() {
    if (!m_window || !m_options.load)
        return false;
    const std::optional<QString> text = m_options.load();
    const std::optional<WindowGeometry> saved = text ? WindowGeometry::fromText(*text) : std::nullopt;
    if (!saved)
        return false;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect place = WindowGeometry::fitted(saved->normal, screens, m_window->minimumSize());
    m_settle.cancel();
    m_window->setGeometry(place);
    m_normal = place;
    if (saved->maximized)
        m_window->setWindowState(Qt::WindowMaximized);
    m_lastSaved = WindowGeometry{place, saved->maximized}.toText();
    return true;
}

void WindowGeometryKeeper::scheduleSave() {
    m_settle.cancel();
    m_settle = m_options.clock->callAfter(kSettleMs, this, [this] { saveNow(); });
}

void WindowGeometryKeeper::saveNow() {
    m_settle.cancel();
    if (!m_window || !m_options.save || (m_options.transient && m_options.transient()))
        return;
    const Qt::WindowStates state = m_window->windowStates();
    if (state & (Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const bool maximized = state & Qt::WindowMaximized;
    if (!maximized)
        m_normal = m_window->geometry();
    if (!m_normal)
        return;
    const QString text = WindowGeometry{*m_normal, maximized}.toText();
    if (text == m_lastSaved)
        return;
    m_lastSaved = text;
    m_options.save(text);
}

} // namespace kivo
