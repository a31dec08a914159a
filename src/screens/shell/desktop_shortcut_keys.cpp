#include "screens/shell/desktop_shortcut_keys.h"

#include "app/kivo_router.h"
#include "platform/layout_mode.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

DesktopShortcutKeys::DesktopShortcutKeys(QObject *parent) : QObject(parent), m_active(DesktopUi::enabled()) {}

DesktopShortcutKeys::~DesktopShortcutKeys() {
    if (m_window)
        m_window->removeEventFilter(this);
}

DesktopShortcutKeys::Intent DesktopShortcutKeys::intentFor(int key, int modifiers) {
    const int mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_K:
    case Qt::Key_F:
        return mods == Qt::ControlModifier ? Intent::openSearch : Intent::none;
    case Qt::Key_Comma:
        return mods == Qt::ControlModifier ? Intent::openSettings : Intent::none;
    case Qt::Key_Escape:
        return mods == 0 ? Intent::goBack : Intent::none;
    case Qt::Key_Left:
        return mods == Qt::AltModifier ? Intent::goBack : Intent::none;
    default:
        return Intent::none;
    }
}

void DesktopShortcutKeys::setActive(bool value) {
    if (m_active == value)
        return;
    m_active = value;
    apply();
    emit changed();
}

QQuickItem *DesktopShortcutKeys::root() const { return m_root.data(); }

void DesktopShortcutKeys::setRoot(QQuickItem *item) {
    if (m_root == item)
        return;
    if (m_root)
        disconnect(m_root, nullptr, this, nullptr);
    m_root = item;
    if (item)
        connect(item, &QQuickItem::windowChanged, this, [this] { apply(); });
    apply();
    emit changed();
}

QObject *DesktopShortcutKeys::router() const { return m_router.data(); }
void DesktopShortcutKeys::setRouter(QObject *object) {
    m_router = qobject_cast<KivoRouter *>(object);
    emit changed();
}
QObject *DesktopShortcutKeys::messenger() const { return m_messenger.data(); }
void DesktopShortcutKeys::setMessenger(QObject *object) {
    m_messenger = qobject_cast<AppScaffoldMessenger *>(object);
    emit changed();
}
QObject *DesktopShortcutKeys::modals() const { return m_modals.data(); }
void DesktopShortcutKeys::setModals(QObject *object) {
    m_modals = qobject_cast<AppModalHost *>(object);
    emit changed();
}

void DesktopShortcutKeys::apply() {
    QQuickWindow *w = m_active && m_root ? m_root->window() : nullptr;
    if (w == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = w;
    if (w)
        w->installEventFilter(this);
}

bool DesktopShortcutKeys::handleKey(int key, int modifiers) {
    if (!m_active)
        return false;
    switch (intentFor(key, modifiers)) {
    case Intent::openSearch:
        if (!m_router)
            return false;
        m_router->push(QStringLiteral("/search"));
        return true;
    case Intent::openSettings:
        if (!m_router)
            return false;
        m_router->go(QStringLiteral("/settings"));
        return true;
    case Intent::goBack:
        return goBack();
    case Intent::none:
        break;
    }
    return false;
}

bool DesktopShortcutKeys::goBack() {
    // An open dialog, sheet or menu of the app's modal layer.
    if (m_modals) {
        const int top = m_modals->topModalId();
        if (top >= 0) {
            m_modals->dismiss(top);
            return true;
        }
    }
    if (m_messenger && m_messenger->barOnScreen()) {
        m_messenger->hideCurrentSnackBar();
        return true;
    }
    if (!m_router)
        return false;
    if (m_router->pop())
        return true;
    const QString location = m_router->location();
    const QString path = location.left(location.indexOf(QLatin1Char('?')));
    if (path == QLatin1String("/player") || path == QLatin1String("/cast")) {
        m_router->go(QStringLiteral("/home"));
        return true;
    }
    return false;
}

bool DesktopShortcutKeys::focusInPopup() const {
    for (QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr; item; item = item->parentItem())
        if (item->inherits("QQuickOverlay") || item->inherits("QQuickPopupItem"))
            return true;
    return false;
}

bool DesktopShortcutKeys::nothingFocused() const {
    QQuickItem *focus = m_window ? m_window->activeFocusItem() : nullptr;
    return !focus || focus == m_window->contentItem();
}

bool DesktopShortcutKeys::eventFilter(QObject *watched, QEvent *event) {
    if (!m_active || watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Intent intent = intentFor(key->key(), int(key->modifiers()));
    if (intent == Intent::none || focusInPopup())
        return false;
    // Before the focused item: a text field would take Ctrl+K for itself.
    if (intent == Intent::openSearch || intent == Intent::openSettings)
        return handleKey(key->key(), int(key->modifiers()));
    // The bar on screen goes before any page takes the key for itself.
    if (intent == Intent::goBack && m_messenger && m_messenger->barOnScreen() &&
        !(m_modals && m_modals->topModalId() >= 0)) {
        m_messenger->hideCurrentSnackBar();
        return true;
    }
    // With nothing focused no item passes the key on to the content's root.
    if (nothingFocused())
        return handleKey(key->key(), int(key->modifiers()));
    return false;
}

} // namespace kivo
