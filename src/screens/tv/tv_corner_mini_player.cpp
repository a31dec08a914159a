/*
 * Keeps a small player in one corner of an area and shifts it when keyboard focus moves. Setting
 * the area hooks its window, whose focus changes queue relocate() through scheduleRelocate();
 * setting either item queues a pass too. relocate() changes the stored corner, while the
 * coordinates are worked out from it on reading, so placeChanged is also raised by a new size or
 * margin.
 */
#include "screens/tv/tv_corner_mini_player.h"

#include "screens/tv/tv_focus.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

TvCornerMiniPlayerState::TvCornerMiniPlayerState(QObject *parent) : QObject(parent) {}

QQuickItem *TvCornerMiniPlayerState::area() const {
    return m_area.data();
}

QQuickItem *TvCornerMiniPlayerState::player() const {
    return m_player.data();
}

void TvCornerMiniPlayerState::setArea(QQuickItem *item) {
    if (m_area == item)
        return;
    m_area = item;
    if (item) {
        connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow *w) { follow(w); });
        connect(item, &QQuickItem::widthChanged, this, &TvCornerMiniPlayerState::placeChanged);
        connect(item, &QQuickItem::heightChanged, this, &TvCornerMiniPlayerState::placeChanged);
        // The item may already sit in a window, in which case windowChanged would not report it,
        // so the current one is followed at once.
        follow(item->window());
    }
    emit changed();
    emit placeChanged();
    scheduleRelocate();
}

void TvCornerMiniPlayerState::setPlayer(QQuickItem *item) {
    if (m_player == item)
        return;
    m_player = item;
    if (item) {
        connect(item, &QQuickItem::widthChanged, this, &TvCornerMiniPlayerState::placeChanged);
        connect(item, &QQuickItem::heightChanged, this, &TvCornerMiniPlayerState::placeChanged);
    }
    emit changed();
    emit placeChanged();
    scheduleRelocate();
}

void TvCornerMiniPlayerState::setMargin(double value) {
    if (m_margin == value)
        return;
    m_margin = value;
    emit changed();
    emit placeChanged();
}

void TvCornerMiniPlayerState::follow(QQuickWindow *window) {
    if (window == m_window)
        return;
    // Drops the link to the former window first, so that its focus changes no longer move the
    // player.
    disconnect(m_focusConnection);
    m_window = window;
    if (window)
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this,
                                    &TvCornerMiniPlayerState::scheduleRelocate);
}

// Merges requests: while one pass is queued, further calls return at once, so setting area and
// player in a row costs one relocate().
void TvCornerMiniPlayerState::scheduleRelocate() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Once the focus change has settled (the new item laid out).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass runs, so that a focus change raised during relocate() can
            // queue another.
            m_scheduled = false;
            relocate();
        },
        Qt::QueuedConnection);
}

double TvCornerMiniPlayerState::playerX() const {
    if (!m_area || !m_player)
        return 0;
    return tvMiniPlayerRectForCorner(m_corner, m_player->size(), m_area->size(), m_margin).x();
}

double TvCornerMiniPlayerState::playerY() const {
    if (!m_area || !m_player)
        return 0;
    return tvMiniPlayerRectForCorner(m_corner, m_player->size(), m_area->size(), m_margin).y();
}

void TvCornerMiniPlayerState::relocate() {
    if (!m_area || !m_player || !m_area->window())
        return;
    const QSizeF areaSize = m_area->size();
    const QSizeF playerSize = m_player->size();
    // Before layout an item can still measure zero, and a corner picked from that would mean
    // nothing; the present one stays.
    if (areaSize.isEmpty() || playerSize.isEmpty())
        return;
    QQuickItem *focus = m_area->window()->activeFocusItem();
    // Focus inside the mini player keeps the corner.
    for (QQuickItem *i = focus; i; i = i->parentItem())
        if (i == m_player)
            return;
    // Remains the answer when nothing has focus, or when focus rests on the window's content item
    // or on an item without size.
    TvMiniPlayerCorner next = TvMiniPlayerCorner::bottomRight;
    QQuickItem *stop = focus ? SpatialNavigator::stopOf(focus) : nullptr;
    if (stop && stop != m_area->window()->contentItem() && stop->width() > 0 && stop->height() > 0) {
        const QRectF rect = stop->mapRectToItem(m_area, QRectF(0, 0, stop->width(), stop->height()));
        // The rectangle is in area coordinates by now; a stop spanning x 100 to 300 is tested as
        // 84 to 316.
        next = tvMiniPlayerCornerForFocus(rect.adjusted(-16, -16, 16, 16), playerSize, areaSize, m_margin);
    }
    if (next != m_corner) {
        m_corner = next;
        emit placeChanged();
    }
}

} // namespace kivo
