#pragma once

#include "services/input/gamepad_events.h"

#include <QPointer>
#include <functional>
#include <optional>

class QQuickWindow;

namespace kivo {

class GamepadService;

// Controller actions become the keys the screens already take (arrows, Enter,
// Escape), pressed and released on the window's focused item.
class GamepadKeyBridge {
public:
    using WindowSource = std::function<QQuickWindow *()>;

    GamepadKeyBridge(GamepadService &service, WindowSource window);
    ~GamepadKeyBridge();
    GamepadKeyBridge(const GamepadKeyBridge &) = delete;
    GamepadKeyBridge &operator=(const GamepadKeyBridge &) = delete;

    static std::optional<int> keyFor(GamepadAction action);
    // True when the action became a key press on a window.
    bool deliver(GamepadAction action) const;

private:
    QPointer<GamepadService> m_service;
    WindowSource m_window;
    int m_handler = 0;
};

} // namespace kivo
