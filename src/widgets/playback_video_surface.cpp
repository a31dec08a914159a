#include "widgets/playback_video_surface.h"

#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/playback/video/mpv_video_item.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace kivo {

PlaybackVideoView &PlaybackVideoView::of(PlaybackProvider &session) {
    if (auto *view = session.findChild<PlaybackVideoView *>(QString(), Qt::FindDirectChildrenOnly))
        return *view;
    return *new PlaybackVideoView(session);
}

PlaybackVideoView::PlaybackVideoView(PlaybackProvider &session)
    : QObject(&session), m_session(&session), m_item(new MpvVideoItem) {
    m_item->setParent(this);
    m_item->setObjectName(QStringLiteral("playbackVideoView"));
    QQmlEngine::setObjectOwnership(m_item, QQmlEngine::CppOwnership);
    connect(&session, &PlaybackProvider::changed, this, &PlaybackVideoView::followEngine);
    followEngine();
}

QQuickItem *PlaybackVideoView::host() const {
    return m_host;
}

void PlaybackVideoView::followEngine() {
    if (!m_item || !m_session)
        return;
    QObject *engine = m_session->isDisposed() ? nullptr : m_session->engine();
    if (m_item->engine() != engine)
        m_item->setEngine(engine);
}

void PlaybackVideoView::attach(QQuickItem *host) {
    if (!m_item || !host || m_host == host)
        return;
    m_host = host;
    m_item->setParentItem(host);
    m_item->setVisible(true);
    emit hostChanged();
}

void PlaybackVideoView::detach(QQuickItem *host) {
    if (!m_item || !host || m_host != host)
        return;
    m_host = nullptr;
    // Hidden but kept in the window, the view keeps its render context and
    // the core its video output: a surface of the same window takes it back
    // without restarting the video chain, which can stall a live stream.
    QQuickWindow *window = host->window();
    m_item->setVisible(false);
    m_item->setParentItem(window ? window->contentItem() : nullptr);
    emit hostChanged();
}

} // namespace kivo
