#pragma once

#include "widgets/tv/tv_focus_geometry.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqml.h>

class QQuickItem;

namespace kivo {

class TvSelectController;

// Marks an item for the directional navigator: a focus stop (a tile, row or
// button), a scope (a traversal group that directional moves stay inside),
// skipped by traversal (focusable on request only), or a shelf-header action
// that traversal reaches only from nearby focus.
class TvFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TvFocus is an attached property")
    QML_ATTACHED(TvFocus)
    Q_PROPERTY(bool stop READ stop WRITE setStop NOTIFY changed)
    Q_PROPERTY(bool scope READ scope WRITE setScope NOTIFY changed)
    Q_PROPERTY(bool skip READ skip WRITE setSkip NOTIFY changed)
    Q_PROPERTY(bool header READ header WRITE setHeader NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY changed)

public:
    explicit TvFocus(QObject *attachee = nullptr);
    ~TvFocus() override;
    static TvFocus *qmlAttachedProperties(QObject *object);
    // The attached object of an item, or none.
    static TvFocus *of(const QQuickItem *item);

    QQuickItem *item() const;
    bool stop() const { return m_stop; }
    bool scope() const { return m_scope; }
    bool skip() const { return m_skip; }
    bool header() const { return m_header; }
    bool isEnabled() const { return m_enabled; }
    void setStop(bool value);
    void setScope(bool value);
    void setSkip(bool value);
    void setHeader(bool value);
    void setEnabled(bool value);

    // Every stop registered, in creation order.
    static const QList<QPointer<TvFocus>> &stops();

signals:
    void changed();

private:
    bool m_stop = false;
    bool m_scope = false;
    bool m_skip = false;
    bool m_header = false;
    bool m_enabled = true;
};

// The app's navigation mode for the focus stops: directional while a gamepad
// drives focus outside the TV layout. A disabled tile can then take focus,
// though it still does nothing.
class TvNavigationMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool directional READ directional NOTIFY changed)

public:
    explicit TvNavigationMode(QObject *parent = nullptr);
    ~TvNavigationMode() override;
    static bool directional();
    static void setDirectional(bool value);

signals:
    void changed();
};

// Directional focus over the registered stops. Qt Quick moves focus only
// along explicit chains; here a move looks at the stops' window rectangles.
class SpatialNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Direction { Left = int(TvDirection::left), Right, Up, Down };
    Q_ENUM(Direction)

    using QObject::QObject;

    // The stop an item belongs to (the item or its nearest stop ancestor).
    static QQuickItem *stopOf(QQuickItem *item);
    // The scope a stop moves inside: its nearest scope ancestor, else the
    // window's root item.
    static QQuickItem *scopeOf(QQuickItem *item);
    // The stops under `scope` that can take focus now (shown, enabled, on the
    // visible shell branch), with their window rectangles and skip flags; a
    // header is skipped unless it admits focus from `from`.
    struct Stop {
        QQuickItem *item = nullptr;
        TvFocus *focus = nullptr;
        TvFocusCandidate candidate;
    };
    static std::vector<Stop> stopsIn(QQuickItem *scope, QQuickItem *from);
    static QRectF windowRect(const QQuickItem *item);
    static bool canTakeFocus(const QQuickItem *item);
    // Moves focus from `from` in a direction inside its scope and reveals the
    // new stop with a peek; false when no stop lies that way.
    Q_INVOKABLE static bool move(QQuickItem *from, int direction);
    // Moves focus along Qt's focus chain (forward for Down and Right) to the
    // next item that lies that way, for forms of plain controls without
    // stops; false at the chain's end or wrap.
    Q_INVOKABLE static bool moveInChain(QQuickItem *from, int direction);
    // Focuses the next (or previous) stop of a scope in reading order; with
    // no focus inside it, its first stop.
    Q_INVOKABLE static bool next(QQuickItem *scope, bool forward = true);
    // Scrolls every enclosing list so that the item shows, a horizontal list
    // with a peek of the next tile in the direction of travel.
    Q_INVOKABLE static void reveal(QQuickItem *item, int direction);
    // Focuses an item (its stop) and reveals it.
    static bool focusStop(QQuickItem *item, int direction);
};

// The QML face of one tile's select logic (TvSelectController): key events in,
// select and long press out.
class TvFocusableState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool hasSelect READ hasSelect WRITE setHasSelect NOTIFY changed)
    Q_PROPERTY(bool hasLongPress READ hasLongPress WRITE setHasLongPress NOTIFY changed)

public:
    explicit TvFocusableState(QObject *parent = nullptr);
    ~TvFocusableState() override;

    bool isEnabled() const;
    bool hasSelect() const { return m_hasSelect; }
    bool hasLongPress() const { return m_hasLongPress; }
    void setEnabled(bool value);
    void setHasSelect(bool value);
    void setHasLongPress(bool value);
    TvSelectController &controller() { return *m_controller; }

    Q_INVOKABLE bool keyPress(int key, bool autoRepeat);
    Q_INVOKABLE bool keyRelease(int key, bool autoRepeat);
    Q_INVOKABLE bool activateIntent();
    Q_INVOKABLE void tap();
    Q_INVOKABLE void pointerLongPress();
    Q_INVOKABLE void focusLost();

signals:
    void changed();
    void selected();
    void longPressed();

private:
    void wire();

    TvSelectController *m_controller;
    bool m_hasSelect = false;
    bool m_hasLongPress = false;
};

} // namespace kivo
