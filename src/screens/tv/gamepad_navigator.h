#pragma once

#include "services/input/gamepad_events.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QQuickWindow;

namespace kivo {

class GamepadService;
class KivoRouter;

// Outside the TV layout, a connected gamepad drives focus: while one is
// connected the app navigates by direction, the pad's directions move focus
// between focus stops, activate selects the focused stop and back pops the
// root navigator. An action it cannot use (no stop that way, nothing to pop)
// goes on to the handlers below it. In the TV layout it installs nothing.
class GamepadNavigator : public QObject {
    Q_OBJECT
public:
    struct Options {
        GamepadService *service = nullptr;
        std::function<QQuickWindow *()> window;
        std::function<KivoRouter *()> router;
        bool tvLayout = false;
    };

    explicit GamepadNavigator(Options options, QObject *parent = nullptr);
    ~GamepadNavigator() override;

    // Directional navigation: a pad is connected and the layout is not TV.
    bool directional() const;
    bool handle(GamepadAction action);

signals:
    void directionalChanged();

private:
    bool move(int direction);
    bool activate();
    bool back();

    Options m_options;
    QPointer<GamepadService> m_service;
    int m_handler = 0;
};

} // namespace kivo
