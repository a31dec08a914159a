#pragma once

#include <QPoint>
#include <QPointer>
#include <QQuickItem>

class QWheelEvent;

namespace kivo {

// Where a wheel step takes a list's contentY: a mouse notch (120 units of
// angle) moves `rows` rows of `rowHeight`, a touchpad its own pixel distance;
// the result stays within [minY, maxY].
double wheelScrollTarget(double contentY, double minY, double maxY, QPoint angleDelta, QPoint pixelDelta,
                         double rowHeight, int rows = 3);

// Wheel scrolling of a Flickable or a list (`view`) by whole rows per notch,
// in place of the view's own short, speed-based step. A wheel the view
// cannot follow (nothing to scroll that way) goes on to the items beneath.
class ListWheel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(double rowHeight READ rowHeight WRITE setRowHeight NOTIFY changed)
    Q_PROPERTY(int rows READ rows WRITE setRows NOTIFY changed)

public:
    using QObject::QObject;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    int rows() const { return m_rows; }
    void setRows(int rows);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool scroll(QWheelEvent *event);

    QPointer<QQuickItem> m_view;
    double m_rowHeight = 48;
    int m_rows = 3;
};

} // namespace kivo
