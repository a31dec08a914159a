// Skip segments of the title on a cast receiver: loading them, the segment
// the receiver is in, skipping it on request and by the skip settings.
#include "providers/playback/playback_casting.h"
#include "providers/playback/playback_position.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/segments/segment_resolver.h"

namespace kivo {

// Keeps one segment bundle, tied to one item id, and moves the cast position past a segment when
// asked or when the settings allow. ensureSkipSegments fills the bundle, activeSkipSegment looks
// the cast position up in it, and both skip paths seek through that answer. A cast change starts
// maybeAutoSkipCastSegment, which loads first and then decides. The bundle is trusted only while
// its id equals the current item's, and a flag limits automatic skipping to one seek until the
// position is outside every segment or another item loads.
QCoro::Task<> PlaybackCasting::ensureSkipSegments() {
    if (m_disposed || !m_library || !m_s.current || m_s.current->kind == MediaKind::live) {
        m_castSegments.reset();
        m_castSegmentsItemId.reset();
        co_return;
    }
    const MediaItem item = *m_s.current;
    if (m_castSegmentsItemId == item.id && m_castSegments)
        co_return;
    // One lookup per item at a time; a change meanwhile finds it in flight.
    if (m_castSegmentsLoading == item.id)
        co_return;
    m_castSegmentsItemId = item.id;
    m_castSegments.reset();
    m_castAutoSkipped = false;
    m_castSegmentsLoading = item.id;
    QPointer<PlaybackCasting> self(this);
    // This bundle is stored even when the lookup throws, so a failed lookup counts as loaded and
    // is not repeated while the item stays the same.
    MediaSegmentBundle bundle(SegmentResolver::kUnknownKey, std::nullopt);
    try {
        auto looking = m_library->vod().titles().segmentsFor(item);
        bundle = co_await looking;
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("cast"), QStringLiteral("skip segments unavailable"),
                   QString::fromUtf8(e.what()));
    } catch (...) {
        KivoLog::w(QStringLiteral("cast"), QStringLiteral("skip segments unavailable"));
    }
    if (!self || m_disposed)
        co_return;
    // A lookup for a newer item may have put its own id here, and that mark must survive this
    // older one finishing.
    if (m_castSegmentsLoading == item.id)
        m_castSegmentsLoading.reset();
    // A newer item took over while this one loaded.
    if (m_castSegmentsItemId != item.id)
        co_return;
    m_castSegments = std::move(bundle);
    notifyListeners();
}

std::optional<MediaSegment> PlaybackCasting::activeSkipSegment() const {
    if (!m_p.isCasting() || !m_s.current || m_s.current->kind == MediaKind::live || !m_castSegments ||
        m_castSegmentsItemId != m_s.current->id)
        return std::nullopt;
    return m_castSegments->activeAt(m_p.position());
}

QCoro::Task<> PlaybackCasting::skipActiveSegment() {
    const std::optional<MediaSegment> active = activeSkipSegment();
    if (!active)
        co_return;
    // Without a known end the seek goes one second past the start: a segment starting at 90 s
    // leads to 91 s.
    auto seeking = m_p.progress().seekTo(active->end.value_or(active->start + std::chrono::seconds(1)));
    co_await seeking;
}

QCoro::Task<> PlaybackCasting::maybeAutoSkipCastSegment() {
    if (m_disposed || !m_p.isCasting())
        co_return;
    QPointer<PlaybackCasting> self(this);
    auto loading = ensureSkipSegments();
    co_await loading;
    // The load suspends, so casting may have ended or this object may be gone by now.
    if (!self || m_disposed || !m_library || !m_p.isCasting())
        co_return;
    const std::optional<MediaSegment> active = activeSkipSegment();
    if (!active) {
        // Leaving a segment rearms the skip, so the next one is skipped too.
        m_castAutoSkipped = false;
        co_return;
    }
    const SkipSegmentSettings &settings = m_library->playbackSettings().skipSegments();
    bool autoSkip = false;
    switch (active->type) {
    case MediaSegmentType::intro:
        autoSkip = settings.autoSkipIntro;
        break;
    case MediaSegmentType::recap:
        autoSkip = settings.autoSkipRecap;
        break;
    case MediaSegmentType::credits:
        autoSkip = settings.autoSkipCredits;
        break;
    case MediaSegmentType::preview:
        break;
    }
    if (!autoSkip || m_castAutoSkipped || !active->end)
        co_return;
    // Set before the seek suspends, because cast changes arriving during it would otherwise seek
    // again.
    m_castAutoSkipped = true;
    auto seeking = m_p.progress().seekTo(*active->end);
    co_await seeking;
}

void PlaybackCasting::onCastChangedForSegments() {
    if (!m_disposed && m_p.isCasting())
        detach(maybeAutoSkipCastSegment(), QStringLiteral("cast"));
}

} // namespace kivo
