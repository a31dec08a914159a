// Live DVR: how far back live reaches, where the playhead stands in wall-clock
// time, the guide programme there, seeks inside a live HLS window or an open
// clip (or a new clip from the archive), pausing live and the way back to
// the live edge.
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_dvr_state.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_wait.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/hls_native_dvr.h"
#include "services/playback/live_edge_seek.h"
#include "services/playback/player_error_classification.h"

#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

// Works out which wall-clock moment is playing and how another one can be reached. A seek arrives
// as a time in microseconds; it is tried in the live HLS window, then in the open archive clip,
// and otherwise a new clip is opened. While a clip plays, timeshiftStartUs plus the position gives
// its wall time; while live is paused, livePausedAtUs holds it. Positions and durations are in
// milliseconds, hence the factors of 1000. Overlapping work is kept apart by liveSeekBusy,
// openEpoch and liveEdgeGeneration.
const QString kPlaybackDvrTag = QStringLiteral("playback");
constexpr std::int64_t kDvrHourMs = 3'600'000;

// An exception_ptr can be read only by throwing it again, so the pointer must not be null.
// Anything not derived from std::exception gets the fixed text.
QString dvrFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Playback failed");
    }
}

// Converts microseconds to whole milliseconds. The result is zero or negative when the end is not
// after the start, which is why callers test for less than 1.
std::int64_t programmeLengthMs(const EpgProgram &p) {
    return (p.end.usSinceEpoch() - p.start.usSinceEpoch()) / 1000;
}

// Gives no value for a programme without a length, which also keeps the division from zero. A
// 60-minute programme 15 minutes in gives 900000 / 3600000 = 0.25; times outside it give 0 or 1.
std::optional<double> programmeFractionAt(const EpgProgram &p, std::int64_t atUs) {
    const std::int64_t length = programmeLengthMs(p);
    if (length < 1)
        return std::nullopt;
    if (atUs < p.start.usSinceEpoch())
        return 0.0;
    if (atUs >= p.end.usSinceEpoch())
        return 1.0;
    return std::clamp(double((atUs - p.start.usSinceEpoch()) / 1000) / double(length), 0.0, 1.0);
}

} // namespace

PlaybackLiveDvr::PlaybackLiveDvr(PlaybackProvider &session)
    : PlaybackPart(session), m_dvr(std::make_unique<PlaybackDvrState>()) {}

PlaybackLiveDvr::~PlaybackLiveDvr() = default;

// ---- Getters.

bool PlaybackLiveDvr::nativeHlsDvrEnabled() const {
    // An open archive clip, an item that is not live or a playlist that has ended has no sliding
    // window to seek in.
    if (m_s.timeshiftStartUs || !m_s.current || m_s.current->kind != MediaKind::live || m_dvr->hlsPlaylistEnded)
        return false;
    // The engine's duration is the current one; the session's value stands in while there is no
    // engine. Other methods here choose in the same way.
    const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
    return hlsNativeDvrEnabled(m_p.currentPlayUrl().value_or(QString()), duration);
}

bool PlaybackLiveDvr::playsFixedLengthLive() const {
    // Only a playlist's entry: the channels of panels and servers are live streams.
    if (m_s.timeshiftStartUs || !m_s.current || m_s.current->kind != MediaKind::live ||
        m_s.current->origin != MediaOrigin::iptvM3u)
        return false;
    const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
    // Zero means that no length is known yet, so the stream cannot be called fixed.
    if (duration < ms(1))
        return false;
    // A live HLS playlist without an end is a sliding window, not a length.
    return m_dvr->hlsPlaylistEnded || !looksLikeHlsPlaylistUrl(m_p.currentPlayUrl().value_or(QString()));
}

bool PlaybackLiveDvr::canUseNativeHlsDvrFor(std::int64_t wallUs) const {
    const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
    // The window slides with time, so the target is judged against the present moment as well as
    // the duration.
    return nativeHlsDvrEnabled() && hlsNativeDvrContains(m_clock->nowUs(), wallUs, duration);
}

