#pragma once

#include "models/media_segment.h"
#include "providers/playback/playback_part.h"
#include "services/cast/cast_protocol.h"
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Casting of the session: hands the item to a receiver, casts again what
// an open started, and skips the receiver's segments.
class PlaybackCasting : public PlaybackPart {
public:
    explicit PlaybackCasting(PlaybackProvider &session);
    ~PlaybackCasting() override;

    // ---- Casting (playback_cast.cpp).
    // Hands the current item to a cast receiver: the given target, else the
    // active one, else the preferred one; the engine pauses once it plays there.
    QCoro::Task<> castCurrent(std::optional<CastTarget> target = std::nullopt);

    // ---- Skip segments on a cast receiver (playback_segments.cpp).
    // The segment at the receiver's position while a title that is not live
    // is cast, once its segments are loaded.
    std::optional<MediaSegment> activeSkipSegment() const;
    // Seeks past the active segment: to its end, else to its start plus 1 s.
    QCoro::Task<> skipActiveSegment();
    const std::optional<MediaSegmentBundle> &castSegments() const { return m_castSegments; }

    // ---- For the session and its other parts.
    // Cast (playback_cast.cpp).
    QCoro::Task<> recastOpenSession();
    void maybeRecastAfterOpen();
    // Skip segments (playback_segments.cpp).
    QCoro::Task<> ensureSkipSegments();
    QCoro::Task<> maybeAutoSkipCastSegment();
    void onCastChangedForSegments();

private:
    std::optional<MediaSegmentBundle> m_castSegments;
    std::optional<QString> m_castSegmentsItemId;
    std::optional<QString> m_castSegmentsLoading;
    bool m_castAutoSkipped = false;
};

} // namespace kivo
