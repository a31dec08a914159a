/*
 * Turns an icon name into a tinted square image and paints it as a Qt Quick item. Lookup,
 * existence test and rendering go through one path function, so a name it rejects ends as a null
 * image and paints nothing. The item's setters store the value, signal and ask for a repaint, and
 * paint reads and rasterises the SVG anew at the current size and colour.
 */
#include "widgets/app_icon.h"

#include <QHash>

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtQml/qqml.h>
#include <cmath>

namespace kivo {

namespace AppIcons {

// A filled request that finds no file calls itself once with `filled` off. "home-fill" with
// `filled` set thus tries home-fill-fill.svg, then home-fill.svg.
QString path(const QString &name, bool filled) {
    // Turns away slashes, dots and capitals before the name becomes part of a resource path.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_]+(-fill)?$"));
    if (!plain.match(name).hasMatch())
        return {};
    const QString file = QStringLiteral(":/kivo/icons/") + name +
                         (filled ? QStringLiteral("-fill.svg") : QStringLiteral(".svg"));
    if (QFile::exists(file))
        return file;
    // A set without a filled variant of this icon draws the outlined one.
    if (filled)
        return path(name, false);
    return {};
}

// Because of the fallback, this also holds for a filled icon that exists only outlined.
bool has(const QString &name, bool filled) {
    return !path(name, filled).isEmpty();
}

QImage render(const QString &name, bool filled, int pixels, const QColor &color) {
    const QString file = path(name, filled);
    if (file.isEmpty() || pixels <= 0)
        return {};
    QSvgRenderer svg(file);
    if (!svg.isValid())
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, pixels, pixels));
    // The set draws in black: its coverage takes the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the alpha already drawn, so a half-covered edge pixel gets the colour at half
    // strength.
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QString mirrored(const QString &name) {
    static const QHash<QString, QString> pairs{
        {QStringLiteral("arrow_back"), QStringLiteral("arrow_forward")},
        {QStringLiteral("arrow_forward"), QStringLiteral("arrow_back")},
        {QStringLiteral("chevron_left"), QStringLiteral("chevron_right")},
        {QStringLiteral("chevron_right"), QStringLiteral("chevron_left")},
    };
    return pairs.value(name, name);
}

} // namespace AppIcons

AppIconItem::AppIconItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void AppIconItem::setName(const QString &name) {
    if (m_name == name)
        return;
    m_name = name;
    checkName();
    emit nameChanged();
    update();
}

void AppIconItem::setFilled(bool filled) {
    if (m_filled == filled)
        return;
    m_filled = filled;
    emit filledChanged();
    update();
}

void AppIconItem::setColor(const QColor &color) {
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

bool AppIconItem::known() const {
    return AppIcons::has(m_name);
}

void AppIconItem::checkName() {
    // An empty name counts as not set yet and gives no warning.
    if (!m_name.isEmpty() && !AppIcons::has(m_name))
        qmlWarning(this) << "no icon named " << m_name;
}

void AppIconItem::paint(QPainter *painter) {
    // A 24 wide item at ratio 1.5 is rendered at 36 pixels and drawn back into 24 units, which
    // keeps it sharp.
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const double side = std::min(width(), height());
    const int pixels = static_cast<int>(std::lround(side * ratio));
    const QImage image = AppIcons::render(m_name, m_filled, pixels, m_color);
    if (image.isNull())
        return;
    // Centres the square: a 40 by 24 item draws a 24 square at x = 8.
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace kivo
