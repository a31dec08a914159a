#include "providers/playback/playback_engine_group.h"

#include "services/diagnostics/kivo_log.h"

namespace kivo {
namespace {

const QString kEngineGroupTag = QStringLiteral("playback");

} // namespace

PlaybackEngineGroup::PlaybackEngineGroup(PlaybackEngineFactory factory, int &revision)
    : m_factory(std::move(factory)), m_revision(revision) {}

PlaybackEngineGroup::~PlaybackEngineGroup() {
    unwire();
}

IPlaybackEngine *PlaybackEngineGroup::create(const EngineCreateOptions &options) {
    if (m_engine || !m_factory)
        return m_engine.get();
    m_engine = m_factory(options);
    if (!m_engine)
        return nullptr;
    ++m_revision;
    wire(*m_engine);
    return m_engine.get();
}

void PlaybackEngineGroup::unwire() {
    for (const QMetaObject::Connection &c : m_subscriptions)
        QObject::disconnect(c);
    m_subscriptions.clear();
}

std::unique_ptr<IPlaybackEngine> PlaybackEngineGroup::detachEngine(bool advanceRevision) {
    unwire();
    std::unique_ptr<IPlaybackEngine> engine = std::move(m_engine);
    if (engine && advanceRevision)
        ++m_revision;
    return engine;
}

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

void PlaybackEngineGroup::wire(IPlaybackEngine &engine) {
    unwire();
    IPlaybackEngine *e = &engine;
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
