/*
 * Owns the playback engine in use and at most one idle mpv engine kept for the next session.
 * Creation fills the empty slot from the spare if its decoding choice matches, or else from the
 * factory, then connects the engine's signals to the events receiver. An engine leaves the slot by
 * being detached, which cuts those connections first; it is then shut down or parked as the spare.
 * The revision moves on with each engine put into use, so a new one can be told from the last.
 */
#include "providers/playback/playback_engine_group.h"

#include "compat/detach.h"
#include "services/diagnostics/kivo_log.h"

#include <QPointer>

namespace kivo {
namespace {

const QString kEngineGroupTag = QStringLiteral("playback");

} // namespace

PlaybackEngineGroup::PlaybackEngineGroup(PlaybackEngineFactory factory, int &revision)
    : m_factory(std::move(factory)), m_revision(revision) {}

// Cuts the connections before the members go, so that no signal reaches a group being taken apart.
PlaybackEngineGroup::~PlaybackEngineGroup() {
    unwire();
}

// An engine already in use is returned as it is, whatever the options say. Without a factory, or
// when it makes nothing, the result is null and the revision stays.
IPlaybackEngine *PlaybackEngineGroup::create(const EngineCreateOptions &options) {
    if (m_engine || !m_factory)
        return m_engine.get();
    if (m_spare && m_spareOptions.softwareDecoding == options.softwareDecoding) {
        // The core kept from the last session: already started.
        m_engine = std::move(m_spare);
    } else {
        // This spare was made with the other decoding choice, so it cannot serve the request. It
        // shuts down in the background while the factory makes the new one.
        if (m_spare)
            detach(shutDown(std::move(m_spare)), kEngineGroupTag);
        m_engine = m_factory(options);
    }
    if (!m_engine)
        return nullptr;
    // Remembered so that park() can store the engine together with the options it was made for.
    m_engineOptions = options;
    ++m_revision;
    wire(*m_engine);
    return m_engine.get();
}

void PlaybackEngineGroup::unwire() {
    for (const QMetaObject::Connection &c : m_subscriptions)
        QObject::disconnect(c);
    m_subscriptions.clear();
}

// Hands ownership to the caller. The connections go first, so the stop and release that follow
// raise no session events. With an empty slot the result is null and the revision stays.
std::unique_ptr<IPlaybackEngine> PlaybackEngineGroup::detachEngine(bool advanceRevision) {
    unwire();
    std::unique_ptr<IPlaybackEngine> engine = std::move(m_engine);
    if (engine && advanceRevision)
        ++m_revision;
    return engine;
}

// The engine lives in this coroutine's frame until both steps end, so the task can be detached
// with no other owner. Release is tried even after a failed stop. Null is accepted, which
// releaseSpare relies on when there is no spare.
QCoro::Task<> PlaybackEngineGroup::shutDown(std::unique_ptr<IPlaybackEngine> engine) {
    if (!engine)
        co_return;
    try {
        auto stopping = engine->stop();
        co_await stopping;
    } catch (const std::exception &) {
    }
    try {
        auto releasing = engine->release();
        co_await releasing;
    } catch (const std::exception &e) {
        KivoLog::w(kEngineGroupTag, QStringLiteral("engine release failed"), QString::fromUtf8(e.what()));
    }
}

// Only an mpv engine is kept; other kinds are shut down. The slot is empty during the waits, so a
// new open can fill it meanwhile.
QCoro::Task<> PlaybackEngineGroup::park() {
    // Read before any wait, because a create() in the meantime overwrites m_engineOptions.
    const EngineCreateOptions options = m_engineOptions;
    std::unique_ptr<IPlaybackEngine> engine = detachEngine();
    if (!engine)
        co_return;
    if (engine->kind() != PlaybackEngineKind::mpv) {
        auto shuttingDown = shutDown(std::move(engine));
        co_await shuttingDown;
        co_return;
    }
    QPointer<PlaybackEngineGroup> self(this);
    // C++ does not allow co_await inside a catch handler, so the failure is only noted there and
    // the shutdown follows after it.
    bool stopped = true;
    try {
        auto stopping = engine->stop();
        co_await stopping;
        // The next session starts at normal speed, as on a new core; the
        // opening applies its own deinterlace and aspect to every engine.
        auto resetting = engine->setRate(1.0);
        co_await resetting;
    } catch (const std::exception &e) {
        KivoLog::w(kEngineGroupTag, QStringLiteral("engine stop failed"), QString::fromUtf8(e.what()));
        stopped = false;
    }
    // A core that cannot stop is not kept.
    if (!stopped) {
        auto shuttingDown = shutDown(std::move(engine));
        co_await shuttingDown;
        co_return;
    }
    // Kept only while no newer open made an engine of its own; one at most.
    if (!self || m_engine) {
        detach(shutDown(std::move(engine)), kEngineGroupTag);
        co_return;
    }
    if (m_spare)
        detach(shutDown(std::move(m_spare)), kEngineGroupTag);
    m_spare = std::move(engine);
    m_spareOptions = options;
}

QCoro::Task<> PlaybackEngineGroup::releaseSpare() {
    auto shuttingDown = shutDown(std::move(m_spare));
    co_await shuttingDown;
}

// Old connections are dropped first, so no signal is delivered twice.
void PlaybackEngineGroup::wire(IPlaybackEngine &engine) {
    unwire();
    IPlaybackEngine *e = &engine;
    // Read anew at each signal, so a receiver set or cleared after wiring counts at once. With
    // none set, the event is dropped.
    const auto events = [this] { return m_events; };
    m_subscriptions = {
        connect(e, &IPlaybackEngine::errorReported, this,
                [events](const QString &message) {
                    if (Events *ev = events())
                        ev->engineError(message);
                }),
        connect(e, &IPlaybackEngine::playingChanged, this,
                [events](bool playing) {
                    if (Events *ev = events())
                        ev->enginePlayingChanged(playing);
                }),
        connect(e, &IPlaybackEngine::bufferingChanged, this,
                [events](bool buffering) {
                    if (Events *ev = events())
                        ev->engineBufferingChanged(buffering);
                }),
        connect(e, &IPlaybackEngine::tracksChanged, this,
                [events](const EngineTracks &) {
                    if (Events *ev = events())
                        ev->engineTracksChanged();
                }),
        connect(e, &IPlaybackEngine::trackSelectionChanged, this,
                [events](const EngineTrackSelection &) {
                    if (Events *ev = events())
                        ev->engineTrackSelectionChanged();
                }),
        connect(e, &IPlaybackEngine::videoWidthChanged, this,
                [events](int) {
                    if (Events *ev = events())
                        ev->engineVideoSizeChanged();
                }),
        connect(e, &IPlaybackEngine::videoHeightChanged, this,
                [events](int) {
                    if (Events *ev = events())
                        ev->engineVideoSizeChanged();
                }),
        connect(e, &IPlaybackEngine::completedChanged, this,
                [events](bool completed) {
                    if (Events *ev = events())
                        ev->engineCompletedChanged(completed);
                }),
        connect(e, &IPlaybackEngine::positionChanged, this,
                [events](std::chrono::milliseconds position) {
                    if (Events *ev = events())
                        ev->enginePositionChanged(position);
                }),
        connect(e, &IPlaybackEngine::durationChanged, this,
                [events](std::chrono::milliseconds duration) {
                    if (Events *ev = events())
                        ev->engineDurationChanged(duration);
                }),
    };
}

} // namespace kivo
