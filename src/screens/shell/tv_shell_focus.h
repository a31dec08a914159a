#pragma once

#include "core/clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqml.h>
#include <optional>

class QQuickItem;
class QQuickWindow;

namespace kivo {

class KivoRouter;
class PlaybackProvider;

// Where focus goes between the TV shell's rail and its content: Left at the
// left edge of the content returns to the rail item of the current
// destination; Right on the rail enters the content at the tile that last had
// focus on that branch, else the tile nearest the rail item; after a
// destination is chosen focus is held on the rail for three frames and 64 ms
// while the new page builds and grabs focus of its own.
class TvShellFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *railScope READ railScope WRITE setRailScope NOTIFY wiringChanged)
    Q_PROPERTY(QQuickItem *contentScope READ contentScope WRITE setContentScope NOTIFY wiringChanged)
    Q_PROPERTY(QQuickItem *railList READ railList WRITE setRailList NOTIFY wiringChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY wiringChanged)
    Q_PROPERTY(int destinationCount READ destinationCount WRITE setDestinationCount NOTIFY wiringChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
    Q_PROPERTY(QObject *playback READ playback WRITE setPlayback NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY wiringChanged)

public:
    static constexpr int kPinFrames = 3;
    static constexpr std::int64_t kPinTailMs = 64;

    explicit TvShellFocus(QObject *parent = nullptr);
    ~TvShellFocus() override;

    QQuickItem *railScope() const { return m_rail; }
    QQuickItem *contentScope() const { return m_content; }
    QQuickItem *railList() const { return m_railList; }
    int selectedIndex() const { return m_selected; }
    int destinationCount() const { return m_count; }
    bool pinned() const { return m_pinned; }
    void setRailScope(QQuickItem *item);
    void setContentScope(QQuickItem *item);
    void setRailList(QQuickItem *item) {
        m_railList = item;
        emit wiringChanged();
    }
    void setSelectedIndex(int value);
    void setDestinationCount(int value);
    void setClock(Clock *clock) { m_clock = clock ? clock : &Clock::system(); }
    QObject *playback() const;
    void setPlayback(QObject *object);
    QObject *router() const;
    void setRouter(QObject *object);

    // "Now playing": the full player again; its long press stops playback and
    // puts focus on the first rail item.
    Q_INVOKABLE void restoreNowPlaying();
    Q_INVOKABLE void stopMiniPlayer();

    // The rail scope's and the content scope's key handlers; true when handled.
    Q_INVOKABLE bool railKey(int key, bool autoRepeat);
    Q_INVOKABLE bool contentKey(int key, bool autoRepeat);
    // After a destination was chosen on the rail.
    Q_INVOKABLE void pinRailFocusAfterDestinationChange();
    Q_INVOKABLE void unpinRailFocus();
    Q_INVOKABLE void focusPreferredRailItem();
    Q_INVOKABLE bool enterContentFromRail();
    // Puts a list at its top now and over the next two frames.
    Q_INVOKABLE void revealScrollTop(QQuickItem *flickable);

    // The rail item with a focus node index, or none.
    QQuickItem *railItem(int node) const;
    QRectF contentViewport() const;
    bool isUsableContentFocus(QQuickItem *stop) const;
    bool canMoveLeftWithinContent(QQuickItem *focus) const;
    QQuickItem *findBestContentEntry(std::optional<double> railY) const;
    // The stop that last had focus on the visible branch, when still usable.
    QQuickItem *rememberedContentFocus() const;

signals:
    void wiringChanged();
    void pinnedChanged();

private:
    QQuickWindow *window() const;
    void follow(QQuickWindow *window);
    void onFocusChanged();
    void reassert();
    void onFrame();
    void ensureNodeVisible(QQuickItem *stop);
    QQuickItem *focusedStop() const;
    static bool inside(const QQuickItem *scope, const QQuickItem *item);

    QPointer<PlaybackProvider> m_playback;
    QPointer<KivoRouter> m_router;
    QPointer<QQuickItem> m_rail;
    QPointer<QQuickItem> m_content;
    QPointer<QQuickItem> m_railList;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_frameConnection;
    QHash<int, QPointer<QQuickItem>> m_lastContentFocus; // by shell branch
    Clock *m_clock = &Clock::system();
    Clock::Timer m_tail;
    int m_selected = 0;
    int m_count = 0;
    bool m_pinned = false;
    bool m_reasserting = false;
    int m_pinFrames = 0;
    int m_scrollTopFrames = 0;
    QPointer<QQuickItem> m_scrollTop;
};

} // namespace kivo