bool PlaybackLiveDvr::canLiveDvr() const {
    const std::optional<MediaItem> live = m_p.live().liveChannel();
    if (!live || !m_library)
        return false;
    // Either way back is enough: an archive on the channel or a seekable HLS window.
    return m_library->live().liveSupportsCatchup(*live) || nativeHlsDvrEnabled();
}

PlaybackProvider::ms PlaybackLiveDvr::liveDvrWindow() const {
    const std::optional<MediaItem> live = m_p.live().liveChannel();
    if (!live || !m_library)
        return ms(0);
    // An archive takes precedence over the HLS window. Its reach is held between one hour and 24
    // hours: 3 days are 72 hours and become 24.
    if (const std::optional<MediaItem> catchup = m_library->live().resolveCatchupChannel(*live);
        catchup && catchup->catchupDays > 0)
        return ms(std::clamp<std::int64_t>(catchup->catchupDays * 24 * kDvrHourMs, kDvrHourMs, 24 * kDvrHourMs));
    if (nativeHlsDvrEnabled())
        return m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
    return ms(0);
}

// The order matters: an open clip comes first, then a live pause, then the lag inside the HLS
// window. A clip at position 90000 ms lies 90000000 us after its start. No value means that
// playback counts as live.
std::optional<std::int64_t> PlaybackLiveDvr::dvrPlayheadWallClockUs() const {
    if (m_s.timeshiftStartUs)
        return *m_s.timeshiftStartUs + std::int64_t(m_s.sessionPosition.count()) * 1000;
    if (m_dvr->livePausedAtUs)
        return m_dvr->livePausedAtUs;
    if (nativeHlsDvrEnabled()) {
        const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
        const ms delay = hlsNativeDvrDelay(duration, m_s.sessionPosition);
        // A lag within the tolerance is ordinary buffering and still counts as live.
        if (delay > ms(kLiveEdgeToleranceMs))
            return m_clock->nowUs() - std::int64_t(delay.count()) * 1000;
    }
    return std::nullopt;
}

std::int64_t PlaybackLiveDvr::playbackWallClockUs() const {
    return dvrPlayheadWallClockUs().value_or(m_clock->nowUs());
}

std::optional<std::int64_t> PlaybackLiveDvr::livePausedAtUs() const {
    return m_dvr->livePausedAtUs;
}

bool PlaybackLiveDvr::isAtLiveEdge() const {
    // A paused live stream falls behind at once, so it is off the edge even before any delay can
    // be measured.
    if (m_dvr->livePausedAtUs || m_s.timeshiftStartUs)
        return false;
    // Another item can be current while a live channel is still known. That counts as live unless
    // the item is a catch-up clip.
    if (!m_s.current || m_s.current->kind != MediaKind::live) {
        if (!m_p.live().liveChannel())
            return false;
        if (m_s.current && m_s.current->kind == MediaKind::catchup)
            return false;
    }
    // Without a window there is no measurable lag, so the stream is taken to be at its edge.
    if (!nativeHlsDvrEnabled())
        return true;
    return hlsNativeDvrAtLiveEdge(m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration,
                                  m_s.sessionPosition);
}

PlaybackProvider::ms PlaybackLiveDvr::liveDelay() const {
    if (!canLiveDvr())
        return ms(0);
    const std::optional<std::int64_t> at = dvrPlayheadWallClockUs();
    if (!at)
        return ms(0);
    // The lower limit of 0 covers a playhead that works out slightly ahead of the clock.
    return ms(std::max<std::int64_t>(0, (m_clock->nowUs() - *at) / 1000));
}

// 1 is the live edge and 0 the oldest reachable point. With a 24-hour window and a playhead 6
// hours back the result is 0.75.
double PlaybackLiveDvr::liveDvrProgress() const {
    if (!canLiveDvr())
        return 1;
    const std::optional<std::int64_t> at = dvrPlayheadWallClockUs();
    const ms window = liveDvrWindow();
    if (!at || window < ms(1))
        return 1;
    // The clock is read once so that both ends of the window fit together; with a window of at
    // least 1 ms the start lies before now, as std::clamp requires.
    const std::int64_t now = m_clock->nowUs();
    const std::int64_t start = now - std::int64_t(window.count()) * 1000;
    const std::int64_t clamped = std::clamp(*at, start, now);
    return std::clamp(double(clamped - start) / (double(window.count()) * 1000.0), 0.0, 1.0);
}

