#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <functional>

namespace kivo {

class KivoRouter;
class PlaybackProvider;

// The dock of the minimised session over the whole routed UI, for the pages
// the shell does not host (detail pages, lists): while it shows, the pages
// end above it and the keyboard's room is reduced by its height. Route
// changes are folded into one update after the frame.
class PersistentMiniPlayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    // The window's bottom padding (system areas); 0 on the desktop.
    Q_PROPERTY(double bottomViewPadding READ bottomViewPadding WRITE setBottomViewPadding NOTIFY changed)
    // The on-screen keyboard's height over the window.
    Q_PROPERTY(double keyboardHeight READ keyboardHeight WRITE setKeyboardHeight NOTIFY changed)
    // The current location's path, as last taken after a frame.
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(bool dockShown READ dockShown NOTIFY changed)
    // The dock's height (0 while it does not show).
    Q_PROPERTY(double dockHeight READ dockHeight NOTIFY changed)
    // The keyboard's height as the pages above the dock see it.
    Q_PROPERTY(double contentKeyboardInset READ contentKeyboardInset NOTIFY changed)

public:
    // Runs the callback once after the next frame.
    using AfterFrame = std::function<void(std::function<void()>)>;
    struct Options {
        bool tvShell = false;
        // Unset: the frame scheduler when one is installed, else the next
        // turn of the event loop.
        AfterFrame afterFrame;
        static Options current();
    };

    explicit PersistentMiniPlayerModel(QObject *parent = nullptr);
    PersistentMiniPlayerModel(Options options, QObject *parent);

    void setRouter(KivoRouter *router);
    void setPlayback(PlaybackProvider *playback);
    double bottomViewPadding() const { return m_bottomViewPadding; }
    void setBottomViewPadding(double padding);
    double keyboardHeight() const { return m_keyboardHeight; }
    void setKeyboardHeight(double height);

    QString path() const { return m_path; }
    bool dockShown() const { return m_dockShown; }
    double dockHeight() const;
    double contentKeyboardInset() const;

signals:
    void wiringChanged();
    void changed();

private:
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    void onRouteChanged();
    void takePath();
    void refresh();
    void afterFrame(std::function<void()> callback);

    Options m_options;
    QPointer<KivoRouter> m_router;
    QPointer<PlaybackProvider> m_playback;
    QString m_path;
    bool m_rebuildScheduled = false;
    bool m_dockShown = false;
    double m_bottomViewPadding = 0;
    double m_keyboardHeight = 0;
};

} // namespace kivo
