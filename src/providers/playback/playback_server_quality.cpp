// Media-server stream quality: the steps, the reopen at another step, the
// offer of a lower step when the first frames take long, and the Plex live
// session kept alive while it plays.
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_tracks.h"
#include "services/iptv/vod_family_layout.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/player_error_classification.h"

#include <QUrlQuery>

namespace kivo {
namespace {

// Chooses the stream quality for media-server items, reopens the item at another step and offers a
// lower step when playback is slow or fails. An open calls beginAwaitingInitialPlayback, which
// arms a one-shot timer; playback that starts, a dismissal or a reopen cancels it. The offer, its
// dismissal and the wait live in the shared session record, so the timer rechecks them when it
// fires. A second timer pings a Plex live session and rearms itself while the recorded session
// path stays the same.
const QString kServerQualityTag = QStringLiteral("play");

bool fromMediaServer(const MediaItem &item) {
    return item.origin == MediaOrigin::jellyfin || item.origin == MediaOrigin::emby ||
           item.origin == MediaOrigin::plex;
}

// Matches the exact step name, so an item whose resolution holds some other text yields no step
// and the caller falls back to the setting.
std::optional<MediaServerStreamQuality> namedStep(const std::optional<QString> &name) {
    if (!name)
        return std::nullopt;
    for (MediaServerStreamQuality q : {MediaServerStreamQuality::original, MediaServerStreamQuality::high,
                                       MediaServerStreamQuality::medium, MediaServerStreamQuality::low,
                                       MediaServerStreamQuality::dataSaver})
        if (*name == MediaServerStreamQualityX::name(q))
            return q;
    return std::nullopt;
}

} // namespace

bool PlaybackLiveTuning::isMediaServerPlayback(const MediaItem &item) {
    // An item of another origin counts too when it has a server id but no address, since it cannot
    // be played from an address of its own.
    return fromMediaServer(item) || (item.serverItemId && item.playUrl.isEmpty());
}

// The step written on the current item wins over the saved setting, which in turn wins over
// original, used when there is no library.
MediaServerStreamQuality PlaybackLiveTuning::mediaServerStreamQuality() const {
    if (m_s.current)
        if (const auto step = namedStep(m_s.current->resolution))
            return *step;
    return m_library ? m_library->playbackSettings().mediaServerStreamQuality()
                     : MediaServerStreamQuality::original;
}

std::optional<MediaServerStreamQuality> PlaybackLiveTuning::nextLowerMediaServerQuality() const {
    return MediaServerStreamQualityX::lowerQuality(mediaServerStreamQuality());
}

bool PlaybackLiveTuning::canPickMediaServerQuality() const {
    return m_s.current && isMediaServerPlayback(*m_s.current);
}

std::vector<MediaItem> PlaybackLiveTuning::editionQualitySiblings() const {
    if (!m_library || m_library->isDisposed() || !m_s.current || m_s.current->isEpisode() ||
        m_s.current->kind == MediaKind::live)
        return {};
    return m_library->vod()
        .index()
        .vodFamilyLayoutFor(*m_s.current)
        .qualityChoices(*m_s.current, m_p.tracks().contentLocaleCodes());
}

// Saves the step as the setting, then opens a copy of the current item marked with it. The
// position of the calls matters: the item is copied after the save, so a change of item during the
// save is respected.
QCoro::Task<> PlaybackLiveTuning::reopenWithMediaServerQuality(MediaServerStreamQuality quality) {
    if (m_disposed || !m_s.current || !m_library)
        co_return;
    QPointer<PlaybackLiveTuning> self(this);
    auto saving = m_library->sources().mediaServers().saveMediaServerStreamQuality(quality);
    co_await saving;
    if (!self || m_disposed || !m_s.current)
        co_return;
    MediaItem copy = *m_s.current;
    // mediaServerStreamQuality reads the step back from this field, so the reopened item reports
    // the new quality.
    copy.resolution = MediaServerStreamQualityX::name(quality);
    clearSlowLoadHint();
    m_s.errorText.reset();
    notifyListeners();
    // Only a session that is minimized and not expanded reopens without expanding.
    const bool expand = m_s.expanded || !m_s.minimized;
    // The open runs inside the retune and may start later, so it carries copies and a guarded
    // pointer rather than references to this frame.
    auto retune = m_p.opening().runQualityRetune([self, copy, expand]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto opening = self->m_p.open(copy, expand, true);
        co_await opening;
    });
    co_await retune;
}

QCoro::Task<> PlaybackLiveTuning::tryLowerMediaServerQuality() {
    const std::optional<MediaServerStreamQuality> lower = nextLowerMediaServerQuality();
    if (!lower)
        co_return;
    auto reopening = reopenWithMediaServerQuality(*lower);
    co_await reopening;
}

void PlaybackLiveTuning::dismissLowerQualitySuggestion() {
    // The dismissal lasts until the next beginAwaitingInitialPlayback and also silences the offer
    // after a failure.
    m_s.lowerQualityDismissed = true;
    m_slowLoadTimer.cancel();
    if (m_s.suggestLowerQuality) {
        m_s.suggestLowerQuality = false;
        notifyListeners();
    }
}

