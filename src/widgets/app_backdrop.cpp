/*
 * Paints the shell's background and keeps it from being repainted needlessly. The item hands its
 * size to the backdrop painter, which lays down an opaque gradient and then two translucent glows
 * over it. The pane width helper at the end is independent of the painting.
 */
#include "widgets/app_backdrop.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

namespace kivo {

void paintGlow(QPainter &painter, QPointF centre, double rx, double ry, QColor colour) {
    if (rx <= 0 || ry <= 0)
        return;
    QColor clear = colour;
    clear.setAlpha(0);
    QRadialGradient gradient(QPointF(0, 0), rx);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(0.62, clear);
    gradient.setColorAt(1, clear);
    painter.save();
    painter.translate(centre);
    // The gradient is a circle of radius rx, squeezed to height ry: 950 by 150 gives a factor of
    // about 0.158. Translating first keeps the centre itself unscaled.
    painter.scale(1, ry / rx);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), rx, rx);
    painter.restore();
}

void paintAppBackdrop(QPainter &painter, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return;
    QLinearGradient fill(QPointF(0, 0), QPointF(0, h));
    fill.setColorAt(0, QColor::fromRgba(0xFF101218));
    fill.setColorAt(0.38, QColor::fromRgba(0xFF0B0C0F));
    fill.setColorAt(1, QColor::fromRgba(0xFF08090C));
    painter.fillRect(QRectF(0, 0, w, h), fill);
    // At 1000 by 500 the centre is (500, -30) and ry is 150, so the colour is gone 93 below the
    // centre, at y = 63.
    paintGlow(painter, QPointF(0.5 * w, -0.06 * h), 0.95 * w, 0.3 * h, QColor::fromRgba(0x38E11D48));
    paintGlow(painter, QPointF(1.05 * w, 0.34 * h), 0.62 * w, 0.24 * h, QColor::fromRgba(0x2E8128B4));
}

AppBackdropItem::AppBackdropItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    // Valid because the backdrop's base fill is opaque and covers the whole item.
    setOpaquePainting(true);
}

void AppBackdropItem::paint(QPainter *painter) {
    ++m_paintCount;
    painter->setRenderHint(QPainter::Antialiasing);
    paintAppBackdrop(*painter, size());
}

void AppBackdropItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the painted content.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

double desktopPaneWidth(bool useRail, double availableWidth, double maxWidth) {
    const double available = std::max(0.0, availableWidth);
    return useRail ? std::min(available, maxWidth) : available;
}

} // namespace kivo
