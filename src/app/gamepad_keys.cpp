/*
 * Registers one handler with the gamepad service for as long as the bridge lives and turns mapped
 * actions into key events on the window. The window is asked for at each action, so it may appear
 * after the bridge does.
 */
#include "app/gamepad_keys.h"

#include "services/input/gamepad_service.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace kivo {

GamepadKeyBridge::GamepadKeyBridge(GamepadService &service, WindowSource window)
    : m_service(&service), m_window(std::move(window)) {
    m_handler = service.addHandler([this](GamepadAction action) { return deliver(action); });
}

GamepadKeyBridge::~GamepadKeyBridge() {
    // The handler captures this object, so it has to be removed before the bridge goes; the guard
    // covers a service destroyed earlier.
    if (m_service)
        m_service->removeHandler(m_handler);
}

std::optional<int> GamepadKeyBridge::keyFor(GamepadAction action) {
    switch (action) {
    case GamepadAction::up:
        return Qt::Key_Up;
    case GamepadAction::down:
        return Qt::Key_Down;
    case GamepadAction::left:
        return Qt::Key_Left;
    case GamepadAction::right:
        return Qt::Key_Right;
    case GamepadAction::activate:
        return Qt::Key_Return;
    case GamepadAction::back:
        return Qt::Key_Escape;
    default:
        return std::nullopt;
    }
}

bool GamepadKeyBridge::deliver(GamepadAction action) const {
    const std::optional<int> key = keyFor(action);
    QQuickWindow *window = m_window ? m_window() : nullptr;
    // An action without a key, or a missing or hidden window, is reported as not used.
    if (!key || !window || !window->isVisible())
        return false;
    QKeyEvent press(QEvent::KeyPress, *key, Qt::NoModifier);
    // Delivered before the call returns, so an event on the stack is enough.
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, *key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    return true;
}

} // namespace kivo
