// Timeshift and catch-up clips: a stretch of a live channel's past from the
// source's archive (its candidate addresses tried in turn) or from a media
// server, played while the session still belongs to the live channel; seeks
// inside the open clip, the next clip when one ends, the start of a catch-up
// item, and DVR progress for the history.
#include "providers/playback/playback_dvr_state.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "models/xtream_credentials.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/media_server/media_server_live_ids.h"
#include "services/playback/dvr_timeshift_window.h"

#include <QRegularExpression>
#include <algorithm>

namespace kivo {
namespace {

// Turns a moment in a channel's past into a playing clip and keeps the session tied to its live
// channel. openCatchupClip works out the start and resume time and hands over to openTimeshift,
// which tries archive addresses in turn or passes media-server channels to
// openMediaServerTimeshift. Each open remembers the open epoch and checks it after every wait, so
// a superseded one leaves the session alone. The recorded clip start plus the position in the clip
// gives the wall clock, from which the end of a clip leads to the next stretch or back to live.
const QString kPlaybackTimeshiftTag = QStringLiteral("playback");
const QString kTimeshiftUnavailable = QStringLiteral("Catchup / DVR is unavailable for this channel.");
const QString kTimeshiftFailed = QStringLiteral("Failed to open timeshift stream");
constexpr std::int64_t kTimeshiftMaxClipMs = 10'800'000;

// A stored exception can only be inspected by throwing it again; anything not derived from
// std::exception gets the general text.
QString timeshiftFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return kTimeshiftFailed;
    }
}

bool isMediaServerClipOrigin(MediaOrigin origin) {
    return origin == MediaOrigin::jellyfin || origin == MediaOrigin::emby || origin == MediaOrigin::plex;
}

QString timeshiftIsoOf(std::int64_t us) {
    return DateTime::fromUsSinceEpoch(us).toIso();
}

} // namespace

PlaybackProvider::ms PlaybackLiveDvr::continuousTimeshiftDurationFrom(std::int64_t startUs) const {
    return continuousTimeshiftDuration(m_clock->nowUs(), startUs);
}

// Tries the sources of a start time in order: the item id, the Plex id, the Jellyfin id, then the
// play address. The result is in microseconds, and is empty when none of them carries a time.
std::optional<std::int64_t> PlaybackLiveDvr::parseCatchupStart(const MediaItem &item) const {
    // The last hyphen separates the time, so a stream id may contain hyphens itself:
    // dvr-a-55-1700000000000 gives 1700000000000 milliseconds.
    static const QRegularExpression dvrId(QStringLiteral("^dvr-.+-(\\d+)$"));
    if (const QRegularExpressionMatch m = dvrId.match(item.id); m.hasMatch()) {
        bool ok = false;
        const qint64 ms = m.captured(1).toLongLong(&ok);
        // Digits too long for 64 bits fail the conversion, and the search goes on with the server
        // id.
        if (ok)
            return DateTime::fromMsSinceEpoch(ms, false).usSinceEpoch();
    }
    const QString serverId = item.serverItemId.value_or(QString()).trimmed();
    if (!serverId.isEmpty()) {
        if (const std::optional<PlexLiveServerItemId> plex = PlexLiveServerItemId::parse(serverId);
            plex && plex->startAt)
            return plex->startAt->usSinceEpoch();
        if (const std::optional<JellyfinLiveServerItemId> jf = JellyfinLiveServerItemId::parse(serverId);
            jf && jf->startAt)
            return jf->startAt->usSinceEpoch();
    }
    return parseTimeshiftStart(item.playUrl);
}

std::optional<std::int64_t> PlaybackLiveDvr::resumeWallClockForCatchup(const MediaItem &item) const {
    const std::optional<std::int64_t> start = parseCatchupStart(item);
    std::optional<std::chrono::milliseconds> programmeLength;
    if (start && m_library) {
        // The guide is asked for the live channel when the session has one, since the catch-up
        // item is only a clip of it.
        const MediaItem &channel = m_s.sessionChannel ? *m_s.sessionChannel : item;
        if (const std::optional<EpgProgram> p =
                m_library->guide().programAt(channel, DateTime::fromUsSinceEpoch(*start)))
            programmeLength = ms((p->end.usSinceEpoch() - p->start.usSinceEpoch()) / 1000);
    }
    return catchupResumeWallClock(item.duration, programmeLength, start, item.progress);
}

