// The playable address of an item: an offline copy, a torrent stream, a
// media-server stream, a portal link or the item's own address.
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback_provider.h"

#include "core/errors.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/playback/playable_url.h"
#include "services/torrent/torrent_stream_service.h"

namespace kivo {
namespace {

// An absent number stays absent instead of turning into 0, which would read as a real season or
// episode.
std::optional<int> asInt(const std::optional<std::int64_t> &n) {
    if (!n)
        return std::nullopt;
    return int(*n);
}

} // namespace

// Picks the address in two steps: planPlayableUrl() chooses the source without waiting, then the
// matching branch resolves it. A missing library fails with a message for the user. After each
// wait a branch uses only its own locals, or checks self first, because the session can end
// meanwhile.
QCoro::Task<PreparedPlayable> PlaybackOpening::playableFor(MediaItem item) {
    QPointer<PlaybackOpening> self(this);
    if (!m_library)
        throw UserFacingError(QStringLiteral("Playback failed"));
    LibraryProvider &library = *m_library;
    const std::optional<QString> offlinePath = m_seams.offlinePlayPathFor(item);
    const bool tvHost = m_options.host == KivoHostKind::tizen || m_options.host == KivoHostKind::webos;
    const PlayableUrlPlan plan =
        planPlayableUrl(item, offlinePath.has_value(), looksLikeTorrentPlayUrl(item.playUrl), tvHost);
    const bool local = plan.localMedia;

    // An active torrent is stopped before the new source is resolved. If the session or the
    // library goes away during that wait, the item leaves with its own address and nothing more is
    // resolved.
    if (plan.stopTorrent) {
        auto stopping = library.torrentStreams().stopActive();
        co_await stopping;
        if (!self || !m_library) {
            // The address is copied out first: the braces below are evaluated left to right, so
            // the item has already been moved from when the second value is read.
            QString url = item.playUrl;
            co_return PreparedPlayable{std::move(item), std::move(url), local};
        }
    }
    switch (plan.source) {
    case PlayableUrlSource::offlineCopy:
        co_return PreparedPlayable{std::move(item), *offlinePath, true};
    case PlayableUrlSource::ownUrl: {
        QString url = item.playUrl;
        co_return PreparedPlayable{std::move(item), std::move(url), local};
    }
    case PlayableUrlSource::xtreamCredentials: {
        QString url = library.sources().streamUrls().resolveXtreamStreamUrl(item);
        co_return PreparedPlayable{std::move(item), std::move(url), local};
    }
    case PlayableUrlSource::stalkerPortal: {
        auto resolving = library.sources().streamUrls().resolveStalkerStreamUrl(item);
        QString url = co_await resolving;
        co_return PreparedPlayable{std::move(item), std::move(url), local};
    }
    case PlayableUrlSource::mediaServer: {
        // The item is moved only after the wait, since the request was made with it and may still
        // refer to it.
        auto resolving =
            m_seams.resolveServerStreamUrl(item, library.playbackSettings().mediaServerStreamQuality());
        const std::optional<QString> url = co_await resolving;
        co_return PreparedPlayable{std::move(item), checkedServerStreamUrl(url), local};
    }
    // Resolving a torrent also drives the resolving flag and may rename the item, so it goes on
    // below the switch.
    case PlayableUrlSource::torrent:
        break;
    }

    m_s.resolving = true;
    notifyListeners();
    // Runs on success and on failure, so the resolving state cannot stay on after an error. It
    // does nothing when the part is gone or the flag has already been cleared.
    const auto endResolving = [self] {
        if (self && self->m_s.resolving) {
            self->m_s.resolving = false;
            self->notifyListeners();
        }
    };
    TorrentPlayback stream;
    try {
        auto resolving = library.torrentStreams().resolveToStream(item.playUrl, asInt(item.episodeNumber),
                                                                  item.torrentFile, asInt(item.seasonNumber));
        stream = co_await resolving;
    } catch (...) {
        endResolving();
        throw;
    }
    endResolving();
    // Only a placeholder title gives way to the names found in the torrent; a real title and its
    // subtitle stay.
    if (torrentTitleIsPlaceholder(item.title)) {
        item.title = stream.title;
        item.subtitle = stream.fileName;
    }
    co_return PreparedPlayable{std::move(item), stream.streamUrl, local};
}

// Four stages in a fixed order: find the address, refuse protected content, let the seam prepare
// the result, then plan HLS. Each stage needs the one before it. If the part is gone after a wait,
// the result so far is returned and the remaining stages are skipped.
QCoro::Task<PreparedPlayable> PlaybackOpening::preparePlayable(MediaItem item) {
    QPointer<PlaybackOpening> self(this);
    auto finding = playableFor(std::move(item));
    PreparedPlayable playable = co_await finding;
    if (!self)
        co_return playable;
    // The outcome is not read, so only an exception from here keeps the item from going on.
    auto refusing = refuseProtected(playable);
    co_await refusing;
    if (!self)
        co_return playable;
    auto preparing = m_seams.preparePlayable(std::move(playable));
    PreparedPlayable prepared = co_await preparing;
    if (!self)
        co_return prepared;
    auto planning = m_stream.prepareHlsPlan(std::move(prepared));
    co_return co_await planning;
}

} // namespace kivo
