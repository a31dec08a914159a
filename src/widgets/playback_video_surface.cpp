#include "widgets/playback_video_surface.h"

#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/playback/video/mpv_video_item.h"

#include <QQmlEngine>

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
    emit hostChanged();
}

void PlaybackVideoView::detach(QQuickItem *host) {
    if (!m_item || !host || m_host != host)
        return;
    m_host = nullptr;
    m_item->setParentItem(nullptr);
    emit hostChanged();
}

} // namespace kivo