// Tells whether the open clip can reach an offset by an engine seek, or whether another clip has
// to be opened. Without an engine the duration recorded in the session stands in.
bool PlaybackLiveDvr::canSeekWithinOpenTimeshift(ms offset) const {
    if (offset < ms(0))
        return false;
    const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
    // Keeps seeks off the last two seconds of the clip: with 600 s, an offset of 598 s is accepted
    // and 599 s is not.
    const ms margin(2000);
    // An HLS playlist can be sought anywhere before the margin, and anywhere at all while its
    // duration is unknown. Other streams are held to the tighter limits below.
    if (m_p.currentPlayUrl().value_or(QString()).toLower().contains(u".m3u8"))
        return duration < ms(1) || offset <= duration - margin;
    if (duration >= ms(1) && offset > duration - margin)
        return false;
    // Covers every backward seek as well as a forward one of up to 12 s.
    if (offset <= m_s.sessionPosition + ms(12000))
        return true;
    // Further ahead only buffered data helps, with 3 s of slack: at position 60 s with the buffer
    // reaching 90 s, offsets up to 93 s pass.
    return offset <= std::max(m_s.sessionPosition, m_p.opening().engineBuffer()) + ms(3000);
}

// Picks the channel the session belongs to while a clip plays: the given live item or the channel
// already kept, if live, then the clip's channel if live. When none is live, a channel already
// kept stays, and the clip's channel is used only if there is none.
void PlaybackLiveDvr::retainLiveChannelAfterTimeshift(const MediaItem &channel,
                                                      const std::optional<MediaItem> &liveItem) {
    const std::optional<MediaItem> candidate = liveItem ? liveItem : m_s.sessionChannel;
    if (candidate && candidate->kind == MediaKind::live)
        m_s.sessionChannel = candidate;
    else if (channel.kind == MediaKind::live)
        m_s.sessionChannel = channel;
    else
        m_s.sessionChannel = m_s.sessionChannel ? m_s.sessionChannel : std::optional<MediaItem>(channel);
}

// Opens the stretch starting at startUs and returns true only once the stream has opened. The
// clip, its start time and the session channel are written after that point, so a failed attempt
// changes only the error text among them.
QCoro::Task<bool> PlaybackLiveDvr::openTimeshift(MediaItem channel, ms duration,
                                                 std::optional<MediaItem> liveItem, std::int64_t startUs,
                                                 QString image, QString title) {
    if (!m_library || m_disposed)
        co_return false;
    QPointer<PlaybackLiveDvr> self(this);
    // Taken before the first wait; comparing it later shows whether another open has taken over.
    const int epoch = m_s.openEpoch;
    // The archive may belong to a different channel entry than the one watched, so addresses,
    // headers and ids come from the resolved channel.
    const MediaItem catchup = m_library->live().resolveCatchupChannel(channel).value_or(channel);
    if (isMediaServerClipOrigin(catchup.origin)) {
        auto opening = openMediaServerTimeshift(
            catchup, duration, liveItem ? liveItem : m_p.live().liveChannel(), startUs, image, title);
        co_return co_await opening;
    }
    QStringList candidates =
        m_library->guide().timeshiftUrlsFor(catchup, duration, DateTime::fromUsSinceEpoch(startUs));
    if (candidates.isEmpty()) {
        m_s.errorText = kTimeshiftUnavailable;
        notifyListeners();
        co_return false;
    }
    // Limits how long a dead archive can keep the user waiting.
    if (candidates.size() > kTimeshiftCandidatesTried)
        candidates = candidates.mid(0, kTimeshiftCandidatesTried);

    std::optional<QString> lastFailure;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &url = candidates.at(i);
        const bool hls = url.toLower().contains(u".m3u8");
        const bool last = i == candidates.size() - 1;
        // Clears the error of the previous candidate, so that text found after this attempt
        // belongs to it.
        m_s.errorText.reset();
        notifyListeners();
        try {
            auto stopping = m_p.opening().engineStop();
            co_await stopping;
            if (!self || m_p.opening().superseded(epoch))
                co_return false;
            auto opening = m_p.opening().openMedia(
                EngineMedia{url, std::nullopt, m_p.opening().headersForPlayUrl(url, catchup.httpHeaders)});
            co_await opening;
        } catch (...) {
            // This check comes before the failure is recorded, because stopping the engine for a
            // newer open can itself make this one throw.
            if (!self || m_p.opening().superseded(epoch))
                co_return false;
            lastFailure = timeshiftFailureText(std::current_exception());
            // One bad address does not end the search; the error is shown only after the last
            // candidate.
            continue;
        }
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        auto waiting = m_p.live().awaitOpenOutcome(hls, epoch, last && !hls);
        // A successful openMedia call is not enough, as the stream can still fail afterwards.
        const bool opened = co_await waiting;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        if (!opened) {
            lastFailure = m_s.errorText && !m_s.errorText->isEmpty() ? *m_s.errorText : QStringLiteral("Failed to open");
            continue;
        }
        // From here on positions in the clip translate to wall-clock time from this start.
        m_s.timeshiftStartUs = startUs;
        retainLiveChannelAfterTimeshift(catchup, liveItem);
        MediaItem clip;
        // The id carries the start in milliseconds, which parseCatchupStart reads back: stream 55
        // at 1700000000000 becomes dvr-55-1700000000000.
        clip.id = QStringLiteral("dvr-") + catchup.streamId.value_or(QString()) + u'-' +
                  QString::number(DateTime::fromUsSinceEpoch(startUs).msSinceEpoch());
        clip.title = title;
        // The account's credentials stay out of the item; they come back at play time.
        clip.playUrl = stripXtreamCredentials(url);
        clip.kind = MediaKind::catchup;
        clip.origin = MediaOrigin::iptvXtream;
        const std::optional<MediaItem> live = liveItem ? liveItem : m_p.live().liveChannel();
        clip.subtitle = live ? live->title : catchup.title;
        clip.thumbnailUrl = image.trimmed().isEmpty() ? catchup.thumbnailUrl : std::optional<QString>(image);
        clip.group = catchup.group;
        clip.channelId = catchup.channelId;
        clip.streamId = catchup.streamId;
        clip.epgChannelId = catchup.epgChannelId;
        clip.catchupDays = catchup.catchupDays;
        clip.sourceId = catchup.sourceId;
        // Caps the recorded length at three hours, so a request for four hours is stored as
        // 10800000 ms.
        clip.duration = std::min(duration, ms(kTimeshiftMaxClipMs));
        clip.progress = 0;
        // The clip replaces the live item as current, which is why the live channel had to be
        // retained first.
        m_s.current = clip;
        notifyListeners();
        co_return true;
    }
    m_s.errorText = lastFailure.value_or(kTimeshiftFailed);
    notifyListeners();
    co_return false;
}

