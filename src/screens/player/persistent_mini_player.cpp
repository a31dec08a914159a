/*
 * Works out whether the dock of a minimised session shows over the current route, and how much
 * room it takes from the pages and the keyboard. A route change waits for a frame before takePath
 * reads the location, while a playback change goes straight to refresh; both paths end in refresh,
 * which recomputes m_dockShown from the path and the session. The dock height and keyboard inset
 * are derived on read from m_dockShown and the two stored heights, so the changed signal covers
 * them too.
 */
#include "screens/player/persistent_mini_player.h"

#include "app/kivo_router.h"
#include "compat/frame_scheduler.h"
#include "platform/tv_platform.h"
#include "providers/playback_provider.h"
#include "screens/player/mini_player_bar.h"
#include "widgets/assign_field.h"

#include <QTimer>

namespace kivo {

PersistentMiniPlayerModel::Options PersistentMiniPlayerModel::Options::current() {
    Options o;
    o.tvShell = TvPlatform::isTvShell();
    return o;
}

PersistentMiniPlayerModel::PersistentMiniPlayerModel(QObject *parent)
    : PersistentMiniPlayerModel(Options::current(), parent) {}

PersistentMiniPlayerModel::PersistentMiniPlayerModel(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

QObject *PersistentMiniPlayerModel::routerObject() const {
    return m_router.data();
}

void PersistentMiniPlayerModel::setRouterObject(QObject *router) {
    setRouter(qobject_cast<KivoRouter *>(router));
}

void PersistentMiniPlayerModel::setRouter(KivoRouter *router) {
    if (!rebindTo(m_router, router, this))
        return;
    if (m_router)
        connect(m_router.data(), &KivoRouter::locationChanged, this,
                &PersistentMiniPlayerModel::onRouteChanged);
    emit wiringChanged();
    // Reads the new router's location at once instead of waiting for its next locationChanged.
    // With a null router the path becomes empty, which hides the dock.
    takePath();
}

QObject *PersistentMiniPlayerModel::playbackObject() const {
    return m_playback.data();
}

void PersistentMiniPlayerModel::setPlaybackObject(QObject *playback) {
    setPlayback(qobject_cast<PlaybackProvider *>(playback));
}

void PersistentMiniPlayerModel::setPlayback(PlaybackProvider *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, &PersistentMiniPlayerModel::refresh);
    emit wiringChanged();
    refresh();
}

void PersistentMiniPlayerModel::setBottomViewPadding(double padding) {
    if (assignField(m_bottomViewPadding, std::max(0.0, padding)))
        emit changed();
}

void PersistentMiniPlayerModel::setKeyboardHeight(double height) {
    if (assignField(m_keyboardHeight, std::max(0.0, height)))
        emit changed();
}

double PersistentMiniPlayerModel::dockHeight() const {
    return m_dockShown ? m_bottomViewPadding + MiniPlayerRules::kBarHeight : 0;
}

double PersistentMiniPlayerModel::contentKeyboardInset() const {
    MiniPlayerRules::ViewInsets window;
    window.bottomViewPadding = m_bottomViewPadding;
    window.bottomViewInset = m_keyboardHeight;
    if (!m_dockShown)
        return window.bottomViewInset;
    return MiniPlayerRules::insetsAboveDock({}, window, dockHeight()).bottomViewInset;
}

void PersistentMiniPlayerModel::onRouteChanged() {
    // Several location changes before the frame share one callback. The location is read when it
    // runs, so the last one counts.
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    QPointer<PersistentMiniPlayerModel> self(this);
    afterFrame([self] {
        if (!self)
            return;
        // Cleared before takePath, so a route change set off by a listener of changed can schedule
        // a new pass.
        self->m_rebuildScheduled = false;
        self->takePath();
    });
}

void PersistentMiniPlayerModel::takePath() {
    const QString path = m_router ? RouteLocation::parse(m_router->location()).path : QString();
    if (assignField(m_path, path))
        emit changed();
    // Runs even when the path is the same. After a new path, the changed signal above still
    // carries the old dockShown; refresh sends another if that flips.
    refresh();
}

void PersistentMiniPlayerModel::refresh() {
    // A missing or disposed provider makes both flags below false without asking it for its
    // session.
    const bool alive = m_playback && !m_playback->isDisposed();
    const bool session = alive && m_playback->session().current && !m_playback->isInPip();
    const bool minimized = alive && m_playback->isMinimized();
    // The TV shell's corner card is the shell's own; the dock is the bar.
    const bool shown = !m_path.isEmpty() && MiniPlayerRules::shouldHostDock(minimized, m_path) &&
                       MiniPlayerRules::shouldInflateInsets(session, minimized, m_path, m_options.tvShell);
    if (assignField(m_dockShown, shown))
        emit changed();
}

void PersistentMiniPlayerModel::afterFrame(std::function<void()> callback) {
    if (m_options.afterFrame) {
        m_options.afterFrame(std::move(callback));
        return;
    }
    if (FrameScheduler *frames = FrameScheduler::instance()) {
        frames->addPostFrameCallback(std::move(callback));
        frames->scheduleFrame();
    } else {
        // With this as the context object, Qt drops the call if the model is destroyed first.
        QTimer::singleShot(0, this, std::move(callback));
    }
}

} // namespace kivo
