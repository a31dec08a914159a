/*
 * Ties a part to its session by binding references to the session's own fields, so a replaced
 * engine or a changed flag shows in the part without being passed on.
 */
#include "providers/playback/playback_part.h"

#include "providers/library_provider.h"
#include "providers/playback_provider.h"

namespace kivo {

PlaybackPart::PlaybackPart(PlaybackProvider &session)
    : m_p(session), m_s(session.m_s), m_seams(session.m_seams), m_options(session.m_options),
      m_clock(session.m_clock), m_library(session.m_library), m_engine(session.m_engines.slot()),
      m_engines(session.m_engines), m_disposed(session.m_disposed) {}

PlaybackPart::~PlaybackPart() = default;

void PlaybackPart::notifyListeners() {
    m_p.notifyListeners();
}

} // namespace kivo
