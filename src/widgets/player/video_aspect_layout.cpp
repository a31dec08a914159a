/*
 * Fits a session's video view into a Quick item and passes that view between layouts. A session
 * change, a new lock or a new size leads to relayout(), which works out the mode and rectangle,
 * stores them and has place() move the view. Ownership of the view runs beside this: it is claimed
 * once a session is set, hosting is on and the component is complete, and it is given back only
 * while this item is still its host.
 */
#include "widgets/player/video_aspect_layout.h"

#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/playback/video/mpv_video_item.h"
#include "widgets/playback_video_surface.h"

namespace kivo {

VideoAspectLayout::VideoAspectLayout(QQuickItem *parent) : QQuickItem(parent) {
    setClip(true);
}

VideoAspectLayout::~VideoAspectLayout() {
    releaseView();
}

QRectF VideoAspectLayout::placement(VideoAspectMode mode, QSizeF area, int frameWidth, int frameHeight) {
    // The cast comes before the division, so a 1920 by 800 frame gives 2.4 and not the whole
    // number 2.
    const double ratio =
        frameWidth > 0 && frameHeight > 0 ? double(frameWidth) / double(frameHeight) : kDefaultRatio;
    return VideoAspectModeX::destinationRect(mode, area, ratio);
}

QObject *VideoAspectLayout::session() const {
    return m_session;
}

void VideoAspectLayout::setSession(QObject *session) {
    auto *next = qobject_cast<PlaybackProvider *>(session);
    if (next == m_session)
        return;
    // Must run while m_session still points to the old session, because releaseView() finds the
    // view through it.
    releaseView();
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = next;
    if (m_session)
        connect(m_session, &PlaybackProvider::changed, this, &VideoAspectLayout::onSessionChanged);
    emit sessionChanged();
    claimView();
    onSessionChanged();
}

void VideoAspectLayout::setAspectLock(const QVariant &lock) {
    m_aspectLock = lock;
    emit aspectLockChanged();
    relayout();
}

void VideoAspectLayout::setHostsVideo(bool hosts) {
    if (hosts == m_hostsVideo)
        return;
    m_hostsVideo = hosts;
    emit hostsVideoChanged();
    if (hosts)
        claimView();
    else
        releaseView();
}

bool VideoAspectLayout::showsVideo() const {
    if (!m_session)
        return false;
    return PlaybackVideoView::of(*m_session).host() == this;
}

std::optional<VideoAspectMode> VideoAspectLayout::lockedMode() const {
    if (!m_aspectLock.isValid() || m_aspectLock.isNull())
        return std::nullopt;
    bool ok = false;
    const int value = m_aspectLock.toInt(&ok);
    // Takes ratio4x3 as the highest mode number; a mode placed after it in the enum would be
    // refused here until this bound moves.
    if (!ok || value < 0 || value > static_cast<int>(VideoAspectMode::ratio4x3))
        return std::nullopt;
    return static_cast<VideoAspectMode>(value);
}

void VideoAspectLayout::onSessionChanged() {
    if (m_session && m_session->isDisposed()) {
        releaseView();
        return;
    }
    relayout();
}

void VideoAspectLayout::relayout() {
    VideoAspectMode mode = VideoAspectMode::fit;
    int width = 16, height = 9;
    if (m_session) {
        mode = m_session->controls().videoAspectMode();
        width = m_session->opening().videoFrameWidth();
        height = m_session->opening().videoFrameHeight();
    }
    if (const auto locked = lockedMode())
        mode = *locked;
    const QRectF rect = placement(mode, size(), width, height);
    // The early return also skips place(), so code that gains the view has to call place() itself.
    if (mode == m_mode && width == m_frameWidth && height == m_frameHeight && rect == m_rect)
        return;
    m_mode = mode;
    m_frameWidth = width;
    m_frameHeight = height;
    m_rect = rect;
    place();
    emit layoutChanged();
}

void VideoAspectLayout::place() {
    if (!showsVideo())
        return;
    MpvVideoItem *view = PlaybackVideoView::of(*m_session).item();
    view->setPosition(m_rect.topLeft());
    view->setSize(m_rect.size());
}

void VideoAspectLayout::claimView() {
    if (!m_session || !m_hostsVideo || !isComponentComplete() || m_session->isDisposed())
        return;
    PlaybackVideoView &view = PlaybackVideoView::of(*m_session);
    if (view.host() == this)
        return;
    view.attach(this);
    // Another layout taking the view over tells this one it lost it.
    connect(&view, &PlaybackVideoView::hostChanged, this, &VideoAspectLayout::showsVideoChanged,
            Qt::UniqueConnection);
    // The rectangle may be unchanged since before the claim, and relayout() would then leave the
    // new view where its last host had it.
    place();
    emit showsVideoChanged();
}

void VideoAspectLayout::releaseView() {
    if (!m_session)
        return;
    // A session without a view is accepted here, and a view that another layout has taken over
    // since is left alone.
    auto *view = m_session->findChild<PlaybackVideoView *>(QString(), Qt::FindDirectChildrenOnly);
    if (!view || view->host() != this)
        return;
    view->detach(this);
    emit showsVideoChanged();
}

void VideoAspectLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The rectangle is in this item's own coordinates, so a move without a resize changes nothing.
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void VideoAspectLayout::componentComplete() {
    QQuickItem::componentComplete();
    // Properties set while the component was being created could not claim the view; this is the
    // first moment that can succeed.
    claimView();
    relayout();
}

} // namespace kivo
