// Handing the session to a cast receiver.
#include "providers/playback/playback_casting.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "providers/library_provider.h"
#include "services/cast/cast_media_request.h"
#include "services/cast/cast_service.h"
#include "services/diagnostics/kivo_log.h"

namespace kivo {
namespace {

const QString kPlaybackCastTag = QStringLiteral("cast");

// Text made only of spaces counts as missing; other text is returned untrimmed.
std::optional<QString> nonBlank(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

PlaybackCasting::PlaybackCasting(PlaybackProvider &session) : PlaybackPart(session) {}

PlaybackCasting::~PlaybackCasting() = default;

// Builds a request from the current item and hands it to the cast service; only once a receiver
// has taken it is the engine here paused. A target passed in wins, then the active one, then the
// preferred one, and it may still be empty when the service is called.
QCoro::Task<> PlaybackCasting::castCurrent(std::optional<CastTarget> target) {
    if (m_disposed || !m_library || !m_s.current)
        co_return;
    const std::optional<QString> playUrl = m_p.currentPlayUrl();
    if (!playUrl || playUrl->isEmpty())
        co_return;
    QPointer<PlaybackCasting> self(this);
    QPointer<LibraryProvider> library(m_library);
    CastService &cast = m_library->castService();
    if (!target)
        target = cast.activeTarget() ? cast.activeTarget() : cast.preferredTarget();
    // A copy, because the session's current item can change or be cleared during the waits below.
    const MediaItem item = *m_s.current;

    // A media server's transcode, for receivers that cannot play the original.
    std::optional<QString> transcodeUrl;
    const bool serverItem =
        item.origin == MediaOrigin::jellyfin || item.origin == MediaOrigin::emby || item.origin == MediaOrigin::plex;
    if (m_library->playbackSettings().castServerTranscodeFallback() && serverItem) {
        // Only the copy is marked as high quality; the session's item keeps its resolution. A
        // failure to resolve is logged and the cast goes on without a fallback.
        MediaItem high = item;
        high.resolution = MediaServerStreamQualityX::name(MediaServerStreamQuality::high);
        std::optional<QString> resolved;
        try {
            auto resolving = m_seams.resolveServerStreamUrl(high, MediaServerStreamQuality::high);
            resolved = co_await resolving;
        } catch (const std::exception &e) {
            KivoLog::w(kPlaybackCastTag, QStringLiteral("transcode fallback unresolved"), QString::fromUtf8(e.what()));
        }
        // `cast` was obtained through the library, so it must not be used once the library is gone
        // or disposed.
        if (!self || !library || library->isDisposed())
            co_return;
        // A transcode address equal to the play address would offer the receiver no alternative,
        // so it is left out.
        if (resolved && !resolved->isEmpty() && *resolved != *playUrl)
            transcodeUrl = resolved;
    }

    CastMediaRequest request;
    request.url = *playUrl;
    request.title = item.title;
    request.subtitle = item.subtitle;
    request.posterUrl = item.artUrl();
    request.position = m_s.sessionPosition;
    // A duration of zero is left unset instead of being sent as a length.
    if (m_s.sessionDuration > ms(0))
        request.duration = m_s.sessionDuration;
    request.live = item.kind == MediaKind::live;
    // The torrent's own file name comes first; for a torrent item without one, the subtitle takes
    // its place if it is not blank.
    if (nonBlank(item.torrentFile))
        request.fileName = item.torrentFile;
    else if (m_p.opening().isTorrentItem(item))
        request.fileName = nonBlank(item.subtitle);
    request.transcodeUrl = transcodeUrl;
    QStringList codecs;
    // Blank parts are skipped: a video codec "hevc", no audio codec and an hdr value of "HDR10"
    // give "hevc HDR10".
    for (const std::optional<QString> &word : {item.videoCodec, item.audioCodec, item.hdr})
        if (nonBlank(word))
            codecs.append(word->trimmed());
    if (!codecs.isEmpty())
        request.codecHint = codecs.join(u' ');

    auto casting = cast.castMedia(std::move(request), target);
    const bool onReceiver = co_await casting;
    // When no receiver took the item, the engine here is left as it was.
    if (!self || m_disposed || !onReceiver)
        co_return;
    // The receiver plays; the engine here waits paused.
    auto pausing = m_p.opening().enginePause();
    co_await pausing;
    if (!self || m_disposed)
        co_return;
    auto segments = ensureSkipSegments();
    co_await segments;
}

// Pauses before casting, while castCurrent() alone pauses only after the receiver has accepted, so
// a newly opened item does not play on here while the receiver loads it. No target is passed, so
// castCurrent() picks the active or preferred one.
QCoro::Task<> PlaybackCasting::recastOpenSession() {
    if (m_disposed || !m_s.current)
        co_return;
    QPointer<PlaybackCasting> self(this);
    auto pausing = m_p.opening().enginePause();
    co_await pausing;
    if (!self || m_disposed)
        co_return;
    auto casting = castCurrent();
    co_await casting;
}

// The recast is detached, so the caller's opening is not held up by the receiver.
void PlaybackCasting::maybeRecastAfterOpen() {
    if (!m_library || m_library->isDisposed())
        return;
    const CastService &cast = m_library->castService();
    // A receiver chosen while nothing played gets the item opened next.
    if (cast.isCasting() || cast.preferredTarget())
        detach(recastOpenSession(), kPlaybackCastTag);
}

} // namespace kivo
