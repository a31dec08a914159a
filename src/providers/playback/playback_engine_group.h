#pragma once

#include "services/playback/playback_engine.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The engine of the session's opening: made on first use by the factory,
// its signals handed to the opening's events while it is wired, and taken
// apart again. Every engine made and every engine taken away advances the
// session's engine revision.
class PlaybackEngineGroup : public QObject {
public:
    // What the opening does with the engine's signals.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void engineError(const QString &message) = 0;
        virtual void enginePlayingChanged(bool playing) = 0;
        virtual void engineBufferingChanged(bool buffering) = 0;
        virtual void engineTracksChanged() = 0;
        virtual void engineTrackSelectionChanged() = 0;
        virtual void engineVideoSizeChanged() = 0;
        virtual void engineCompletedChanged(bool completed) = 0;
        virtual void enginePositionChanged(std::chrono::milliseconds position) = 0;
        virtual void engineDurationChanged(std::chrono::milliseconds duration) = 0;
    };

    // Without a factory no engine is ever made. `revision` is the session's
    // engine revision.
    PlaybackEngineGroup(PlaybackEngineFactory factory, int &revision);
    ~PlaybackEngineGroup() override;

    // Where the events go; none drops them.
    void setEvents(Events *events) { m_events = events; }

    IPlaybackEngine *engine() const { return m_engine.get(); }
    const std::unique_ptr<IPlaybackEngine> &slot() const { return m_engine; }
    bool canCreate() const { return bool(m_factory); }

    // Makes and wires a new engine when there is none; null when the
    // factory gives none.
    IPlaybackEngine *create(const EngineCreateOptions &options);
    // Stops handing the engine's signals on.
    void unwire();
    // Unwires the engine and gives it away; `advanceRevision` is false only
    // when the session goes.
    std::unique_ptr<IPlaybackEngine> detachEngine(bool advanceRevision = true);
    // Stops and releases an engine given away; a failed release is journaled.
    static QCoro::Task<> shutDown(std::unique_ptr<IPlaybackEngine> engine);
    // Unwires the engine, stops it and keeps it, started, for the next
    // create with the same options (a libmpv core only; others are
    // released).
    QCoro::Task<> park();
    // The engine kept by park, if any.
    IPlaybackEngine *spare() const { return m_spare.get(); }
    // Gives the kept engine away (to release it).
    std::unique_ptr<IPlaybackEngine> takeSpare() { return std::move(m_spare); }
    // Releases the kept engine.
    QCoro::Task<> releaseSpare();

private:
    void wire(IPlaybackEngine &engine);

    PlaybackEngineFactory m_factory;
    int &m_revision;
    Events *m_events = nullptr;
    std::unique_ptr<IPlaybackEngine> m_engine;
    std::unique_ptr<IPlaybackEngine> m_spare;
    EngineCreateOptions m_spareOptions;
    EngineCreateOptions m_engineOptions;
    std::vector<QMetaObject::Connection> m_subscriptions;
};

} // namespace kivo
