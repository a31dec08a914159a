// The state the player's controls change: play and pause, volume and boost,
// rate, sleep timer, how the player is shown and its display preferences.
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/player_controls.h"
#include "providers/playback/playback_pip.h"
#include "services/playback/mpv_property_names.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library_provider.h"
#include "services/cast/cast_service.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/preference_store.h"

namespace kivo {
namespace {

// Controls here change their own state or the shared session state, tell listeners, and then bring
// the engine, the system chrome or the preference store into line. While a cast session exists,
// play, pause and rate go to the receiver and the local engine is left alone. Volume and mute
// changes share one path: the volume model decides whether something changed, ads hear of mute
// edges, and the engine is given the result. Slower work is detached, and lambdas that return to
// this object after a UI yield check a QPointer first.
const QString kPlaybackControlsTag = QStringLiteral("player");

} // namespace

PlayerControls::PlayerControls(PlaybackProvider &session)
    : PlaybackPart(session), m_sleep(
                                 *m_clock, this, [this] { onSleepFired(); }, [this] { notifyListeners(); }) {}

PlayerControls::~PlayerControls() = default;

QCoro::Task<> PlayerControls::togglePlayPause() {
    // With a cast session the receiver does the toggling, and the return keeps the local override,
    // live pause and ad events untouched.
    if (CastService *cast = m_p.castSession()) {
        auto toggling = cast->playOrPause();
        co_await toggling;
        co_return;
    }
    // Read once before the first wait, so that all later steps follow the same wish even if the
    // playing state changes meanwhile.
    const bool wantPlay = !m_p.playing();
    // A true result means the live DVR has already set the override and driven the engine, so
    // nothing below may run a second time.
    auto pausingLive = m_p.dvr().toggleLiveDvrPause(wantPlay);
    if (co_await pausingLive)
        co_return;
    // A pause after the position passed zero means playback had started.
    if (!wantPlay && m_s.sessionPosition > ms(0))
        m_p.live().onInitialPlaybackStarted();
    m_p.opening().setPlayingOverride(wantPlay);
    // Taken before the engine call, because the ad may end during the wait and the event belongs
    // to the ad that was on at the press.
    const bool ad = m_p.ads().adIsCurrent();
    auto applying = m_p.opening().applyEnginePlaying(wantPlay);
    co_await applying;
    if (ad)
        m_p.ads().pingAdEvent(wantPlay ? QStringLiteral("resume") : QStringLiteral("pause"));
}

// Reports only a crossing of zero: 40 to 0 is a mute, 0 to 40 an unmute, 40 to 20 nothing. The
// caller must read the earlier volume before it changes the model.
void PlayerControls::noteAdVolume(double before) {
    const double now = m_volume.volume();
    if (before > 0 && now <= 0)
        m_p.ads().pingAdEvent(QStringLiteral("mute"));
    else if (before <= 0 && now > 0)
        m_p.ads().pingAdEvent(QStringLiteral("unmute"));
}

QCoro::Task<> PlayerControls::setVolume(double volume) {
    const double before = m_volume.volume();
    // Listeners hear only of a real change, but the engine volume is applied below in either case.
    if (m_volume.setVolume(volume))
        notifyListeners();
    noteAdVolume(before);
    auto applying = m_p.opening().applyEngineVolume();
    co_await applying;
}

QCoro::Task<double> PlayerControls::nudgeVolume(double delta) {
    auto setting = setVolume(m_volume.volume() + delta);
    co_await setting;
    // Returns what the model holds after the change, not the sum that was asked for.
    co_return m_volume.volume();
}

QCoro::Task<> PlayerControls::toggleMute() {
    const double before = m_volume.volume();
    if (m_volume.toggleMute())
        notifyListeners();
    noteAdVolume(before);
    auto applying = m_p.opening().applyEngineVolume();
    co_await applying;
}

QCoro::Task<> PlayerControls::setVolumeBoost(double boost) {
    if (m_volume.setBoost(boost))
        notifyListeners();
    auto applying = m_p.opening().applyEngineVolume();
    co_await applying;
}

QCoro::Task<> PlayerControls::setEngineSilenced() {
    auto applying = m_p.opening().applyEngineVolume();
    co_await applying;
}

// Episodes with a series id share one boost per source and series; everything else is keyed by
// item. An episode with source "a" and series " 7 " gives "series:a:7", while one with a blank
// series id falls back to "item:" and its own id.
QString PlayerControls::volumeBoostScopeKey(const MediaItem &item) {
    const QString series = item.seriesId.value_or(QString()).trimmed();
    if (item.isEpisode() && !series.isEmpty())
        return QStringLiteral("series:") + item.sourceId.value_or(QString()) + u':' + series;
    return QStringLiteral("item:") + item.id;
}

// The engine is touched only when the model reports a change for the new scope. The call is
// detached because this method cannot wait.
void PlayerControls::adoptVolumeBoostScope(const MediaItem &item) {
    if (m_volume.adoptBoostScope(volumeBoostScopeKey(item)))
        detach(m_p.opening().applyEngineVolume(), kPlaybackControlsTag);
}

QCoro::Task<> PlayerControls::setPlaybackRate(double rate) {
    if (CastService *cast = m_p.castSession()) {
        auto casting = cast->setPlaybackRate(rate);
        co_await casting;
        co_return;
    }
    auto setting = m_p.opening().engineSetRate(rate);
    co_await setting;
}

void PlayerControls::setSleepTimer(std::optional<ms> duration) {
    m_sleep.set(duration);
    notifyListeners();
}

// Toggling a paused player would start it, so the timer toggles only while the engine plays. Going
// through togglePlayPause gives live pauses and ad events the same handling as a button press.
void PlayerControls::onSleepFired() {
    if (m_p.opening().enginePlaying())
        detach(togglePlayPause(), kPlaybackControlsTag);
    else
        notifyListeners();
}

void PlayerControls::acknowledgeSleepFired() {
    if (m_sleep.acknowledge())
        notifyListeners();
}

void PlayerControls::minimize() {
    // Raised before the check for an item, so the epoch also moves when nothing is open.
    ++m_s.chromeEpoch;
    if (!m_s.current)
        return;
    // Must be read before the flags are overwritten; it spares listeners a second notice when the
    // player was already docked.
    const bool wasDocked = m_s.minimized && !m_s.expanded;
    m_s.minimized = true;
    m_s.expanded = false;
    m_s.cinemaMode = false;
    m_s.surfaceClaimed = false;
    if (m_p.ads().adIsCurrent()) {
        m_p.ads().pingAdEvent(QStringLiteral("playerCollapse"));
        m_p.ads().resolveViewable(true);
    }
    m_p.live().maybeMarkPlaybackActuallyStarted();
    KivoLog::i(kPlaybackControlsTag, QStringLiteral("minimize rev=%1 dock=true").arg(m_s.engineRevision));
    if (!wasDocked)
        notifyListeners();
    // The pointer is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would go with the lambda object when this method returns.
    auto settle = [](QPointer<PlayerControls> self) -> QCoro::Task<> {
        auto painting = pumpUi(QStringLiteral("player-minimize"));
        co_await painting;
        // The player may have been closed or expanded during the yield. Without this test the late
        // step would act on a dock that is no longer there.
        if (!self || self->m_disposed || !self->m_s.current || !self->m_s.minimized)
            co_return;
        detach(self->m_p.progress().flushProgress(), QStringLiteral("play"));
        self->syncSystemChrome();
    };
    detach(settle(QPointer<PlayerControls>(this)), kPlaybackControlsTag);
}

QCoro::Task<> PlayerControls::expand() {
    if (!m_s.current)
        co_return;
    // The desktop mini window is left first. That waits, so the item and this object are checked
    // again before the flags change.
    if (m_p.pip().inDesktopMini()) {
        QPointer<PlayerControls> self(this);
        auto leaving = m_p.pip().exitDesktopMini();
        co_await leaving;
        if (!self || m_disposed || !m_s.current)
            co_return;
    }
    const bool wasExpanded = m_s.expanded && !m_s.minimized;
    m_s.minimized = false;
    m_s.expanded = true;
    m_p.ads().pingAdEvent(QStringLiteral("playerExpand"));
    KivoLog::i(kPlaybackControlsTag, QStringLiteral("expand rev=%1 surface=%2")
                                         .arg(m_s.engineRevision)
                                         .arg(m_s.surfaceClaimed ? u"full" : u"dock"));
    if (!wasExpanded)
        notifyListeners();
    syncSystemChrome();
}

// Sets flags only: it neither notifies nor touches the system chrome, so that is left to the
// caller. During a cast the player stays as it was shown.
void PlayerControls::applyIncomingPlayerChrome() {
    if (!m_s.current || m_p.isCasting())
        return;
    m_s.minimized = false;
    m_s.expanded = true;
}

void PlayerControls::setCinemaMode(bool on) {
    if (m_s.cinemaMode == on)
        return;
    m_s.cinemaMode = on;
    m_p.ads().pingAdEvent(on ? QStringLiteral("playerExpand") : QStringLiteral("playerCollapse"));
    notifyListeners();
    // A docked player does not own the system chrome, so cinema mode is applied there only when
    // the player is expanded.
    if (m_s.expanded && !m_s.minimized)
        syncSystemChrome();
    m_seams.setCinemaFullscreen(on);
}

// Remembers the applied flags so that syncSystemChromeIfChanged can skip repeats. The mode passed
// on is true only when the player is expanded, not minimized and in cinema mode.
void PlayerControls::syncSystemChrome() {
    m_appliedChrome = AppliedChrome{m_s.expanded, m_s.minimized, m_s.cinemaMode};
    m_seams.applySystemUiMode(m_s.expanded && !m_s.minimized && m_s.cinemaMode);
}

// The arguments decide only whether to sync; the values applied come from the session, which must
// therefore be up to date before the call.
void PlayerControls::syncSystemChromeIfChanged(bool expanded, bool minimized) {
    if (expanded != m_appliedChrome.expanded || minimized != m_appliedChrome.minimized ||
        m_s.cinemaMode != m_appliedChrome.cinema)
        syncSystemChrome();
}

void PlayerControls::setBrowsePanelCollapsed(bool collapsed) {
    // Set even when the value stays the same, so that a stored value still being read cannot
    // override the user's choice.
    m_browsePanelTouched = true;
    if (collapsed == m_browsePanelCollapsed)
        return;
    m_browsePanelCollapsed = collapsed;
    notifyListeners();
    auto persist = [](QPointer<PlayerControls> self, bool value) -> QCoro::Task<> {
        auto painting = pumpUi(QStringLiteral("browse-panel"));
        co_await painting;
        // A newer choice made during the yield drops this save, as the newer call brings its own.
        if (!self || self->m_disposed || self->m_browsePanelCollapsed != value || !self->m_library)
            co_return;
        auto saving = self->m_library->settings().saveBrowsePanelCollapsed(value);
        co_await saving;
    };
    detach(persist(QPointer<PlayerControls>(this), collapsed), kPlaybackControlsTag);
}

QCoro::Task<> PlayerControls::readBrowsePanelState() {
    if (!m_library)
        co_return;
    QPointer<PlayerControls> self(this);
    auto reading = m_library->settings().loadBrowsePanelCollapsed();
    const bool stored = co_await reading;
    if (!self || m_disposed || m_browsePanelTouched || stored == m_browsePanelCollapsed)
        co_return;
    m_browsePanelCollapsed = stored;
    notifyListeners();
}

void PlayerControls::setShowStreamStats(bool show) {
    if (show == m_showStreamStats)
        return;
    m_showStreamStats = show;
    notifyListeners();
    if (!m_options.prefs)
        return;
    auto persist = [](QPointer<PlayerControls> self, PreferenceStore *prefs, bool value) -> QCoro::Task<> {
        auto painting = pumpUi(QStringLiteral("stream-stats"));
        co_await painting;
        if (!self)
            co_return;
        // A failed write is swallowed: the choice then holds for this session but is not stored.
        try {
            auto writing = prefs->setBool(PlaybackProvider::kPrefStreamStats, value);
            co_await writing;
        } catch (const std::exception &) {
        }
    };
    detach(persist(QPointer<PlayerControls>(this), m_options.prefs, show), kPlaybackControlsTag);
}

QString PlayerControls::aspectOverrideFor(VideoAspectMode mode) {
    switch (mode) {
    case VideoAspectMode::ratio16x9:
        return QStringLiteral("16:9");
    case VideoAspectMode::ratio4x3:
        return QStringLiteral("4:3");
    default:
        return QStringLiteral("no");
    }
}

void PlayerControls::applyAspectToNewEngine() {
    // Only a fixed ratio is sent, since a new engine has no earlier override to undo.
    // setVideoAspectMode also sends "no", because there a ratio may be in force.
    if (m_engine && aspectOverrideFor(m_videoAspectMode) != u"no")
        detach(m_engine->setEngineProperty(QLatin1String(mpv_names::kVideoAspectOverride),
                                           aspectOverrideFor(m_videoAspectMode)),
               kPlaybackControlsTag);
}

void PlayerControls::setVideoAspectMode(VideoAspectMode mode) {
    if (mode == m_videoAspectMode)
        return;
    m_videoAspectMode = mode;
    notifyListeners();
    // A fixed ratio stretches the picture: the engine draws it at that ratio.
    if (m_engine)
        detach(m_engine->setEngineProperty(QLatin1String(mpv_names::kVideoAspectOverride), aspectOverrideFor(mode)),
               kPlaybackControlsTag);
    if (!m_options.prefs)
        return;
    // Works only on the store and a copied name, never on this object, so it needs no QPointer.
    auto persist = [](PreferenceStore *prefs, QString name) -> QCoro::Task<> {
        try {
            auto writing = prefs->setString(PlaybackProvider::kPrefVideoAspect, name);
            co_await writing;
        } catch (const std::exception &) {
        }
    };
    detach(persist(m_options.prefs, VideoAspectModeX::name(mode)), kPlaybackControlsTag);
}

void PlayerControls::readDisplayPreferences() {
    PreferenceStore *prefs = m_options.prefs;
    if (!prefs)
        return;
    const VideoAspectMode aspect =
        VideoAspectModeX::fromStorage(prefs->getString(PlaybackProvider::kPrefVideoAspect));
    const VideoDeinterlaceMode deinterlace =
        VideoDeinterlaceModeX::fromStorage(prefs->getString(PlaybackProvider::kPrefDeinterlace));
    const bool stats = prefs->getBool(PlaybackProvider::kPrefStreamStats).value_or(false);
    if (aspect == m_videoAspectMode && deinterlace == m_p.opening().deinterlaceMode() &&
        stats == m_showStreamStats)
        return;
    // Compared before the member is overwritten. The three preferences are adopted together so
    // that listeners get one notice and not three.
    const bool aspectChanged = aspect != m_videoAspectMode;
    m_videoAspectMode = aspect;
    m_p.opening().adoptDeinterlaceMode(deinterlace);
    m_showStreamStats = stats;
    notifyListeners();
    if (m_engine)
        detach(m_engine->setDeinterlace(deinterlace), kPlaybackControlsTag);
    if (m_engine && aspectChanged)
        detach(m_engine->setEngineProperty(QLatin1String(mpv_names::kVideoAspectOverride), aspectOverrideFor(aspect)),
               kPlaybackControlsTag);
}

void PlayerControls::onDesktopShellBlurred() {
    KivoLog::i(kPlaybackControlsTag, QStringLiteral("desktop blur keep-playing mini=%1 playing=%2")
                                         .arg(boolText(m_p.isMinimized()), boolText(m_p.playing())));
}

void PlayerControls::onDesktopShellFocused() {
    KivoLog::i(kPlaybackControlsTag, QStringLiteral("desktop focus mini=%1 playing=%2 blurPaused=false")
                                         .arg(boolText(m_p.isMinimized()), boolText(m_p.playing())));
}

} // namespace kivo