void PlaybackLiveTuning::beginAwaitingInitialPlayback() {
    // A timer left from the previous open would otherwise raise its hint on this one.
    m_slowLoadTimer.cancel();
    m_s.suggestLowerQuality = false;
    m_s.lowerQualityDismissed = false;
    m_s.awaitingInitialPlayback = true;
    // At the lowest step there is nothing to offer, so no timer is armed, though the wait is still
    // recorded.
    if (!m_s.current || !isMediaServerPlayback(*m_s.current) || !nextLowerMediaServerQuality())
        return;
    m_slowLoadTimer = m_clock->callAfter(kSlowLoadHintMs, this, [this] {
        // The open may have failed, started or been dismissed meanwhile.
        if (m_disposed || !m_s.awaitingInitialPlayback || m_s.lowerQualityDismissed || m_s.errorText ||
            !m_s.current || !isMediaServerPlayback(*m_s.current) || !nextLowerMediaServerQuality())
            return;
        m_s.suggestLowerQuality = true;
        KivoLog::w(kServerQualityTag, QStringLiteral("slow-load hint after 12s kind=%1 origin=%2")
                                          .arg(kMediaKindNames.name(m_s.current->kind),
                                               kMediaOriginNames.name(m_s.current->origin)));
        notifyListeners();
    });
}

void PlaybackLiveTuning::maybeMarkPlaybackActuallyStarted() {
    // Playing while still buffering does not count as started, so the slow-load timer keeps
    // running.
    if (!m_p.opening().enginePlaying() || m_p.opening().engineBuffering())
        return;
    onInitialPlaybackStarted();
    // An error that is not fatal to the open is outdated once the engine plays; a fatal one stays
    // visible.
    if (m_s.errorText && !isFatalStreamOpenFailure(*m_s.errorText)) {
        m_s.errorText.reset();
        notifyListeners();
    }
}

void PlaybackLiveTuning::onInitialPlaybackStarted() {
    if (m_s.awaitingInitialPlayback || m_s.suggestLowerQuality)
        clearSlowLoadHint();
}

void PlaybackLiveTuning::clearSlowLoadHint() {
    m_slowLoadTimer.cancel();
    m_s.awaitingInitialPlayback = false;
    m_s.suggestLowerQuality = false;
}

// Raises the offer without notifying, so the caller has to notify listeners along with the error
// it reports.
void PlaybackLiveTuning::maybeSuggestLowerQualityOnFailure(const MediaItem &item) {
    if (m_s.lowerQualityDismissed || !isMediaServerPlayback(item) || !nextLowerMediaServerQuality())
        return;
    m_s.suggestLowerQuality = true;
}

void PlaybackLiveTuning::startPlexLiveKeepalive(const MediaItem &item, const QString &playUrl) {
    // Drops the previous session's timer and record without contacting the server.
    endMediaServerLiveSession(false);
    if ((item.kind != MediaKind::live && item.kind != MediaKind::catchup) || item.origin != MediaOrigin::plex)
        return;
    // The session path travels encoded inside the address: path=%2Flivetv%2Fsessions%2Fabc decodes
    // to /livetv/sessions/abc. An address without such a path gets no keepalive.
    const QString path = QUrlQuery(QUrl(playUrl)).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded).trimmed();
    if (!path.contains(QLatin1String("/livetv/sessions/")))
        return;
    m_s.plexLiveSessionPath = path;
    m_s.plexLiveSessionItem = item;
    m_seams.pingPlexLiveSession(item, path, false, false);
    armPlexKeepalive(path);
}

void PlaybackLiveTuning::armPlexKeepalive(const QString &path) {
    m_plexKeepaliveTimer = m_clock->callAfter(kPlexKeepaliveMs, this, [this, path] {
        // A new or ended session changes the recorded path, which stops this chain of timers
        // without a separate flag.
        if (m_disposed || m_s.plexLiveSessionPath != path)
            return;
        // During a catch-up clip the current item is the clip, so the live channel is preferred.
        const std::optional<MediaItem> target = m_s.sessionChannel ? m_s.sessionChannel : m_s.current;
        if (target)
            m_seams.pingPlexLiveSession(*target, path, !m_p.opening().enginePlaying(), false);
        armPlexKeepalive(path);
    });
}

void PlaybackLiveTuning::endMediaServerLiveSession(bool closeOnServer) {
    m_plexKeepaliveTimer.cancel();
    // The record is taken out and cleared at once, so a second call finds no path and sends no
    // further Plex ping.
    const std::optional<QString> path = std::exchange(m_s.plexLiveSessionPath, std::nullopt);
    const std::optional<MediaItem> opener = std::exchange(m_s.plexLiveSessionItem, std::nullopt);
    const std::optional<MediaItem> item = m_s.sessionChannel ? m_s.sessionChannel : m_s.current;
    if (!closeOnServer || !item || !fromMediaServer(*item))
        return;
    // The ping goes to the item that opened the session, because its server holds it; the channel
    // now current is only the fallback.
    if (item->origin == MediaOrigin::plex && path)
        m_seams.pingPlexLiveSession(opener.value_or(*item), *path, false, true);
    m_seams.closeMediaServerLiveSession(opener.value_or(*item));
}

} // namespace kivo
