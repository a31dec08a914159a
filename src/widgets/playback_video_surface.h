#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

namespace kivo {

class MpvVideoItem;
class PlaybackProvider;

// The one video view of a playback session, owned by the session and bound to
// its current engine. Surfaces take the view in turn (the full player while
// it holds the surface claim, the mini player otherwise); moving it keeps its
// render context, so the picture goes on without reopening anything.
class PlaybackVideoView : public QObject {
    Q_OBJECT

public:
    // The session's view, made on first use.
    static PlaybackVideoView &of(PlaybackProvider &session);

    MpvVideoItem *item() const { return m_item; }
    // The surface that shows the view, none while no surface holds it.
    QQuickItem *host() const;
    // Moves the view into `host`, taking it from the surface that had it.
    void attach(QQuickItem *host);
    // Takes the view out of `host` when `host` holds it; the view stays,
    // hidden, in the window `host` was in.
    void detach(QQuickItem *host);

signals:
    void hostChanged();

private:
    explicit PlaybackVideoView(PlaybackProvider &session);
    void followEngine();

    QPointer<PlaybackProvider> m_session;
    // A child of this object: it lives as long as the view.
    MpvVideoItem *m_item = nullptr;
    QPointer<QQuickItem> m_host;
};

} // namespace kivo
