#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;

namespace kivo {

// Whether the shell branch around an item is the visible one. The branch
// host marks each branch's root item as a scope with its index and whether
// it is current; any item inside asks `ShellVisibility.active`. Items outside
// every branch count as visible.
class ShellVisibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ShellVisibility is an attached property")
    QML_ATTACHED(ShellVisibility)
    Q_PROPERTY(bool scope READ isScope WRITE setScope NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)

public:
    explicit ShellVisibility(QObject *attachee = nullptr);

    static ShellVisibility *qmlAttachedProperties(QObject *object);

    // The answer for an item, from its nearest enclosing scope.
    static bool isActiveOf(const QQuickItem *item);

    bool isScope() const { return m_scope; }
    // A scope answers its own flag; any other item its enclosing scope's.
    bool active() const;
    int index() const;
    void setScope(bool value);
    void setActive(bool value);
    void setIndex(int value);

signals:
    void changed();

private:
    ShellVisibility *enclosingScope() const;
    void follow(ShellVisibility *scope) const;

    bool m_scope = false;
    bool m_active = true;
    int m_index = -1;
    mutable QPointer<ShellVisibility> m_followed;
    mutable QMetaObject::Connection m_followConnection;
};

} // namespace kivo