// Opens the stretch through the media server's own item instead of a list of addresses. It uses
// the library without checking it, so callers must have done so, as openTimeshift does.
QCoro::Task<bool> PlaybackLiveDvr::openMediaServerTimeshift(MediaItem channel, ms duration,
                                                            std::optional<MediaItem> liveItem,
                                                            std::int64_t startUs, QString image,
                                                            QString title) {
    QPointer<PlaybackLiveDvr> self(this);
    const int epoch = m_s.openEpoch;
    const std::optional<MediaItem> dvr =
        m_library->guide().liveDvrItem(channel, DateTime::fromUsSinceEpoch(startUs), title, duration, true, true);
    // Without a server item id there is nothing the server could be asked to play.
    if (!dvr || dvr->serverItemId.value_or(QString()).trimmed().isEmpty()) {
        m_s.errorText = kTimeshiftUnavailable;
        notifyListeners();
        co_return false;
    }
    m_s.errorText.reset();
    notifyListeners();
    try {
        // Closes the live session on the server while the session record still names the channel
        // and the item that opened it.
        m_p.live().endMediaServerLiveSession(true);
        auto stopping = m_p.opening().engineStop();
        co_await stopping;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        // Resolves the server item to an address and brings the headers and tracks that go with
        // it.
        auto preparing = m_p.opening().preparePlayable(*dvr);
        PreparedPlayable prepared = co_await preparing;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        auto opening = m_p.opening().openMedia(
            EngineMedia{prepared.playUrl, std::nullopt,
                        m_p.opening().headersForPlayUrl(prepared.playUrl, prepared.item.httpHeaders),
                        prepared.localMedia});
        co_await opening;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        auto waiting = m_p.live().awaitOpenOutcome(true, epoch, true);
        const bool opened = co_await waiting;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        if (!opened) {
            if (!m_s.errorText || m_s.errorText->isEmpty())
                m_s.errorText = kTimeshiftFailed;
            notifyListeners();
            co_return false;
        }
        m_s.timeshiftStartUs = startUs;
        retainLiveChannelAfterTimeshift(channel, liveItem);
        // Starts from the server's item rather than a blank one, so its server id stays with the
        // clip.
        MediaItem clip = *dvr;
        const std::optional<MediaItem> live = liveItem ? liveItem : m_p.live().liveChannel();
        clip.subtitle = live ? live->title : channel.title;
        clip.thumbnailUrl = image.trimmed().isEmpty() ? channel.thumbnailUrl : std::optional<QString>(image);
        clip.duration = std::min(duration, ms(kTimeshiftMaxClipMs));
        clip.progress = 0;
        // The tracks and headers come from the prepared item, since they belong to the stream that
        // was actually opened.
        clip.subtitles = prepared.item.subtitles;
        clip.audioTracks = prepared.item.audioTracks;
        clip.httpHeaders = prepared.item.httpHeaders;
        m_s.current = clip;
        // Has an effect only for a Plex item whose address names a live session; it also replaces
        // any earlier keepalive.
        m_p.live().startPlexLiveKeepalive(clip, prepared.playUrl);
        notifyListeners();
        co_return true;
    } catch (...) {
        // A superseded open stays silent here, or its error would appear over the newer stream.
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        m_s.errorText = timeshiftFailureText(std::current_exception());
        notifyListeners();
        co_return false;
    }
}

