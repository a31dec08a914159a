// The session's engine: creation, transport, events and the software-decoder
// fallback.
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_engine_group.h"
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/playback_position.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback_provider.h"
#include "services/playback/drm_kind.h"

#include "compat/detach.h"
#include "models/media_hints.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/audio_only_hints.h"
#include "services/playback/playback_rules.h"
#include "services/playback/player_error_classification.h"
#include "services/storage/preference_store.h"

#include <QDebug>

namespace kivo {
namespace {

const QString kPlaybackEngineGroupTag = QStringLiteral("playback");

// Hosts on which the decoder is never switched: fallbackToSoftwareDecoder and
// reloadForDecoderChange both return at once there.
bool isTvHost(KivoHostKind host) {
    return host == KivoHostKind::tizen || host == KivoHostKind::webos;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. Something not
// derived from std::exception carries no text to read and ends as "unknown error".
QString errorOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

// Returns the engine in use or makes one on first need. The result is null when the group cannot
// create one, when creation fails, or after disposal with no engine left, so callers must test it.
IPlaybackEngine *PlaybackOpening::ensureEngine() {
    if (m_engine || m_disposed)
        return m_engine.get();
    if (!m_engines.canCreate())
        return nullptr;
    EngineCreateOptions create;
    // The decoder choice is handed over at creation, which is why the software fallback releases
    // the engine before it opens again. Either the session's flag or the library setting is enough
    // to ask for software.
    create.softwareDecoding =
        m_s.forceSoftwareDecoding || (m_library && m_library->playbackSettings().softwareVideoDecoder());
    if (!m_engines.create(create))
        return nullptr;
    // Each engine that create() hands out gets these settings here, a parked one included. The
    // deinterlace and pin tasks are detached because this method is no coroutine and cannot wait
    // for them.
    detach(m_engine->setDeinterlace(m_deinterlaceMode), kPlaybackEngineGroupTag);
    m_chrome.applyAspectToNewEngine();
    detach(m_stream.maybePinVideoOutput(), kPlaybackEngineGroupTag);
    return m_engine.get();
}

// Waits until volume and caption look are applied, so that openMedia starts no file before them.
// Throws when no engine can be had, but returns quietly when this object or the engine goes away
// during a wait.
QCoro::Task<> PlaybackOpening::awaitEngineSetup() {
    if (!ensureEngine())
        throw std::runtime_error("No player engine is available");
    // Turns null when this object is destroyed, so members may be touched after a co_await only
    // once it has been tested. m_engine is tested as well, because a release during the wait can
    // take the engine while this object lives on.
    QPointer<PlaybackOpening> self(this);
    auto applying = applyEngineVolume();
    co_await applying;
    if (!self || !m_engine)
        co_return;
    // A new engine gets the whole caption look once; it keeps it for the files after.
    auto captions = m_tracks.applyCaptionLookFresh();
    co_await captions;
}

QCoro::Task<> PlaybackOpening::openMedia(EngineMedia media) {
    QPointer<PlaybackOpening> self(this);
    auto setup = awaitEngineSetup();
    co_await setup;
    if (!self || !m_engine)
        co_return;
    m_s.resolvedPlayUrl = media.url;
    m_s.localOrigin = media.localOrigin;
    // Copied out before media is moved into open(); its fields cannot be relied on after that.
    const std::optional<ms> start = media.start;
    auto opening = m_engine->open(std::move(media));
    co_await opening;
    if (self && m_engine)
        m_stream.reselectHlsQualityAfterOpen();
    // The TV engine seeks to the start itself; the session takes it as its playhead.
    if (self && m_engine && m_engine->kind() == PlaybackEngineKind::tvHost && start && start->count() > 0)
        m_s.sessionPosition = *start;
}

// Takes the session back to zero before another load. The error, the times and the output pin are
// cleared before the engine is asked to stop, so listeners told at once already see the empty
// state.
QCoro::Task<> PlaybackOpening::clearEngineBeforeLoad(bool notify) {
    QPointer<PlaybackOpening> self(this);
    m_live.endMediaServerLiveSession(true);
    m_s.errorText.reset();
    // enginePosition and engineDuration fall back to these two when the engine has no value, so
    // the times of the title being left must not stay in them.
    m_s.sessionPosition = ms(0);
    m_s.sessionDuration = ms(0);
    m_s.lastProgressSecond = -1;
    if (notify)
        notifyListeners();
    m_stream.resetVideoOutputPin();
    try {
        // A failing stop is swallowed: it must not keep the next load from going ahead.
        auto stopping = engineStop();
        co_await stopping;
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // Every load on a TV host gets a fresh engine.
    if (m_engine && m_engine->kind() == PlaybackEngineKind::tvHost) {
        auto releasing = releaseEngine();
        co_await releasing;
    }
}

// Detaching comes first: it cuts the event connections and empties m_engine before the stop and
// release are awaited. Late events of the old engine then no longer reach the session, and
// ensureEngine can make a new one during the wait.
QCoro::Task<> PlaybackOpening::releaseEngine() {
    if (!m_engine)
        co_return;
    std::unique_ptr<IPlaybackEngine> engine = m_engines.detachEngine();
    m_stream.resetVideoOutputPin();
    auto shuttingDown = PlaybackEngineGroup::shutDown(std::move(engine));
    co_await shuttingDown;
}

// This and the transport wrappers down to engineSetRate do nothing without an engine. They let the
// engine's exceptions through, so each caller decides what a failure means.
QCoro::Task<> PlaybackOpening::enginePlay() {
    if (!m_engine)
        co_return;
    auto playing = m_engine->play();
    co_await playing;
}

QCoro::Task<> PlaybackOpening::enginePause() {
    if (!m_engine)
        co_return;
    auto pausing = m_engine->pause();
    co_await pausing;
}

QCoro::Task<> PlaybackOpening::engineSeek(ms position) {
    if (!m_engine)
        co_return;
    auto seeking = m_engine->seek(position);
    co_await seeking;
}

QCoro::Task<> PlaybackOpening::engineStop() {
    if (!m_engine)
        co_return;
    auto stopping = m_engine->stop();
    co_await stopping;
}

QCoro::Task<> PlaybackOpening::engineSetRate(double rate) {
    if (!m_engine)
        co_return;
    auto setting = m_engine->setRate(rate);
    co_await setting;
}

bool PlaybackOpening::enginePlaying() const {
    return m_engine && m_engine->playing();
}
bool PlaybackOpening::engineBuffering() const {
    return m_engine && m_engine->buffering();
}

// The engine's own value wins. The session's stored position stands in while there is no engine or
// the engine knows no position yet.
PlaybackProvider::ms PlaybackOpening::enginePosition() const {
    if (m_engine)
        if (const std::optional<ms> p = m_engine->position())
            return *p;
    return m_s.sessionPosition;
}

// A TV engine gives 0 here even when sessionDuration holds a value. With other engines their own
// duration comes first and the stored one second.
PlaybackProvider::ms PlaybackOpening::engineDuration() const {
    if (m_engine) {
        if (m_engine->kind() == PlaybackEngineKind::tvHost)
            return ms(0);
        if (const std::optional<ms> d = m_engine->duration())
            return *d;
    }
    return m_s.sessionDuration;
}

PlaybackProvider::ms PlaybackOpening::engineBuffer() const {
    return m_engine ? m_engine->bufferedPosition() : ms(0);
}

double PlaybackOpening::engineRate() const {
    return m_engine ? m_engine->rate() : 1.0;
}

double PlaybackOpening::engineVolume() const {
    return m_chrome.engineVolume();
}

// A failure is only logged, because awaitEngineSetup waits for this and an exception would end the
// whole open over a volume setting.
QCoro::Task<> PlaybackOpening::applyEngineVolume() {
    if (!m_engine)
        co_return;
    try {
        auto setting = m_engine->setVolume(engineVolume());
        co_await setting;
    } catch (const std::exception &e) {
        qDebug().noquote() << "setVolume failed:" << e.what();
    }
}

// The override holds the playing state expected of the engine until enginePlayingChanged sees the
// engine report it. Setting the same value again returns early, so listeners hear of changes only.
void PlaybackOpening::setPlayingOverride(std::optional<bool> value) {
    if (m_s.playingOverride == value)
        return;
    m_s.playingOverride = value;
    notifyListeners();
}

// When the engine refuses the command, the override is taken back, since a report that matches it
// may never come to clear it.
QCoro::Task<> PlaybackOpening::applyEnginePlaying(bool play) {
    QPointer<PlaybackOpening> self(this);
    try {
        if (play) {
            auto playing = enginePlay();
            co_await playing;
        } else {
            auto pausing = enginePause();
            co_await pausing;
        }
    } catch (const std::exception &) {
        if (self)
            setPlayingOverride(std::nullopt);
    }
}

// A live item with a timeshift start plays from an earlier point of the channel, so it does not
// count as the edge although its kind is live.
bool PlaybackOpening::atLiveEdge() const {
    return m_s.current && m_s.current->kind == MediaKind::live && !m_s.timeshiftStartUs &&
           m_seams.isAtLiveEdge();
}

// There is nothing to play beyond the live edge, so a faster rate there would only drain the
// buffer. A rate of 1.5 that is snapped is logged as "snap rate 1.50→1.0".
void PlaybackOpening::snapRateToRealtimeIfNeeded(const QString &reason, bool force) {
    const double rate = engineRate();
    if (!shouldSnapRateToRealtime(rate, atLiveEdge(), force))
        return;
    KivoLog::i(kPlaybackEngineGroupTag,
               QStringLiteral("snap rate %1→1.0 at live edge (%2)").arg(rate, 0, 'f', 2).arg(reason));
    // The pointer is a parameter and not a capture on purpose: a coroutine keeps its parameters in
    // its own frame, while captures die with the lambda object when this function returns.
    auto snapping = [](QPointer<PlaybackOpening> self) -> QCoro::Task<> {
        try {
            auto setting = self->engineSetRate(1.0);
            co_await setting;
        } catch (const std::exception &e) {
            KivoLog::w(kPlaybackEngineGroupTag, QStringLiteral("snap rate failed"),
                       QString::fromUtf8(e.what()));
        }
    };
    detach(snapping(QPointer<PlaybackOpening>(this)), kPlaybackEngineGroupTag);
}

// The tracks of a file become known only as the engine reports them, so the language preferences
// are applied again on each report.
void PlaybackOpening::engineTracksChanged() {
    detach(m_seams.applyLanguagePreferences(false), kPlaybackEngineGroupTag);
    notifyListeners();
}

void PlaybackOpening::engineTrackSelectionChanged() {
    detach(m_tracks.applyCaptionLook(), kPlaybackEngineGroupTag);
    notifyListeners();
}

// Width and height are reported separately, so one change of picture size can come through here
// twice.
void PlaybackOpening::engineVideoSizeChanged() {
    detach(m_stream.maybePinVideoOutput(), kPlaybackEngineGroupTag);
    notifyListeners();
}

void PlaybackOpening::engineCompletedChanged(bool completed) {
    m_progress.onCompleted(completed);
}

void PlaybackOpening::enginePositionChanged(ms position) {
    m_progress.onPositionTick(position, engineDuration());
}

// Sorts an error by who has to deal with it, and the first match ends the matter: the running ad,
// the TV engine, the software fallback, the viewer, then the log. A TV error is shown whenever it
// has text, without the surfacing rules or a decoder change.
void PlaybackOpening::engineError(const QString &message) {
    if (!m_engine)
        return;
    // An ad's failure is the ad's: the pod goes on, the content shows no error.
    if (m_ads.adIsCurrent()) {
        m_ads.onAdMediaError(message);
        return;
    }
    if (m_engine->kind() == PlaybackEngineKind::tvHost) {
        if (message.trimmed().isEmpty())
            return;
        m_s.errorText = surfacePlayerError(message.trimmed());
        onSurfacedEngineError(message);
        notifyListeners();
        return;
    }
    const bool surface = shouldSurfacePlayerError(message, m_s.awaitingInitialPlayback, enginePlaying());
    // The retry goes from hardware to software only. The fallback sets forceSoftwareDecoding, so a
    // codec failure on the software engine fails this test and is shown below instead of starting
    // another round.
    if (surface && isCodecOpenFailure(message) && !m_s.forceSoftwareDecoding &&
        !(m_library && m_library->playbackSettings().softwareVideoDecoder()) &&
        !m_s.softwareFallbackInFlight) {
        qDebug().noquote() << "Hardware decoder failed; retrying with software:" << message;
        detach(fallbackToSoftwareDecoder(), kPlaybackEngineGroupTag);
        return;
    }
    if (surface) {
        m_s.errorText = surfacePlayerError(message.trimmed());
        onSurfacedEngineError(message);
        notifyListeners();
        return;
    }
    if (!message.trimmed().isEmpty())
        noteNonsurfacedPlayerError(message);
}

void PlaybackOpening::onSurfacedEngineError(const QString &message) {
    if (!m_s.current)
        return;
    // The engine reports a stream it could not open after the open returned:
    // that open failed too, so a media-server stream may offer a lower step.
    if (m_s.awaitingInitialPlayback)
        m_live.maybeSuggestLowerQualityOnFailure(*m_s.current);
    // Unlike the suggestion above, this is told of each error shown for the current item, also
    // after playback has begun.
    m_live.maybeFallbackLiveQualityOnOpenError(*m_s.current, message);
}

// Audio decode errors can come in floods, so a throttle decides whether this one is logged and
// whether playback pauses. Other messages go to the debug output only. The throttle is reset when
// the engine reports playing again.
void PlaybackOpening::noteNonsurfacedPlayerError(const QString &message) {
    if (!isAudioDecodeError(message)) {
        qDebug().noquote() << "Player message while playing:" << message;
        return;
    }
    const AudioDecodeErrorThrottle::Outcome noted =
        m_audioDecodeErrors.note(m_clock->monotonicMs(), enginePlaying());
    if (noted.log) {
        qDebug().noquote() << QStringLiteral("Player audio decode error (n=%1):").arg(noted.count) << message;
        KivoLog::w(kPlaybackEngineGroupTag, QStringLiteral("audio decode error n=%1").arg(noted.count));
    }
    if (noted.pause) {
        KivoLog::w(kPlaybackEngineGroupTag, QStringLiteral("audio decode errors flood — pausing"));
        detach(enginePause(), kPlaybackEngineGroupTag);
    }
}

// While an override is set, a report that disagrees with it is dropped whole, as the engine may
// not have caught up yet. With the override at false, a late "playing" is ignored; the first "not
// playing" clears the override and is handled below.
void PlaybackOpening::enginePlayingChanged(bool isPlaying) {
    if (m_s.playingOverride) {
        if (*m_s.playingOverride != isPlaying)
            return;
        m_s.playingOverride.reset();
    }
    if (isPlaying) {
        m_live.maybeMarkPlaybackActuallyStarted();
        m_audioDecodeErrors.reset();
    } else if (const std::optional<ms> at = m_engine ? m_engine->position() : std::nullopt; at && *at > ms(0)) {
        // Paused once the open's own stream has played: the end of the
        // stream being left, reported after the new open, is not that.
        m_live.onInitialPlaybackStarted();
    }
    notifyListeners();
    m_progress.reportServerProgress(!isPlaying, true);
    if (m_library)
        m_library->lifecycle().setPlaybackActive(m_s.current.has_value());
    if (!isPlaying) {
        // The history is written once kHistoryFlushAfterPauseMs have passed since the last report
        // of not playing: each such report cancels the waiting timer and starts a new one.
        // Resuming does not cancel it.
        m_historyFlushTimer.cancel();
        m_historyFlushTimer = m_clock->callAfter(PlaybackProvider::kHistoryFlushAfterPauseMs, this, [this] {
            if (m_library)
                detach(m_library->persist().flushPendingWrites(), QStringLiteral("play"));
        });
    }
}

// A busy seek ends when buffering has been seen to start and then to stop. A "not buffering"
// before any start says nothing about the seek, so it is handled like one outside a seek.
void PlaybackOpening::engineBufferingChanged(bool isBuffering) {
    if (m_s.seekBusy) {
        if (isBuffering) {
            m_s.seekSawBuffering = true;
        } else if (m_s.seekSawBuffering) {
            m_progress.endSeekBusy();
            return;
        }
    }
    if (isBuffering)
        snapRateToRealtimeIfNeeded(QStringLiteral("live-edge buffering"));
    else
        m_live.maybeMarkPlaybackActuallyStarted();
    notifyListeners();
}

// The value is stored first, so that code run by the calls below can already read the new
// duration.
void PlaybackOpening::engineDurationChanged(ms value) {
    m_s.sessionDuration = value;
    m_progress.noteLongerVodRuntime(value);
    m_stream.maybeSeekLiveEdgeOnDuration(value);
    notifyListeners();
}

// Swaps the engine for one that decodes in software and opens the current item again. It does
// nothing when software is already chosen, a fallback is running, no item is open, or the host is
// a TV.
QCoro::Task<> PlaybackOpening::fallbackToSoftwareDecoder() {
    if (isTvHost(m_options.host) || m_s.softwareFallbackInFlight || m_s.forceSoftwareDecoding ||
        (m_library && m_library->playbackSettings().softwareVideoDecoder()) || !m_s.current)
        co_return;
    QPointer<PlaybackOpening> self(this);
    // Both flags are set before the first co_await: errors that arrive meanwhile start no second
    // fallback, and the engine made by the open below is asked for software decoding.
    m_s.softwareFallbackInFlight = true;
    m_s.forceSoftwareDecoding = true;
    m_s.errorText.reset();
    m_s.opening = true;
    notifyListeners();
    // Only a session that is minimized and not expanded reopens small. With expanded and minimized
    // both false this gives true.
    const bool expand = m_s.expanded ? true : !m_s.minimized;
    // Position and item are copied because the release, the resets and the open below change the
    // session they come from.
    const ms position = m_s.sessionPosition;
    const MediaItem item = *m_s.current;
    const bool liveEdge = item.kind == MediaKind::live && !m_s.timeshiftStartUs;
    try {
        auto releasing = releaseEngine();
        co_await releasing;
        if (!self)
            co_return;
        m_s.sessionPosition = ms(0);
        m_s.sessionDuration = ms(0);
        auto opening = open(item, expand);
        co_await opening;
        if (!self)
            co_return;
        // The live edge has moved on during the reload, so only other items return to their old
        // place: a film left at 90000 ms seeks to 90000 ms, while 0 needs no seek. A failed seek
        // leaves the reopened item as it is.
        if (!liveEdge && position > ms(0)) {
            try {
                auto seeking = m_progress.seekTo(position);
                co_await seeking;
            } catch (const std::exception &) {
            }
        }
    } catch (...) {
        if (self) {
            m_s.errorText = errorOf(std::current_exception());
            notifyListeners();
        }
    }
    if (!self)
        co_return;
    // Reached after success and after a caught failure alike, so neither leaves the session marked
    // as opening. forceSoftwareDecoding stays set.
    m_s.softwareFallbackInFlight = false;
    m_s.opening = false;
    notifyListeners();
}

// Puts a changed decoder setting into effect. The forced software flag is dropped so that the
// setting alone decides. With no item open, releasing the engine is enough, as the next
// ensureEngine makes a new one.
QCoro::Task<> PlaybackOpening::reloadForDecoderChange() {
    if (isTvHost(m_options.host) || m_disposed)
        co_return;
    QPointer<PlaybackOpening> self(this);
    m_s.forceSoftwareDecoding = false;
    if (!m_s.current) {
        auto releasing = releaseEngine();
        co_await releasing;
        if (self)
            notifyListeners();
        co_return;
    }
    const bool expand = m_s.expanded ? true : !m_s.minimized;
    // Position and item are taken before stop(), since the reopening and the seek after it need
    // them.
    const ms position = m_s.sessionPosition;
    const MediaItem item = *m_s.current;
    const bool liveEdge = item.kind == MediaKind::live && !m_s.timeshiftStartUs;
    auto stopping = stop();
    co_await stopping;
    if (!self)
        co_return;
    auto opening = open(item, expand);
    co_await opening;
    if (!self || liveEdge || position <= ms(0))
        co_return;
    try {
        auto seeking = m_progress.seekTo(position);
        co_await seeking;
    } catch (const std::exception &) {
    }
}

// The claim is a flag and not a count: a second claim changes nothing, and a single release ends
// it however often it was claimed.
void PlaybackOpening::claimVideoSurface() {
    if (m_s.surfaceClaimed)
        return;
    m_s.surfaceClaimed = true;
    KivoLog::i(QStringLiteral("player"), QStringLiteral("surface=full rev=%1 mini=%2")
                                             .arg(m_s.engineRevision)
                                             .arg(m_s.minimized ? u"true" : u"false"));
    notifyListeners();
}

void PlaybackOpening::releaseVideoSurface() {
    if (!m_s.surfaceClaimed)
        return;
    m_s.surfaceClaimed = false;
    KivoLog::i(QStringLiteral("player"), QStringLiteral("surface=dock rev=%1 mini=%2")
                                             .arg(m_s.engineRevision)
                                             .arg(m_s.minimized ? u"true" : u"false"));
    notifyListeners();
}

// The mode is stored first, so with no engine at hand the next one still gets it from
// ensureEngine. A failed write of the preference is ignored, and the mode stays in force for this
// session.
QCoro::Task<> PlaybackOpening::setDeinterlaceMode(VideoDeinterlaceMode mode) {
    if (mode == m_deinterlaceMode)
        co_return;
    m_deinterlaceMode = mode;
    notifyListeners();
    if (m_engine)
        detach(m_engine->setDeinterlace(mode), kPlaybackEngineGroupTag);
    if (m_options.prefs) {
        try {
            auto writing = m_options.prefs->setString(PlaybackProvider::kPrefDeinterlace,
                                                      VideoDeinterlaceModeX::name(mode));
            co_await writing;
        } catch (const std::exception &) {
        }
    }
}

// Tags, and for live items the address, can answer before an engine exists. Only when they do not,
// and the open is over, are the engine's tracks and picture size asked. Without a current item the
// session's channel is judged by the same hints.
bool PlaybackOpening::isAudioOnly() const {
    const std::optional<MediaItem> &item = m_s.current ? m_s.current : m_s.sessionChannel;
    if (item && (mediaTagsIndicateAudioOnly(item->tags) ||
                 (item->kind == MediaKind::live && looksLikeAudioOnlyUrl(item->playUrl))))
        return true;
    if (!m_s.current || m_s.opening || !m_engine)
        return false;
    const bool live = m_s.current->kind == MediaKind::live;
    // The TV engine reports no picture size: a live stream that plays counts as sound.
    if (m_engine->kind() == PlaybackEngineKind::tvHost)
        return live && (m_engine->playing() || m_engine->buffering());
    return demuxerLooksAudioOnly(m_engine->videoWidth(), m_engine->videoHeight(), m_engine->tracks(), live);
}

// Width and height are meant to be read as a pair: 1 by 1 for sound, the real size once both are
// above zero, else 16 by 9. Both methods test the same conditions, so a width of 1920 with a
// height still at 0 gives 16 and 9, not 1920 and 9.
int PlaybackOpening::videoFrameWidth() const {
    if (isAudioOnly())
        return 1;
    if (m_engine && m_engine->videoWidth() > 0 && m_engine->videoHeight() > 0)
        return m_engine->videoWidth();
    return 16;
}

int PlaybackOpening::videoFrameHeight() const {
    if (isAudioOnly())
        return 1;
    if (m_engine && m_engine->videoWidth() > 0 && m_engine->videoHeight() > 0)
        return m_engine->videoHeight();
    return 9;
}

} // namespace kivo
