// Construction, disposal and the session's getters.
#include "providers/playback_provider.h"
#include "providers/playback/playback_ad_state.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_casting.h"
#include "providers/playback/playback_dvr_state.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/playback_opening_host.h"
#include "providers/playback/playback_pip.h"
#include "providers/playback/playback_position.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback/player_controls.h"
#include "services/playback/playback_headers.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "core/errors.h"
#include "models/media_hints.h"
#include "providers/library_provider.h"
#include "services/cast/cast_service.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/drm_kind.h"

namespace kivo {
// Wires one playback session together and takes it down again. The constructor builds the parts
// that do the work and fills the seams its caller left empty; most methods after it forward to
// those parts or read the shared state in m_s. The getters for play state, buffering, position and
// duration ask castSession() first, so they report the receiver while casting and the local
// session otherwise. dispose() marks the session disposed, cancels pending work, and hands the
// engines to detached release tasks; the destructor runs it if it has not run yet.
PlaybackProvider::PlaybackProvider(LibraryProvider &library, PlaybackProviderOptions options, QObject *parent)
    : DeferNotifyIfBuilding(parent), m_library(&library), m_options(std::move(options)),
      m_seams(m_options.seams), m_clock(m_options.clock ? m_options.clock : &Clock::system()),
      m_engines(m_options.engineFactory, m_s.engineRevision) {
    // The host comes first because its neighbours() are an argument to the constructor of
    // PlaybackOpening.
    m_openingHost = std::make_unique<PlaybackOpeningHost>(*this);
    m_opening = std::make_unique<PlaybackOpening>(
        PlaybackOpeningContext{m_s, m_seams, m_options, m_clock, m_library, m_engines, m_disposed},
        m_openingHost->neighbours());
    m_engines.setEvents(m_opening.get());
    m_ads = std::make_unique<PlaybackAds>(*this);
    m_dvr = std::make_unique<PlaybackLiveDvr>(*this);
    m_tracks = std::make_unique<PlaybackTracks>(*this);
    m_hls = std::make_unique<PlaybackHlsQuality>(*this);
    m_live = std::make_unique<PlaybackLiveTuning>(*this);
    m_progress = std::make_unique<PlaybackPosition>(*this);
    m_casting = std::make_unique<PlaybackCasting>(*this);
    m_controls = std::make_unique<PlayerControls>(*this);
    m_pip = std::make_unique<PlaybackPip>(*this);
    // A seam supplied through the options wins; an empty one is bound to the session's own part.
    // This has to precede installDefaultSeams(), which would otherwise fill the gap with a neutral
    // default, such as a jumpToLive that does nothing.
    if (!m_seams.jumpToLive)
        m_seams.jumpToLive = [this] { return dvr().jumpToLive(); };
    if (!m_seams.seekLiveDvrTo)
        m_seams.seekLiveDvrTo = [this](std::int64_t wallUs) { return dvr().seekLiveDvrTo(wallUs); };
    // installDefaultSeams() does not cover openTimeshift, applyCatalogTracks or
    // applyLanguagePreferences, so the lambdas set in this constructor are what makes those three
    // callable.
    if (!m_seams.openTimeshift)
        m_seams.openTimeshift = [this](MediaItem item) { return dvr().openCatchupClip(std::move(item)); };
    if (!m_seams.isAtLiveEdge)
        m_seams.isAtLiveEdge = [this] { return dvr().isAtLiveEdge(); };
    if (!m_seams.startPreroll)
        m_seams.startPreroll = [this](int epoch, MediaItem item, std::optional<double> fraction,
                                      std::optional<ms> start) {
            return ads().maybeStartVast(epoch, std::move(item), fraction, start);
        };
    if (!m_seams.applyCatalogTracks)
        m_seams.applyCatalogTracks = [this] { return tracks().applyCatalogTracks(); };
    if (!m_seams.applyLanguagePreferences)
        m_seams.applyLanguagePreferences = [this](bool force) {
            return tracks().maybeApplyLanguagePreferences(force);
        };
    installDefaultSeams(m_seams);
    // While casting the session reads the receiver, so every change of the
    // cast session is one of the session's.
    connect(&m_library->castService(), &CastService::changed, this, [this] {
        // The connection lasts until this object is destroyed, so a cast change can still arrive
        // between dispose() and destruction; listeners are not notified then.
        if (!m_disposed)
            notifyListeners();
        casting().onCastChangedForSegments();
    });
    controls().readDisplayPreferences();
    // A constructor cannot co_await, so this read is detached and may finish after construction
    // has returned.
    detach(controls().readBrowsePanelState(), QStringLiteral("player"));
}

LibraryProvider &PlaybackProvider::library() const { return *m_library; }

PlaybackProvider::~PlaybackProvider() {
    if (!m_disposed)
        dispose();
}

void PlaybackProvider::dispose() {
    if (m_disposed)
        return;
    // Set before anything is torn down, so a repeated or nested call returns at once and a cast
    // change raised by the steps below notifies no listeners.
    m_disposed = true;
    pip().dispose();
    ads().clearVastSession();
    progress().cancelTimers();
    opening().cancelHistoryFlush();
    controls().cancelSleepTimer();
    live().cancelSlowLoadHint();
    live().endMediaServerLiveSession(true);
    if (m_library && m_s.current) {
        // The last progress is written; the library outlives the session.
        detach(progress().flushProgress(m_s.current), QStringLiteral("play"));
    }
    // Both engines move out of m_engines into this local array, which owns them until the loop
    // passes them on. Either entry may be null.
    std::unique_ptr<IPlaybackEngine> engines[] = {m_engines.detachEngine(false), m_engines.takeSpare()};
    for (std::unique_ptr<IPlaybackEngine> &owned : engines) {
        if (!owned)
            continue;
        // The engine is released on its own; the object goes once that ends.
        std::shared_ptr<IPlaybackEngine> engine(owned.release());
        // The engine travels as a by-value parameter, so the coroutine frame keeps it alive until
        // release() ends. A capture would live in the lambda object, which is gone after this loop
        // pass while the task may still be suspended.
        auto releasing = [](std::shared_ptr<IPlaybackEngine> e) -> QCoro::Task<> { co_await e->release(); };
        detach(releasing(std::move(engine)), QStringLiteral("play"));
    }
}

IPlaybackEngine *PlaybackProvider::spareEngine() const {
    return m_engines.spare();
}

// Returns without waiting for the release to end.
void PlaybackProvider::releaseSpareEngine() {
    detach(m_engines.releaseSpare(), QStringLiteral("play"));
}

QCoro::Task<> PlaybackProvider::open(MediaItem item, bool expand, bool quiet) {
    return m_opening->open(std::move(item), expand, quiet);
}

QCoro::Task<> PlaybackProvider::open(OpenRequest request) {
    return m_opening->open(std::move(request));
}

QCoro::Task<> PlaybackProvider::stop() {
    return m_opening->stop();
}

QCoro::Task<> PlaybackProvider::retry() {
    return m_opening->retry();
}

bool PlaybackProvider::sessionMatches(const MediaItem &item) const {
    return m_opening->sessionMatches(item);
}

void PlaybackProvider::minimize() {
    m_controls->minimize();
}

QCoro::Task<> PlaybackProvider::expand() {
    return m_controls->expand();
}

double PlaybackProvider::volume() const {
    return m_controls->volume();
}

double PlaybackProvider::volumeBoost() const {
    return m_controls->volumeBoost();
}

bool PlaybackProvider::isAudioOnly() const {
    return m_opening->isAudioOnly();
}

bool PlaybackProvider::hasSelectableAudio() const {
    return m_tracks->hasSelectableAudio();
}

bool PlaybackProvider::hasSelectableSubtitles() const {
    return m_tracks->hasSelectableSubtitles();
}

bool PlaybackProvider::hasSelectableVideo() const {
    return m_hls->hasSelectableVideo();
}

// Needs no check for an empty function, because installDefaultSeams() provides one that answers
// false.
bool PlaybackProvider::isCasting() const {
    return m_seams.isCasting();
}

// Null tells the getters to use local state. The library is checked before its cast service is
// touched, and the pointer returned is borrowed from the library.
CastService *PlaybackProvider::castSession() const {
    if (!m_library || m_library->isDisposed() || !isCasting())
        return nullptr;
    return &m_library->castService();
}

// A receiver that is buffering counts as playing, so playing() and buffering() can both be true
// while casting. Without a cast, playingOverride wins whenever it holds a value, even false, and
// the engine is asked last.
bool PlaybackProvider::playing() const {
    if (const CastService *cast = castSession())
        return cast->playing() || cast->buffering();
    if (m_s.playingOverride)
        return *m_s.playingOverride;
    return opening().enginePlaying();
}

bool PlaybackProvider::buffering() const {
    if (const CastService *cast = castSession())
        return cast->buffering();
    return opening().engineBuffering();
}

PlaybackProvider::ms PlaybackProvider::position() const {
    if (const CastService *cast = castSession())
        return cast->position();
    return m_s.sessionPosition;
}

// A receiver duration of 0 ms or less is treated as unknown: with 0 from the receiver and 90000 ms
// in sessionDuration, the result is 90000 ms.
PlaybackProvider::ms PlaybackProvider::duration() const {
    if (const CastService *cast = castSession(); cast && cast->duration() > ms(0))
        return cast->duration();
    return m_s.sessionDuration;
}

double PlayerControls::playbackRate() const {
    if (const CastService *cast = m_p.castSession())
        return cast->playbackRate();
    return m_p.opening().engineRate();
}

// The order decides the answer. An error hides loading even while an open is in progress, and any
// pending open, retune, resolve or seek outranks the play state.
bool PlaybackProvider::isLoading() const {
    if (m_s.errorText)
        return false;
    if (m_s.opening || m_s.retuneDepth > 0 || m_s.resolving || m_s.liveSeekBusy || m_s.seekBusy)
        return true;
    // Once playback runs, only the engine's buffering counts; awaitingInitialPlayback is consulted
    // just when nothing plays.
    if (playing())
        return opening().engineBuffering();
    return m_s.awaitingInitialPlayback;
}

// Picture-in-picture takes precedence: the minimized flag may stay set, but this reports false
// until that window is gone.
bool PlaybackProvider::isMinimized() const {
    return m_s.minimized && m_s.current && !m_pip->isInPip();
}

bool PlaybackProvider::isInPip() const {
    return m_pip->isInPip();
}

bool PlaybackProvider::isExpanded() const {
    return m_s.expanded && m_s.current.has_value();
}

std::optional<QString> PlaybackProvider::currentPlayUrl() const {
    if (!m_s.current)
        return std::nullopt;
    // An empty resolved address counts as absent and falls back to the item's own playUrl.
    if (m_s.resolvedPlayUrl && !m_s.resolvedPlayUrl->isEmpty())
        return m_s.resolvedPlayUrl;
    return m_s.current->playUrl;
}

// Changes no playback state; it only logs, and not even that in picture-in-picture.
void PlaybackProvider::onAppBackgrounded() {
    if (m_pip->isInPip())
        return;
    KivoLog::i(QStringLiteral("player"),
               QStringLiteral("background keep-playing windows mini=%1 playing=%2")
                   .arg(isMinimized() ? u"true" : u"false", playing() ? u"true" : u"false"));
}

} // namespace kivo