// Both programme getters pass through here, so calls within the same second share one guide
// lookup. The key joins channel id, whole second and guide revision, as in "ch@1000#4"; a change
// in any of them forces a new lookup.
void PlaybackLiveDvr::refreshProgramCache() const {
    const std::optional<MediaItem> live = m_p.live().liveChannel();
    if (!live || !m_library) {
        // The key is dropped along with the programmes, so that nothing stale shows and the next
        // channel is looked up afresh.
        m_dvr->programCacheKey.reset();
        m_dvr->cachedProgram.reset();
        m_dvr->cachedNextProgram.reset();
        return;
    }
    const std::int64_t wallUs = playbackWallClockUs();
    const QString key = live->id + u'@' + QString::number(wallUs / 1'000'000) + u'#' +
                        QString::number(m_library->epgRevision);
    if (m_dvr->programCacheKey == key)
        return;
    m_dvr->programCacheKey = key;
    const DateTime at = DateTime::fromUsSinceEpoch(wallUs);
    m_dvr->cachedProgram = m_library->guide().programAt(*live, at);
    m_dvr->cachedNextProgram = m_library->guide().nextProgramFor(*live, at);
}

std::optional<EpgProgram> PlaybackLiveDvr::currentProgram() const {
    refreshProgramCache();
    return m_dvr->cachedProgram;
}

std::optional<EpgProgram> PlaybackLiveDvr::nextProgram() const {
    refreshProgramCache();
    return m_dvr->cachedNextProgram;
}

// Without a guide entry there is no programme to scale by, so the scrubber falls back to the whole
// window even in programme mode.
bool PlaybackLiveDvr::usesProgramScrubber() const {
    return m_library && m_library->liveSettings().liveScrubMode() == LiveScrubMode::program &&
           currentProgram().has_value();
}

std::optional<double> PlaybackLiveDvr::liveProgramProgress() const {
    const std::optional<EpgProgram> p = currentProgram();
    if (!p)
        return std::nullopt;
    return programmeFractionAt(*p, playbackWallClockUs());
}

std::optional<double> PlaybackLiveDvr::liveProgramLiveFraction() const {
    const std::optional<EpgProgram> p = currentProgram();
    if (!p)
        return std::nullopt;
    // Measures the same programme as liveProgramProgress, but at the present moment. When the
    // viewer is far behind, that programme may be over and the result is 1.
    return programmeFractionAt(*p, m_clock->nowUs());
}

bool PlaybackLiveDvr::canStartOver() const {
    const std::optional<MediaItem> live = m_p.live().liveChannel();
    if (!live || !m_library)
        return false;
    const std::optional<EpgProgram> p = currentProgram();
    if (!p)
        return false;
    // One way back is enough: the channel's archive, an archive mark on the programme, or a start
    // still inside the HLS window.
    return m_library->live().liveSupportsCatchup(*live) || p->hasArchive ||
           canUseNativeHlsDvrFor(p->start.usSinceEpoch());
}

// ---- Seeks.

QCoro::Task<bool> PlaybackLiveDvr::startOverCurrentProgram() {
    if (!canStartOver())
        co_return false;
    const std::optional<EpgProgram> p = currentProgram();
    auto seeking = seekLiveDvrTo(p->start.usSinceEpoch());
    co_await seeking;
    // True says that a seek was asked for, not that it landed; failures in seekLiveDvrTo are
    // reported through errorText.
    co_return true;
}

