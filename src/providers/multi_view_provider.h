#pragma once

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class IPlaybackEngine;
class PlaybackProvider;

enum class MultiViewPane { primary, secondary };

// The second live player beside the main one; it holds at most one engine
// reference (none until a multi-view session gives it one).
class SecondaryLivePlayer {
public:
    IPlaybackEngine *engine() const { return m_engine.get(); }
    // Drops the engine reference.
    QCoro::Task<> dispose();

private:
    std::shared_ptr<IPlaybackEngine> m_engine;
};

// The app-wide multi-view state: a secondary live player beside the main
// one. It attaches to the playback session and gives the main player its
// sound back when multi-view ends.
class MultiViewProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)

public:
    explicit MultiViewProvider(QObject *parent = nullptr);
    ~MultiViewProvider() override;

    bool active() const { return m_active; }
    MultiViewPane pane() const { return m_pane; }
    // Raised by every exit.
    int generation() const { return m_generation; }
    PlaybackProvider *playback() const { return m_playback.data(); }
    SecondaryLivePlayer &secondary() { return m_secondary; }

    void attachPlayback(PlaybackProvider *playback);
    // Back to the single view: the secondary player goes and the main
    // engine's sound comes back.
    QCoro::Task<> exit();
    void dispose();

signals:
    void changed();

private:
    void detachPlayback();

    SecondaryLivePlayer m_secondary;
    QPointer<PlaybackProvider> m_playback;
    QMetaObject::Connection m_listener;
    bool m_active = false;
    MultiViewPane m_pane = MultiViewPane::primary;
    int m_generation = 0;
    bool m_disposed = false;
};

} // namespace kivo
