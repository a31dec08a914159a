/*
 * Scrolls a watched item by rows when the mouse wheel turns. setView installs this object as an
 * event filter on the item, eventFilter hands its wheel events to scroll, and scroll works out the
 * bounds, asks wheelScrollTarget for the new position and writes contentY back.
 */
#include "widgets/list_wheel.h"

#include <QWheelEvent>
#include <algorithm>

namespace kivo {

double wheelScrollTarget(double contentY, double minY, double maxY, QPoint angleDelta, QPoint pixelDelta,
                         double rowHeight, int rows) {
    // Content shorter than the view puts maxY below minY, and std::clamp is undefined for such
    // bounds. Raising maxY pins the list to minY.
    maxY = std::max(minY, maxY);
    double step = 0;
    // A pixel delta wins over the angle. With angle -120, 3 rows and height 48 the step is 1 * 3 *
    // 48 = 144 down.
    if (!pixelDelta.isNull())
        step = -pixelDelta.y();
    else
        step = -angleDelta.y() / 120.0 * std::max(1, rows) * std::max(1.0, rowHeight);
    return std::clamp(contentY + step, minY, maxY);
}

void ListWheel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = view;
    if (m_view)
        m_view->installEventFilter(this);
    emit changed();
}

bool ListWheel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_view && event->type() == QEvent::Wheel)
        return scroll(static_cast<QWheelEvent *>(event));
    return QObject::eventFilter(watched, event);
}

void ListWheel::setRowHeight(double height) {
    if (qFuzzyCompare(m_rowHeight, height))
        return;
    m_rowHeight = height;
    emit changed();
}

void ListWheel::setRows(int rows) {
    if (m_rows == rows)
        return;
    m_rows = rows;
    emit changed();
}

// True when the wheel moved the view; otherwise the view's parents get it.
bool ListWheel::scroll(QWheelEvent *event) {
    if (!m_view || (event->angleDelta().y() == 0 && event->pixelDelta().y() == 0))
        return false;
    const double originY = m_view->property("originY").toDouble();
    const double contentHeight = m_view->property("contentHeight").toDouble();
    const double topMargin = m_view->property("topMargin").toDouble();
    const double bottomMargin = m_view->property("bottomMargin").toDouble();
    const double minY = originY - topMargin;
    const double maxY = originY + contentHeight + bottomMargin - m_view->height();
    const double contentY = m_view->property("contentY").toDouble();
    const double to = wheelScrollTarget(contentY, minY, maxY, event->angleDelta(), event->pixelDelta(),
                                        m_rowHeight, m_rows);
    // At an edge, returning true keeps the wheel from the view itself, while ignore() leaves the
    // event unaccepted for the items beneath. The added 1 is there because qFuzzyCompare has no
    // tolerance against 0.
    if (qFuzzyCompare(to + 1, contentY + 1)) {
        event->ignore();
        return true;
    }
    m_view->setProperty("contentY", to);
    event->accept();
    return true;
}

} // namespace kivo
