/*
 * Answers whether an item lies in the visible shell branch by climbing its parents to the nearest
 * attached object marked as a scope. A read of active or index also subscribes the reader to that
 * scope's changed signal, so a later setActive on the branch root reaches bindings on items inside
 * it. Moving an item to another parent drops the remembered scope, and the next read resolves it
 * again.
 */
#include "screens/shell/shell_visibility.h"

#include <QQuickItem>

namespace kivo {

namespace {

ShellVisibility *scopeAt(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        // The false argument keeps the walk from creating attached objects on ancestors that have
        // none; those give null and are stepped over.
        auto *attached =
            qobject_cast<ShellVisibility *>(qmlAttachedPropertiesObject<ShellVisibility>(i, false));
        if (attached && attached->isScope())
            return attached;
    }
    return nullptr;
}

} // namespace

ShellVisibility::ShellVisibility(QObject *attachee) : QObject(attachee) {
    // A moved item may land in another branch.
    if (auto *item = qobject_cast<QQuickItem *>(attachee))
        connect(item, &QQuickItem::parentChanged, this, [this] {
            m_followed = nullptr;
            emit changed();
        });
}

ShellVisibility *ShellVisibility::qmlAttachedProperties(QObject *object) {
    return new ShellVisibility(object);
}

bool ShellVisibility::isActiveOf(const QQuickItem *item) {
    const ShellVisibility *scope = scopeAt(item);
    return scope ? scope->m_active : true;
}

ShellVisibility *ShellVisibility::enclosingScope() const {
    if (m_scope)
        return const_cast<ShellVisibility *>(this);
    // The climb starts at the parent, because this object is already known not to be a scope.
    auto *item = qobject_cast<QQuickItem *>(parent());
    ShellVisibility *scope = item ? scopeAt(item->parentItem()) : nullptr;
    follow(scope);
    return scope;
}

void ShellVisibility::follow(ShellVisibility *scope) const {
    // Repeated reads under the same scope keep the existing connection instead of dropping and
    // remaking it.
    if (m_followed == scope)
        return;
    QObject::disconnect(m_followConnection);
    m_followed = scope;
    if (scope) {
        auto *self = const_cast<ShellVisibility *>(this);
        m_followConnection = connect(scope, &ShellVisibility::changed, self, &ShellVisibility::changed);
    }
}

bool ShellVisibility::active() const {
    const ShellVisibility *scope = enclosingScope();
    return scope ? scope->m_active : true;
}

int ShellVisibility::index() const {
    const ShellVisibility *scope = enclosingScope();
    return scope ? scope->m_index : -1;
}

void ShellVisibility::setScope(bool value) {
    if (m_scope == value)
        return;
    m_scope = value;
    emit changed();
}

void ShellVisibility::setActive(bool value) {
    if (m_active == value)
        return;
    m_active = value;
    emit changed();
}

void ShellVisibility::setIndex(int value) {
    if (m_index == value)
        return;
    m_index = value;
    emit changed();
}

} // namespace kivo
