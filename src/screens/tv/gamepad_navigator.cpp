/*
 * Turns gamepad actions into focus moves, activation of the focused stop and router back steps.
 * The constructor registers handle() with the service before starting it, and handle() returns
 * whether the action was taken. The shared TvNavigationMode follows the pad's connection and is
 * switched off on destruction. With a TV layout or no service, nothing is wired up.
 */
#include "screens/tv/gamepad_navigator.h"

#include "app/kivo_router.h"
#include "screens/tv/tv_focus.h"
#include "services/input/gamepad_service.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

GamepadNavigator::GamepadNavigator(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_service(m_options.service) {
    if (m_options.tvLayout || !m_service)
        return;
    m_handler = m_service->addHandler([this](GamepadAction action) { return handle(action); });
    connect(m_service, &GamepadService::connectedChanged, this, [this] {
        TvNavigationMode::setDirectional(directional());
        emit directionalChanged();
    });
    m_service->start();
    // Covers a pad that is already connected, for which no later connectedChanged need arrive.
    TvNavigationMode::setDirectional(directional());
}

GamepadNavigator::~GamepadNavigator() {
    if (m_service && m_handler)
        m_service->removeHandler(m_handler);
    // Only an instance that registered a handler resets the shared mode, even if the service is
    // already gone.
    if (m_handler)
        TvNavigationMode::setDirectional(false);
}

bool GamepadNavigator::directional() const {
    return !m_options.tvLayout && m_service && m_service->connected();
}

bool GamepadNavigator::handle(GamepadAction action) {
    if (m_options.tvLayout)
        return false;
    switch (action) {
    case GamepadAction::up:
        return move(SpatialNavigator::Up);
    case GamepadAction::down:
        return move(SpatialNavigator::Down);
    case GamepadAction::left:
        return move(SpatialNavigator::Left);
    case GamepadAction::right:
        return move(SpatialNavigator::Right);
    case GamepadAction::activate:
        return activate();
    case GamepadAction::back:
    case GamepadAction::view:
        return back();
    default:
        return false;
    }
}

bool GamepadNavigator::move(int direction) {
    QQuickWindow *window = m_options.window ? m_options.window() : nullptr;
    if (!window)
        return false;
    // Focus may sit on an item inside a stop, so the enclosing stop is looked up first.
    QQuickItem *focus = window->activeFocusItem();
    QQuickItem *stop = focus ? SpatialNavigator::stopOf(focus) : nullptr;
    TvFocus *f = TvFocus::of(stop);
    if (!stop || !f || !f->stop())
        // No usable focused stop: the next stop of the window.
        return SpatialNavigator::next(window->contentItem(), true);
    return SpatialNavigator::move(stop, direction);
}

bool GamepadNavigator::activate() {
    QQuickWindow *window = m_options.window ? m_options.window() : nullptr;
    QQuickItem *focus = window ? window->activeFocusItem() : nullptr;
    QQuickItem *stop = focus ? SpatialNavigator::stopOf(focus) : nullptr;
    if (!stop || stop->metaObject()->indexOfMethod("activate()") < 0)
        return false;
    // An untyped QML function returns a QVariant, so the call needs this argument to match. Its
    // value is not read: having activate() is enough to count as handled.
    QVariant used;
    QMetaObject::invokeMethod(stop, "activate", Q_RETURN_ARG(QVariant, used));
    return true;
}

bool GamepadNavigator::back() {
    KivoRouter *router = m_options.router ? m_options.router() : nullptr;
    // False without a router or when nothing was popped, so the action counts as not taken.
    return router && router->pop();
}

} // namespace kivo
