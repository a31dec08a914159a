#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace kivo {

class KeyStateTracker;
class PlaybackProvider;

// The TV shell's key layer around every page: unhandled arrows move focus by
// direction, Tab and Backtab in reading order; a remote key pressed while
// nothing is focused first puts focus on the first stop; while it lives the
// focus layer's mini-player hooks answer from the playback (a long select
// stops a docked mini player) and a key tracker tells which keys are held.
class TvShellKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(QQuickItem *root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(QObject *playback READ playback WRITE setPlayback NOTIFY changed)

public:
    explicit TvShellKeys(QObject *parent = nullptr);
    ~TvShellKeys() override;

    bool active() const { return m_active; }
    void setActive(bool value);
    QQuickItem *root() const;
    void setRoot(QQuickItem *item);
    QObject *playback() const;
    void setPlayback(QObject *object);

    bool miniPlayerIsOpen() const;
    bool consumeLongSelectForMiniPlayer();

    // An unhandled key that reached the root; true when it moved focus.
    Q_INVOKABLE bool unhandledKey(int key, int modifiers);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    void ensureFocusOnRemote(int key);

    bool m_active;
    QPointer<QQuickItem> m_root;
    QPointer<QQuickWindow> m_window;
    QPointer<PlaybackProvider> m_playback;
    KeyStateTracker *m_keys = nullptr;
    bool m_installed = false;
};

} // namespace kivo
