#pragma once

#include "services/tv/tv_mini_player_corner.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace kivo {

// Where the TV mini player sits inside its area: bottom right at first, and
// after each focus change the first corner clear of the focused item (grown
// by 16 on every side). Focus inside the mini player keeps the corner.
class TvCornerMiniPlayerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *area READ area WRITE setArea NOTIFY changed)
    Q_PROPERTY(QQuickItem *player READ player WRITE setPlayer NOTIFY changed)
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY changed)
    Q_PROPERTY(int corner READ corner NOTIFY placeChanged)
    Q_PROPERTY(QString cornerName READ cornerName NOTIFY placeChanged)
    Q_PROPERTY(double playerX READ playerX NOTIFY placeChanged)
    Q_PROPERTY(double playerY READ playerY NOTIFY placeChanged)

public:
    explicit TvCornerMiniPlayerState(QObject *parent = nullptr);

    QQuickItem *area() const;
    QQuickItem *player() const;
    double margin() const { return m_margin; }
    void setArea(QQuickItem *item);
    void setPlayer(QQuickItem *item);
    void setMargin(double value);
    int corner() const { return int(m_corner); }
    QString cornerName() const { return tvMiniPlayerCornerText(m_corner); }
    double playerX() const;
    double playerY() const;

    // Looks at the focused item now.
    Q_INVOKABLE void relocate();

signals:
    void changed();
    void placeChanged();

private:
    void follow(QQuickWindow *window);
    void scheduleRelocate();

    QPointer<QQuickItem> m_area;
    QPointer<QQuickItem> m_player;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    double m_margin = 8;
    TvMiniPlayerCorner m_corner = TvMiniPlayerCorner::bottomRight;
    bool m_scheduled = false;
};

} // namespace kivo
