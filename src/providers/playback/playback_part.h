#pragma once

#include "providers/playback/playback_seams.h"
#include "providers/playback/playback_session.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

namespace kivo {

class Clock;
class IPlaybackEngine;
class LibraryProvider;
class PlaybackEngineGroup;
class PlaybackProvider;
struct PlaybackProviderOptions;

// A part of the playback session: it owns its own fields and reaches the
// session's record, seams, clock, library and engine through the session it
// belongs to, which owns it and outlives it.
class PlaybackPart : public QObject {
public:
    using ms = std::chrono::milliseconds;

    explicit PlaybackPart(PlaybackProvider &session);
    ~PlaybackPart() override;

protected:
    // Tells the session's listeners that its state changed.
    void notifyListeners();

    PlaybackProvider &m_p;
    PlaybackSession &m_s;
    PlaybackSeams &m_seams;
    const PlaybackProviderOptions &m_options;
    Clock *const m_clock;
    const QPointer<LibraryProvider> &m_library;
    const std::unique_ptr<IPlaybackEngine> &m_engine;
    PlaybackEngineGroup &m_engines;
    const bool &m_disposed;
};

} // namespace kivo