// Decides what follows when a clip ends: live if the clip reached the present closely enough,
// otherwise the next stretch from where this one stopped. It does nothing while a live seek is
// busy, because that seek already chooses the next stream.
void PlaybackLiveDvr::onTimeshiftCompleted() {
    if (!m_s.timeshiftStartUs || !m_p.live().liveChannel() || m_s.liveSeekBusy)
        return;
    if (m_p.opening().engineBuffering()) {
        KivoLog::i(kPlaybackTimeshiftTag, QStringLiteral("timeshift completed while buffering — ignore false EOF"));
        return;
    }
    const std::int64_t now = m_clock->nowUs();
    // The position is in milliseconds and the start in microseconds. A clip begun at 20:00 that
    // stops at 1800 s ends at 20:30; at 21:00 it is 30 minutes behind.
    const std::int64_t clipEnd = *m_s.timeshiftStartUs + std::int64_t(m_s.sessionPosition.count()) * 1000;
    const ms behind((now - clipEnd) / 1000);
    if (shouldJoinLiveAfterTimeshift(behind)) {
        detach(jumpToLive(), kPlaybackTimeshiftTag);
        return;
    }
    // A second end so soon after an extension suggests that the new clip did not play. Close to
    // live the session joins live; further back it logs the loop and still tries again below.
    if (m_dvr->lastTimeshiftExtendAtUs && now - *m_dvr->lastTimeshiftExtendAtUs < kTimeshiftExtendLoopMs * 1000) {
        if (behind <= ms(kTimeshiftExtendGiveUpBehindMs)) {
            detach(jumpToLive(), kPlaybackTimeshiftTag);
            return;
        }
        KivoLog::w(kPlaybackTimeshiftTag, QStringLiteral("timeshift extend loop behind=%1s — retry, not live")
                                              .arg(behind.count() / 1000));
    }
    // Stamped before the seek starts, so the next completion can tell that an extension has just
    // happened.
    m_dvr->lastTimeshiftExtendAtUs = now;
    detach(seekLiveDvrTo(clipEnd), kPlaybackTimeshiftTag);
}

