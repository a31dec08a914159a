/*
 * Holds the state of a two-pane live view and takes it down. exit() resets the flags first, waits
 * for the secondary player to drop its engine, then has the attached playback session update its
 * engine's silencing, and emits changed() last. dispose() is final: it also runs from the
 * destructor, and afterwards attachPlayback() and exit() do nothing.
 */
#include "providers/multi_view_provider.h"

#include "compat/detach.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/playback_engine.h"

namespace kivo {

QCoro::Task<> SecondaryLivePlayer::dispose() {
    m_engine.reset();
    co_return;
}

MultiViewProvider::MultiViewProvider(QObject *parent) : QObject(parent) {}

MultiViewProvider::~MultiViewProvider() {
    dispose();
}

void MultiViewProvider::attachPlayback(PlaybackProvider *playback) {
    // Attaching the same session again keeps its connection. A different one replaces the old, so
    // at most one connection is held.
    if (m_disposed || m_playback == playback)
        return;
    detachPlayback();
    m_playback = playback;
    // Nothing follows the session's changes yet: no multi-view session starts here.
    if (playback)
        m_listener = connect(playback, &PlaybackProvider::changed, this, [] {});
}

void MultiViewProvider::detachPlayback() {
    disconnect(m_listener);
    m_playback = nullptr;
}

QCoro::Task<> MultiViewProvider::exit() {
    if (m_disposed)
        co_return;
    // The object can be destroyed during either wait below, so self is checked before a member is
    // touched again.
    QPointer<MultiViewProvider> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    ++m_generation;
    m_active = false;
    m_pane = MultiViewPane::primary;
    auto disposing = m_secondary.dispose();
    co_await disposing;
    if (!self)
        co_return;
    if (QPointer<PlaybackProvider> playback = m_playback; playback && !playback->isDisposed()) {
        auto restoring = playback->controls().setEngineSilenced();
        co_await restoring;
        if (!self)
            co_return;
    }
    KivoLog::slow(QStringLiteral("multiview"), QStringLiteral("exit in %1ms").arg(elapsed.elapsed()),
                  elapsed.elapsed());
    if (!m_disposed)
        emit changed();
}

void MultiViewProvider::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    detachPlayback();
    // The secondary's dispose() has no suspension point and a QCoro task starts at once, so the
    // engine reference is gone before this returns, even inside the destructor.
    detach(m_secondary.dispose(), QStringLiteral("multiview"));
}

} // namespace kivo