QCoro::Task<> PlaybackLiveDvr::seekLiveDvrTo(std::int64_t targetUs) {
    // A seek that arrives while another is busy is dropped, not queued.
    if (!canLiveDvr() || m_s.liveSeekBusy || !m_library)
        co_return;
    QPointer<PlaybackLiveDvr> self(this);
    clearLivePausedAt();
    // Switched off so that maybeSeekLiveEdgeOnDuration does not pull the playhead back to live
    // after this seek.
    m_s.nativeHlsDvr = false;
    // canLiveDvr has already required a channel, so the value exists. The copy stays valid through
    // the waits below, where the session may change.
    const MediaItem live = *m_p.live().liveChannel();
    const MediaItem catchup = m_library->live().resolveCatchupChannel(live).value_or(live);
    const std::int64_t now = m_clock->nowUs();
    const std::int64_t windowStart = now - std::int64_t(liveDvrWindow().count()) * 1000;
    // A target in the future or too close to now leads to the live edge, since hardly anything has
    // been recorded after it.
    if (targetUs > now - kJumpToLiveWithinMs * 1000) {
        auto jumping = jumpToLive();
        co_await jumping;
        co_return;
    }
    // A target older than the window is moved to its oldest point instead of being refused.
    std::int64_t t = std::max(targetUs, windowStart);
    try {
        if (canUseNativeHlsDvrFor(t)) {
            auto seeking = seekNativeHlsDvrTo(t);
            co_await seeking;
            co_return;
        }
        if (nativeHlsDvrEnabled() && !m_library->live().liveSupportsCatchup(catchup)) {
            // The oldest point the playlist window holds.
            auto seeking = m_p.progress().seekInClip(ms(0));
            co_await seeking;
            co_return;
        }
        // Staying in the open clip avoids a reload. With a clip start of 20:00 and a target of
        // 20:10 the offset is 600000 ms; a target before the start gives a negative offset.
        if (m_s.timeshiftStartUs && m_s.current && m_s.current->kind == MediaKind::catchup) {
            const ms offset((t - *m_s.timeshiftStartUs) / 1000);
            if (canSeekWithinOpenTimeshift(offset)) {
                auto seeking = m_p.progress().seekInClip(offset);
                co_await seeking;
                co_return;
            }
        }
    } catch (...) {
        // The exception may come after a wait, so this object is checked first. The busy flag is
        // not yet set here and needs no release.
        if (self) {
            m_s.errorText = dvrFailureText(std::current_exception());
            notifyListeners();
        }
        co_return;
    }

    // Set only now, because the seeks above finish within what is already open. Errors below are
    // caught so that control still reaches the release at the end.
    m_s.liveSeekBusy = true;
    m_s.errorText.reset();
    notifyListeners();
    try {
        const DateTime at = DateTime::fromUsSinceEpoch(t);
        const std::optional<EpgProgram> programme = m_library->guide().programAt(live, at);
        const QString title =
            programme ? programme->title + QStringLiteral(" (Catchup)") : live.title + QStringLiteral(" (DVR)");
        ms length = continuousTimeshiftDurationFrom(t);
        const std::optional<MediaItem> dvr = m_library->guide().liveDvrItem(
            catchup, at, title, length, programme ? programme->hasArchive : false, false);
        // The archive may deliver a clip that starts at a time other than the one asked for. Its
        // own start and length then replace the estimates, and the rest of the way is made up by a
        // seek after opening.
        std::int64_t clipStart = t;
        if (dvr) {
            if (const std::optional<std::int64_t> start = parseCatchupStart(*dvr))
                clipStart = *start;
            if (dvr->duration)
                length = *dvr->duration;
        }
        // A length under one second is of no use for a clip, so half an hour is assumed.
        if (length < ms(1000))
            length = ms(1'800'000);
        QString image = programme && programme->imageUrl ? *programme->imageUrl : QString();
        if (image.trimmed().isEmpty())
            image = live.thumbnailUrl.value_or(QString());
        auto opening = openTimeshift(catchup, length, live, clipStart, image, title);
        const bool opened = co_await opening;
        if (!self)
            co_return;
        if (opened) {
            // If 20:25 was asked for and the clip starts at 20:00, the offset is 1500000 ms. Gaps
            // up to kJumpToLiveWithinMs are left as they are.
            const ms offset((t - clipStart) / 1000);
            if (t - clipStart > kJumpToLiveWithinMs * 1000 && canSeekWithinOpenTimeshift(offset)) {
                auto seeking = m_p.progress().seekInClip(offset);
                co_await seeking;
                if (!self)
                    co_return;
            }
            auto saving = persistDvrProgress();
            co_await saving;
        }
    } catch (...) {
        if (self)
            m_s.errorText = dvrFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_s.liveSeekBusy = false;
    notifyListeners();
}

// Inside an open clip the step is taken from its position; otherwise it becomes a wall-clock
// target. With a clip from 20:00 at 5 minutes, a step of -10 minutes gives -5 minutes; if the clip
// refuses that, the target is 19:55 and seekLiveDvrTo finds another way.
QCoro::Task<> PlaybackLiveDvr::seekLiveDvrBy(ms delta) {
    if (!canLiveDvr())
        co_return;
    std::int64_t base = 0;
    if (m_s.timeshiftStartUs && m_s.current && m_s.current->kind == MediaKind::catchup) {
        const ms target = m_s.sessionPosition + delta;
        if (canSeekWithinOpenTimeshift(target)) {
            clearLivePausedAt();
            try {
                auto seeking = m_p.progress().seekInClip(target);
                co_await seeking;
            } catch (...) {
                m_s.errorText = dvrFailureText(std::current_exception());
                notifyListeners();
            }
            co_return;
        }
        base = *m_s.timeshiftStartUs + std::int64_t(m_s.sessionPosition.count()) * 1000;
    } else {
        base = playbackWallClockUs();
    }
    auto seeking = seekLiveDvrTo(base + std::int64_t(delta.count()) * 1000);
    co_await seeking;
}

QCoro::Task<> PlaybackLiveDvr::seekLiveDvrProgress(double fraction) {
    const ms window = liveDvrWindow();
    // std::clamp lets NaN through, so a fraction that is not finite has to be stopped here.
    if (!canLiveDvr() || m_s.liveSeekBusy || window < ms(1) || !std::isfinite(fraction))
        co_return;
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (f >= kScrubToLiveThreshold) {
        auto jumping = jumpToLive();
        co_await jumping;
        co_return;
    }
    // The fraction counts from the oldest point, so the distance back is the remainder: 0.75 of a
    // 24-hour window is 21600000 ms, or 6 hours, before now.
    const std::int64_t back = std::llround(double(window.count()) * (1.0 - f));
    auto seeking = seekLiveDvrTo(m_clock->nowUs() - back * 1000);
    co_await seeking;
}

QCoro::Task<> PlaybackLiveDvr::seekLiveProgramProgress(double fraction) {
    if (!canLiveDvr() || m_s.liveSeekBusy || !std::isfinite(fraction))
        co_return;
    const std::optional<EpgProgram> p = currentProgram();
    if (!p || programmeLengthMs(*p) < 1)
        co_return;
    double f = std::clamp(fraction, 0.0, 1.0);
    // Marks how much of the programme has aired. A value of 0 means it has not begun, and there is
    // nothing to seek to.
    const double live = liveProgramLiveFraction().value_or(1.0);
    if (live <= 0)
        co_return;
    // The threshold is scaled to the aired part: halfway through a programme, live begins at half
    // of kScrubToLiveThreshold.
    if (f >= live * kScrubToLiveThreshold) {
        auto jumping = jumpToLive();
        co_await jumping;
        co_return;
    }
    // Keeps the target out of the part not yet aired. At 0.25 of a 60-minute programme it lies
    // 900000 ms after the start.
    f = std::clamp(f, 0.0, live);
    const std::int64_t target = p->start.usSinceEpoch() + std::llround(double(programmeLengthMs(*p)) * f) * 1000;
    auto seeking = seekLiveDvrTo(target);
    co_await seeking;
}

QCoro::Task<> PlaybackLiveDvr::seekLiveScrubProgress(double fraction) {
    // The fraction must be read on the scale the scrubber uses, so the choice is made by the same
    // test.
    if (usesProgramScrubber()) {
        auto seeking = seekLiveProgramProgress(fraction);
        co_await seeking;
    } else {
        auto seeking = seekLiveDvrProgress(fraction);
        co_await seeking;
    }
}

QCoro::Task<> PlaybackLiveDvr::seekNativeHlsDvrTo(std::int64_t wallUs) {
    clearLivePausedAt();
    const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
    if (duration < ms(1)) {
        KivoLog::i(kPlaybackDvrTag, QStringLiteral("native hls dvr seek deferred — duration unknown"));
        co_return;
    }
    // The clock is read again because the window has moved on since the caller's check. A time
    // that no longer has a place in it leads to the live edge.
    const std::optional<ms> offset = hlsNativeDvrSeekPosition(m_clock->nowUs(), wallUs, duration);
    if (!offset) {
        auto jumping = jumpToLive();
        co_await jumping;
        co_return;
    }
    auto seeking = m_p.progress().seekInClip(*offset);
    co_await seeking;
}

// ---- The live edge.

QCoro::Task<> PlaybackLiveDvr::jumpToLive() {
    const std::optional<MediaItem> found = m_p.live().liveChannel();
    if (!found || m_disposed)
        co_return;
    QPointer<PlaybackLiveDvr> self(this);
    const MediaItem live = *found;
    // Kept so that, after each wait of a reopen, this jump can tell whether another open has taken
    // over and then leave the session alone.
    const int epoch = m_s.openEpoch;
    clearLivePausedAt();
    // Nothing lies ahead of the live edge, so a faster rate could not be sustained there.
    m_p.opening().snapRateToRealtimeIfNeeded(QStringLiteral("jump to live"), true);
    m_s.nativeHlsDvr = false;
    // Must be worked out before the clip start and the current item are overwritten below. The
    // same live stream, if still loaded, needs no new open.
    const bool reopen = m_s.timeshiftStartUs.has_value() || !m_s.current || m_s.current->playUrl != live.playUrl;
    m_s.liveSeekBusy = true;
    m_s.errorText.reset();
    notifyListeners();
    // Cleared before the edge seek, because seekNearLiveEdge gives up while a clip start is set.
    m_s.timeshiftStartUs.reset();
    m_dvr->lastTimeshiftExtendAtUs.reset();
    m_s.current = live;
    try {
        if (reopen) {
            auto clearing = m_p.opening().clearEngineBeforeLoad(true);
            co_await clearing;
            if (!self || m_p.opening().superseded(epoch))
                co_return;
            auto preparing = m_p.opening().preparePlayable(live);
            PreparedPlayable prepared = co_await preparing;
            if (!self || m_p.opening().superseded(epoch))
                co_return;
            // The item keeps the channel's own address while the engine gets the prepared one.
            // Otherwise the comparison at the top would differ on the next jump and force another
            // reopen.
            prepared.item.playUrl = live.playUrl;
            m_s.current = prepared.item;
            EngineMedia media{prepared.playUrl, std::nullopt,
                              m_p.opening().headersForPlayUrl(prepared.playUrl, prepared.item.httpHeaders),
                              prepared.localMedia};
            // An HLS playlist without an end is opened at the start of its window;
            // seekNearLiveEdge then moves forward to the edge.
            media.fromLiveWindowStart = looksLikeHlsPlaylistUrl(prepared.playUrl) && !m_dvr->hlsPlaylistEnded;
            auto opening = m_p.opening().openMedia(std::move(media));
            co_await opening;
            if (!self || m_p.opening().superseded(epoch))
                co_return;
            m_p.live().startPlexLiveKeepalive(prepared.item, prepared.playUrl);
        } else if (!m_p.opening().enginePlaying()) {
            auto playing = m_p.opening().enginePlay();
            co_await playing;
            if (!self)
                co_return;
        }
        auto edging = seekNearLiveEdge();
        co_await edging;
        if (!self)
            co_return;
        auto watching = m_seams.recordWatch(live, live.progress);
        co_await watching;
    } catch (...) {
        // An overtaken jump must not put its error over the state of the newer open.
        if (self && !m_p.opening().superseded(epoch))
            m_s.errorText = dvrFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_s.liveSeekBusy = false;
    notifyListeners();
}

QCoro::Task<> PlaybackLiveDvr::seekNearLiveEdge(std::optional<int> openEpoch) {
    QPointer<PlaybackLiveDvr> self(this);
    const int epoch = openEpoch.value_or(m_s.openEpoch);
    // Raising the generation makes an earlier loop stale, so the newest edge seek wins. The time
    // limit uses the monotonic clock, which changes to the system time do not affect.
    const int generation = ++m_dvr->liveEdgeGeneration;
    const std::int64_t deadline = m_clock->monotonicMs() + kLiveEdgeSeekGiveUpMs;
    // The pointer is tested first, since the other conditions read members. A new open, a clip or
    // an item that is not live also ends the loop.
    const auto stale = [&] {
        return !self || m_disposed || m_dvr->liveEdgeGeneration != generation || m_s.openEpoch != epoch ||
               !m_s.current || m_s.current->kind != MediaKind::live || m_s.timeshiftStartUs.has_value();
    };
    while (m_clock->monotonicMs() < deadline) {
        if (stale())
            co_return;
        const ms duration = m_engine ? m_p.opening().engineDuration() : m_s.sessionDuration;
        const ms position = m_s.sessionPosition;
        // Already close enough: another seek would only interrupt playback.
        if (duration >= ms(1) && duration > ms(kLiveEdgeToleranceMs) &&
            duration - position <= ms(kLiveEdgeToleranceMs))
            co_return;
        if (const std::optional<ms> target = liveEdgeSeekTarget(duration); target && duration >= ms(1)) {
            bool retry = false;
            try {
                auto seeking = m_p.opening().engineSeek(*target);
                co_await seeking;
            } catch (const std::exception &e) {
                // A benign message ends the attempt; other failures are tried again after the next
                // pause until the time limit.
                if (isBenignPlayerMessage(QString::fromUtf8(e.what())))
                    co_return;
                retry = true;
            }
            if (!retry) {
                if (!stale()) {
                    // Set without waiting for the engine's report, so that edge checks made
                    // straight away see the new position.
                    m_s.sessionPosition = *target;
                    notifyListeners();
                }
                co_return;
            }
        } else if (duration >= ms(1)) {
            // The duration is known but offers no target, so waiting longer is pointless. Only an
            // unknown duration goes on to the pause.
            co_return;
        }
        auto pausing = sleepOnClock(*m_clock, this, PlaybackProvider::kEnginePollMs);
        co_await pausing;
        // The sleep ends early when this part goes; the loop test reads members.
        if (!self)
            co_return;
    }
}

void PlaybackLiveDvr::maybeSeekLiveEdgeOnDuration(ms duration) {
    if (!m_s.nativeHlsDvr || m_s.timeshiftStartUs || !m_s.current || m_s.current->kind != MediaKind::live ||
        m_dvr->hlsPlaylistEnded)
        return;
    // A paused viewer must stay at the chosen moment, so a growing duration does not move the
    // playhead.
    if (!liveEdgeSeekTarget(duration) || m_dvr->livePausedAtUs)
        return;
    const std::int64_t now = m_clock->monotonicMs();
    // The first usable duration starts the time limit and later ones keep it. After it runs out
    // the flag is dropped, and later durations no longer pull towards live.
    if (!m_dvr->liveEdgePendingUntilMs)
        m_dvr->liveEdgePendingUntilMs = now + kLiveEdgeSeekGiveUpMs;
    if (now >= *m_dvr->liveEdgePendingUntilMs) {
        m_s.nativeHlsDvr = false;
        return;
    }
    if (hlsNativeDvrAtLiveEdge(duration, m_s.sessionPosition))
        return;
    detach(seekNearLiveEdge(m_s.openEpoch), kPlaybackDvrTag);
}

// ---- Pausing live.

void PlaybackLiveDvr::clearLivePausedAt() {
    // Pause time and ticker go together, or the ticker would go on for a pause that has ended.
    // livePausedSinceUs stays until resetDvrForOpen.
    m_dvr->livePausedAtUs.reset();
    m_dvr->livePauseTicker.cancel();
    m_dvr->livePauseTickerArmed = false;
}

// During a pause the delay grows although the position stands still, so listeners need a regular
// notice. Each call fires once and arms the next; cancelling first keeps a second chain from
// starting.
void PlaybackLiveDvr::armLivePauseTicker() {
    m_dvr->livePauseTicker.cancel();
    m_dvr->livePauseTickerArmed = true;
    m_dvr->livePauseTicker = m_clock->callAfter(kLivePauseTickMs, this, [this] {
        if (!m_dvr->livePausedAtUs) {
            m_dvr->livePauseTickerArmed = false;
            return;
        }
        notifyListeners();
        armLivePauseTicker();
    });
}

// True means that the press was fully handled here; false leaves it to togglePlayPause.
QCoro::Task<bool> PlaybackLiveDvr::toggleLiveDvrPause(bool wantPlay) {
    QPointer<PlaybackLiveDvr> self(this);
    if (!wantPlay) {
        // Casting, ads and archive clips use the ordinary pause. A live pause needs a way back and
        // a stream at its edge or with an HLS window.
        if (m_p.isCasting() || m_p.ads().adIsCurrent() || m_s.timeshiftStartUs || !canLiveDvr() ||
            !(isAtLiveEdge() || nativeHlsDvrEnabled()))
            co_return false;
        // The moment on screen is kept, which may lie behind now. It must be read before
        // livePausedAtUs is set, and livePausedSinceUs separately records when the pause began.
        const std::int64_t at = dvrPlayheadWallClockUs().value_or(m_clock->nowUs());
        m_s.nativeHlsDvr = false;
        m_dvr->livePausedAtUs = at;
        m_dvr->livePausedSinceUs = m_clock->nowUs();
        armLivePauseTicker();
        m_p.opening().setPlayingOverride(false);
        auto pausing = m_p.opening().applyEnginePlaying(false);
        co_await pausing;
        co_return true;
    }
    if (!m_dvr->livePausedAtUs || !canLiveDvr())
        co_return false;
    // Both values are read before clearLivePausedAt wipes the pause. A pause from 20:00 to 20:05
    // lasted 300000 ms.
    const std::int64_t pausedAt = *m_dvr->livePausedAtUs;
    const std::int64_t lasted = (m_clock->nowUs() - m_dvr->livePausedSinceUs.value_or(pausedAt)) / 1000;
    clearLivePausedAt();
    m_p.opening().setPlayingOverride(true);
    if (canUseNativeHlsDvrFor(pausedAt)) {
        const std::int64_t now = m_clock->nowUs();
        // Within the tolerance the stream simply plays on; a seek would gain nothing. A seek that
        // fails is logged, and playback still resumes.
        if (now - pausedAt > kLiveEdgeToleranceMs * 1000) {
            if (const std::optional<ms> offset =
                    hlsNativeDvrSeekPosition(now, pausedAt, m_p.opening().engineDuration())) {
                try {
                    auto seeking = m_p.progress().seekInClip(*offset);
                    co_await seeking;
                } catch (const std::exception &e) {
                    KivoLog::w(kPlaybackDvrTag, QStringLiteral("live resume seek failed"),
                               QString::fromUtf8(e.what()));
                }
                if (!self)
                    co_return true;
            }
        }
        auto playing = m_p.opening().applyEnginePlaying(true);
        co_await playing;
        co_return true;
    }
    // Outside the HLS window playback resumes at once. After a pause longer than
    // kLivePauseReopenAfterMs the paused moment is then sought separately, so the button does not
    // wait for a clip to open.
    auto playing = m_p.opening().applyEnginePlaying(true);
    co_await playing;
    if (self && lasted > kLivePauseReopenAfterMs)
        detach(seekLiveDvrTo(pausedAt), kPlaybackDvrTag);
    co_return true;
}

void PlaybackLiveDvr::resetDvrForOpen(bool stopping) {
    clearLivePausedAt();
    m_dvr->liveEdgePendingUntilMs.reset();
    m_dvr->livePausedSinceUs.reset();
    // A stop also ends a running edge loop by raising the generation and forgets the last clip
    // extension.
    if (stopping) {
        ++m_dvr->liveEdgeGeneration;
        m_dvr->lastTimeshiftExtendAtUs.reset();
    }
}

} // namespace kivo
