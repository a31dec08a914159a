#pragma once

#include "models/playback_preferences.h"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

namespace kivo {

class PlaybackProvider;

// Places the session's video view on the rectangle its aspect mode gives
// inside this item; the rest of the area stays as the background behind it,
// and a covering picture is cut at the item's bounds. Relays out only when
// the aspect mode, the frame size or the item's size changes.
class VideoAspectLayout : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject *session READ session WRITE setSession NOTIFY sessionChanged)
    // A fixed aspect mode (a VideoAspectMode number); null or undefined
    // follows the session's aspect mode.
    Q_PROPERTY(QVariant aspectLock READ aspectLock WRITE setAspectLock NOTIFY aspectLockChanged)
    // Whether this layout shows the video view; false leaves it to others.
    Q_PROPERTY(bool hostsVideo READ hostsVideo WRITE setHostsVideo NOTIFY hostsVideoChanged)
    Q_PROPERTY(int aspectMode READ aspectModeValue NOTIFY layoutChanged)
    Q_PROPERTY(QRectF videoRect READ videoRect NOTIFY layoutChanged)
    Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY showsVideoChanged)

public:
    static constexpr double kDefaultRatio = 16.0 / 9.0;

    explicit VideoAspectLayout(QQuickItem *parent = nullptr);
    ~VideoAspectLayout() override;

    // The rectangle of the picture for an area: the frame ratio when both
    // sides are above 0, else 16/9.
    static QRectF placement(VideoAspectMode mode, QSizeF area, int frameWidth, int frameHeight);

    QObject *session() const;
    void setSession(QObject *session);
    QVariant aspectLock() const { return m_aspectLock; }
    void setAspectLock(const QVariant &lock);
    bool hostsVideo() const { return m_hostsVideo; }
    void setHostsVideo(bool hosts);
    VideoAspectMode aspectMode() const { return m_mode; }
    QRectF videoRect() const { return m_rect; }
    // The session's video view is placed here now.
    bool showsVideo() const;

signals:
    void sessionChanged();
    void aspectLockChanged();
    void hostsVideoChanged();
    void layoutChanged();
    void showsVideoChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;

private:
    int aspectModeValue() const { return static_cast<int>(m_mode); }
    std::optional<VideoAspectMode> lockedMode() const;
    void onSessionChanged();
    void relayout();
    void place();
    void claimView();
    void releaseView();

    QPointer<PlaybackProvider> m_session;
    QVariant m_aspectLock;
    bool m_hostsVideo = true;
    VideoAspectMode m_mode = VideoAspectMode::fit;
    int m_frameWidth = 16;
    int m_frameHeight = 9;
    QRectF m_rect;
};

} // namespace kivo