// Records history for the clip against the programme on air at the playback time. It tries the
// programme, then the clip's start, then the current item, so some entry is recorded even when the
// guide knows nothing.
QCoro::Task<> PlaybackLiveDvr::persistDvrProgress(std::optional<double> clipProgress) {
    const std::optional<MediaItem> live = m_p.live().liveChannel();
    if (!live || !m_s.current || !m_s.timeshiftStartUs || !m_library)
        co_return;
    const std::int64_t wallUs = playbackWallClockUs();
    const std::optional<EpgProgram> programme =
        m_library->guide().programAt(*live, DateTime::fromUsSinceEpoch(wallUs));
    // Progress through the clip, used unless a programme is found; it stays 0 when the engine has
    // no duration yet.
    double fraction = 0;
    if (clipProgress)
        fraction = *clipProgress;
    else if (m_p.opening().engineDuration() >= ms(1))
        fraction =
            double(m_p.opening().enginePosition().count()) / double(m_p.opening().engineDuration().count());
    std::optional<MediaItem> history;
    const std::int64_t lengthUs = programme ? programme->end.usSinceEpoch() - programme->start.usSinceEpoch() : 0;
    // The length divides below, so a programme shorter than a millisecond is treated as missing.
    if (programme && lengthUs >= 1000) {
        // Replaces the clip's fraction with the one in the programme: at 20:15 in a programme from
        // 20:00 to 21:00 it is 0.25, whatever the clip's own progress.
        fraction = std::clamp(double(wallUs - programme->start.usSinceEpoch()) / double(lengthUs), 0.0, 1.0);
        history = m_library->guide().catchupHistoryItem(programme->start, *live, fraction);
    }
    if (!history)
        history = m_library->guide().catchupHistoryItem(DateTime::fromUsSinceEpoch(*m_s.timeshiftStartUs), *live,
                                                        fraction);
    if (!history) {
        history = *m_s.current;
        // Marks the entry as a recording of the past unless its title already says so, using the
        // channel's title rather than the clip's.
        if (!history->title.contains(u"(DVR)") && !history->title.contains(u"(Catchup)"))
            history->title = live->title + QStringLiteral(" (DVR)");
    }
    auto recording = m_seams.recordProgress(*history, fraction, std::nullopt, false);
    co_await recording;
}

// Starts a catch-up item either from its own address or through the archive. The start time is set
// before either path, because both rely on it.
QCoro::Task<bool> PlaybackLiveDvr::openCatchupClip(MediaItem item) {
    if (!m_library)
        co_return false;
    QPointer<PlaybackLiveDvr> self(this);
    const std::int64_t now = m_clock->nowUs();
    std::optional<std::int64_t> start = parseCatchupStart(item);
    // With only a duration, the item is taken to have ended just now: 3600000 ms puts the start
    // one hour back.
    if (!start && item.duration)
        start = now - std::int64_t(item.duration->count()) * 1000;
    m_s.timeshiftStartUs = start.value_or(now);
    // The live channel is derived from the item when the session has none, so guide and archive
    // lookups have a channel to work with.
    const MediaItem live = m_s.sessionChannel ? *m_s.sessionChannel : m_p.live().asLiveChannel(item);
    const MediaItem catchup = m_library->live().resolveCatchupChannel(live).value_or(live);

    // A catch-up address of a source without an archive of its own (an M3U
    // catch-up link) plays as it stands.
    if (!isMediaServerClipOrigin(catchup.origin) &&
        m_library->guide()
            .timeshiftUrlsFor(catchup, ms(1'800'000), DateTime::fromUsSinceEpoch(*m_s.timeshiftStartUs))
            .isEmpty() &&
        !item.playUrl.trimmed().isEmpty()) {
        const int epoch = m_s.openEpoch;
        auto preparing = m_p.opening().preparePlayable(item);
        PreparedPlayable prepared = co_await preparing;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        // The prepared item becomes current before the open, unlike in openTimeshift, where the
        // clip is set only after success.
        m_s.current = prepared.item;
        auto opening = m_p.opening().openMedia(
            EngineMedia{prepared.playUrl, std::nullopt,
                        m_p.opening().headersForPlayUrl(prepared.playUrl, prepared.item.httpHeaders),
                        prepared.localMedia});
        co_await opening;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        m_p.live().startPlexLiveKeepalive(prepared.item, prepared.playUrl);
        co_return true;
    }

    // Resuming means opening a clip that begins at the resume time, not seeking in one that begins
    // at the programme start; without a resume time the start is used.
    const std::int64_t resume = resumeWallClockForCatchup(item).value_or(*m_s.timeshiftStartUs);
    std::optional<EpgProgram> programme =
        m_library->guide().programAt(live, DateTime::fromUsSinceEpoch(resume));
    const QString image = programme && programme->imageUrl ? *programme->imageUrl : QString();
    KivoLog::i(kPlaybackTimeshiftTag, QStringLiteral("catchup resume wall=%1 start=%2 progress=%3 id=%4")
                                          .arg(timeshiftIsoOf(resume), timeshiftIsoOf(*m_s.timeshiftStartUs))
                                          .arg(item.progress, 0, 'f', 3)
                                          .arg(item.id));
    // The length runs from the resume time, and openTimeshift records that time as the new clip
    // start once the stream opens.
    auto opening = openTimeshift(catchup, continuousTimeshiftDurationFrom(resume), live, resume, image, item.title);
    co_return co_await opening;
}

} // namespace kivo
