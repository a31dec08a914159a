#pragma once

#include <QQuickPaintedItem>

class QPainter;

namespace kivo {

// The dark background behind the shell: a vertical gradient with an accent
// glow above the top centre and a violet one off the right edge. Nothing is
// painted for an empty size.
void paintAppBackdrop(QPainter &painter, QSizeF size);

// A glow: an ellipse of radii rx and ry around a centre, its colour fading to
// transparent at 62 % of the radius; nothing when a radius is not positive.
void paintGlow(QPainter &painter, QPointF centre, double rx, double ry, QColor colour);

// The backdrop as an item, repainted only when its size changes.
class AppBackdropItem : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit AppBackdropItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    int paintCount() const { return m_paintCount; }

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    int m_paintCount = 0;
};

// The width of a desktop pane's column: at most `maxWidth` with the rail,
// the whole width without it.
double desktopPaneWidth(bool useRail, double availableWidth, double maxWidth = 960);

// The frame helpers QML asks.
class AppFrame : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE double paneWidth(bool useRail, double availableWidth, double maxWidth) const {
        return desktopPaneWidth(useRail, availableWidth, maxWidth);
    }
};

} // namespace kivo
