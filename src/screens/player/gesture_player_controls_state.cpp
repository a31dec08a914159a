/*
 * Drives the controls drawn over the picture: taps, clicks, hovers and keys become playback calls,
 * and playback changes become a snapshot for the view. Signals connected in insert lead to
 * refreshChrome, which rebuilds m_chrome and emits changed when it differs. One hide timer serves
 * both the normal and the locked chrome, and armHideTimer refuses while something holds the
 * controls open. The owner calls insert to start following playback; dispose, also run by the
 * destructor, stops the timers and closes open panels. Work that resumes later must first check
 * that the view still lives.
 */
#include "screens/player/gesture_player_controls_state.h"

#include "screens/player/nearby_programmes_sheet_model.h"
#include "screens/player/now_playing_banner_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "core/bidi_text.h"
#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/caption_style_provider.h"
#include "providers/library_provider.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "screens/player/player_seek_gestures.h"
#include "screens/player/player_settings_panel.h"
#include "screens/player/player_time_labels.h"
#include "screens/player/player_timeline.h"
#include "services/input/gamepad_service.h"
#include "services/platform/screen_brightness.h"
#include "services/iptv/channel_quality.h"
#include "widgets/app_scaffold_messenger.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_pip.h"
#include "widgets/cast_transport_extras.h"
#include "widgets/cast_device_sheet.h"
#include "widgets/player/desktop_player_keyboard.h"
#include "widgets/player/player_overlays.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kGesturePlayerControlsStateTag = QStringLiteral("player");
const QString kIconVolumeOff = QStringLiteral("volume_off");
const QString kIconVolumeUp = QStringLiteral("volume_up");

using std::chrono::milliseconds;

// A missing text and a blank one both come out empty, which joinedParts then drops.
QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// Joins the non-empty parts with a middle dot, so callers need not test for gaps: "HD", "" and
// "Home" give "HD · Home", and all empty parts give an empty string without a dot.
QString joinedParts(std::initializer_list<QString> parts) {
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QStringLiteral(" \u00B7 "));
}

} // namespace

// The timeline and the banner get callbacks instead of values, so they read the present state
// whenever they ask. m_clock is set from m_options and not from the moved parameter, which needs
// m_options to be declared first in the class.
GesturePlayerControlsState::GesturePlayerControlsState(PlaybackProvider &playback,
                                                       GesturePlayerControlsOptions options, QObject *parent)
    : QObject(parent), m_playback(&playback), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &Clock::system()) {
    PlayerTimeline::Hooks hooks;
    hooks.live = [this] { return live(); };
    hooks.atLiveEdge = [this] { return atLiveEdge(); };
    hooks.showVodRemaining = [this] { return m_showVodRemaining; };
    hooks.beginScrub = [this] { beginScrub(); };
    hooks.endScrub = [this] { endScrub(); };
    hooks.toggleVodRemaining = [this] { toggleVodRemaining(); };
    hooks.dvr = [this] { return isLiveDvr(); };
    hooks.toggleLiveScrubMode = [this] { startTask(toggleLiveScrubMode()); };
    hooks.armHideTimer = [this] { armHideTimer(); };
    hooks.texts = [this] { return texts(); };
    hooks.start = [this](QCoro::Task<> task) { startTask(std::move(task)); };
    m_timeline = new PlayerTimeline(playback, std::move(hooks), this);
    NowPlayingBannerInput banner;
    // The banner belongs to live and catch-up items and gives way to the browse panel. The panel
    // state is read from m_chrome, so it is as fresh as the last refreshChrome.
    banner.shown = [this] {
        const auto item = shownItem();
        return item && (item->kind == MediaKind::live || item->kind == MediaKind::catchup) && m_playback &&
               !m_chrome.browsePanelShown;
    };
    banner.currentProgram = [this] { return m_playback->dvr().currentProgram(); };
    banner.wallClockUs = [this] { return m_playback->dvr().playbackWallClockUs(); };
    banner.atLiveEdge = [this] { return atLiveEdge(); };
    banner.dragging = [this] { return m_scrubbing; };
    banner.canStartOver = [this] { return m_playback->dvr().canStartOver(); };
    banner.onStartOver = [this] { startTask(startOver()); };
    banner.clock = [this](const DateTime &t) { return PlayerTimeLabels(*m_clock, texts()).fmtClock(t); };
    banner.texts = [this] { return texts(); };
    m_banner = new NowPlayingBannerState(*m_clock, std::move(banner), this);
    // This covers each change that is signalled. When refreshChrome finds nothing new it refreshes
    // the banner itself.
    connect(this, &GesturePlayerControlsState::changed, m_banner, &NowPlayingBannerState::refresh);
}

QObject *GesturePlayerControlsState::bannerObject() const { return m_banner; }

GesturePlayerControlsState::~GesturePlayerControlsState() { dispose(); }

// Without a texts option the English table is used, so callers always get a usable table.
AppLocalizations GesturePlayerControlsState::texts() const {
    return m_options.texts ? m_options.texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Runs the change at once, so lambdas may capture locals by reference. After disposal the change
// is still applied but no signal is sent; the closed handlers rely on this to drop their pointers
// during dispose.
void GesturePlayerControlsState::setState(const std::function<void()> &change) {
    change();
    if (!m_disposed)
        emit changed();
}

// Puts a step off until after the next frame, for changes that should not happen in the middle of
// the current update. The step is skipped if the object is gone or disposed by then, so callers
// need not test that themselves.
void GesturePlayerControlsState::postFrame(std::function<void()> step) {
    QPointer<GesturePlayerControlsState> self(this);
    auto guarded = [self, step = std::move(step)] {
        if (self && !self->m_disposed)
            step();
    };
    FrameScheduler *frames = m_options.frames ? m_options.frames : FrameScheduler::instance();
    // A frame is requested along with the callback, because a still screen might otherwise not
    // draw one soon. Without a scheduler, a zero timer runs the step from the event loop.
    if (frames) {
        frames->addPostFrameCallback(std::move(guarded));
        frames->scheduleFrame();
    } else {
        QTimer::singleShot(0, this, std::move(guarded));
    }
}

// Nobody waits for the task: the caller goes on at once and must not count on its outcome.
void GesturePlayerControlsState::startTask(QCoro::Task<> task) {
    detach(std::move(task), kGesturePlayerControlsStateTag);
}

// The session's item wins over the one passed in the options, which serves until a session has
// one. An empty id in the options means there is no item.
std::optional<MediaItem> GesturePlayerControlsState::currentItem() const {
    if (m_playback && m_playback->session().current)
        return m_playback->session().current;
    if (m_options.item.id.isEmpty())
        return std::nullopt;
    return m_options.item;
}

// A live channel takes precedence here, so this can differ from currentItem. Titles and the live
// tests use this one, while skip segments follow currentItem.
std::optional<MediaItem> GesturePlayerControlsState::shownItem() const {
    if (m_playback) {
        if (auto channel = m_playback->live().liveChannel())
            return channel;
    }
    return currentItem();
}

QObject *GesturePlayerControlsState::timelineObject() const {
    return m_timeline;
}

PlayerSettingsPanel *GesturePlayerControlsState::settingsPanel() const { return m_settingsPanel; }

bool GesturePlayerControlsState::settingsOpen() const { return m_settingsPanel != nullptr; }

QObject *GesturePlayerControlsState::settingsPanelObject() const {
    return m_settingsPanel;
}

// closeSheet may arm the hide timer again, so the cancel has to come after it. The panel gets its
// options by copy and reaches back through callbacks.
void GesturePlayerControlsState::openSettings() {
    if (m_disposed || m_locked || m_settingsPanel || m_nearbySheet || !m_playback)
        return;
    closeSheet();
    m_hideTimer.cancel();
    PlayerSettingsPanelOptions o;
    o.item = m_options.item;
    o.desktop = m_options.desktop;
    o.texts = m_options.texts;
    o.onLockControls = [this] { setLocked(true); };
    o.onExternalPlayer = m_options.onExternalPlayer;
    // The shortcuts entry is offered on desktop only, where onKeyEvent handles keys.
    if (m_options.desktop)
        o.onShowShortcuts = [this] { showShortcutsSheet(); };
    if (m_options.captionStyle) {
        o.captionStyle = m_options.captionStyle;
        o.onCaptionStyle = m_options.onCaptionStyle;
    }
    auto *panel = new PlayerSettingsPanel(*m_playback, std::move(o), this);
    // The panel is the sender, so it is deleted later and not during its own signal. Only the
    // panel currently set may clear m_settingsPanel, and that must happen before armHideTimer,
    // which refuses while a panel is open.
    connect(panel, &PlayerSettingsPanel::closed, this, [this, panel] {
        panel->deleteLater();
        if (m_settingsPanel != panel)
            return;
        setState([this] { m_settingsPanel = nullptr; });
        armHideTimer();
    });
    setState([this, panel] {
        m_settingsPanel = panel;
        m_chromeVisible = true;
    });
}

void GesturePlayerControlsState::tryLowerQuality() {
    if (m_disposed || !m_playback)
        return;
    startTask(m_playback->live().tryLowerMediaServerQuality());
}

void GesturePlayerControlsState::dismissLowerQuality() {
    if (m_disposed || !m_playback)
        return;
    m_playback->live().dismissLowerQualitySuggestion();
}

QObject *GesturePlayerControlsState::castSheetObject() const {
    return m_castSheet;
}

bool GesturePlayerControlsState::castSheetOpen() const {
    return !m_castSheet.isNull();
}

// Only asks the owner to start casting. The sheet comes back through presentCastSheet.
void GesturePlayerControlsState::openCast() {
    if (m_disposed || m_locked || m_castSheet || m_settingsPanel || !m_options.onCast)
        return;
    m_options.onCast();
}

// Returns false when the sheet was not taken. Unlike the settings panel, this sheet is not deleted
// here on closing: the handler merely forgets it, and its lifetime stays with whoever made it.
bool GesturePlayerControlsState::presentCastSheet(CastDeviceSheet *sheet) {
    if (m_disposed || !sheet)
        return false;
    m_hideTimer.cancel();
    QPointer<CastDeviceSheet> shown(sheet);
    connect(sheet, &CastDeviceSheet::closed, this, [this, shown] {
        if (m_castSheet != shown)
            return;
        setState([this] { m_castSheet = nullptr; });
        armHideTimer();
    });
    setState([this, sheet] {
        m_castSheet = sheet;
        m_chromeVisible = true;
    });
    return true;
}

// Live means a live item that is not played as a fixed length, or any playback for which the live
// DVR hook says yes. A hook that is not set counts as no.
bool GesturePlayerControlsState::live() const {
    const auto item = shownItem();
    const bool fixedLength = m_options.dvr.playsFixedLength && m_options.dvr.playsFixedLength();
    return (item && item->kind == MediaKind::live && !fixedLength) || isLiveDvr();
}

// Live playback without DVR has nothing to seek in, so it counts as being at the edge. With DVR
// the hook decides, and a missing hook means not at the edge.
bool GesturePlayerControlsState::atLiveEdge() const {
    if (!live())
        return false;
    if (isLiveDvr())
        return m_options.dvr.isAtLiveEdge && m_options.dvr.isAtLiveEdge();
    return true;
}

// The pointer vanishes only over a picture that is running without failure or loading, and with no
// controls to aim at. While locked, a visible lock button keeps it.
bool GesturePlayerControlsState::cursorHidden() const {
    return m_options.desktop && !m_chromeVisible && !(m_locked && m_lockChromeVisible) && !m_chrome.failed &&
           m_chrome.playing && !m_chrome.loading;
}

// Builds a whole new snapshot and compares it with the last one, so it may be called on any
// change, however small. A field left out of the Chrome comparison would not reach the view by
// itself.
void GesturePlayerControlsState::refreshChrome() {
    if (m_disposed || !m_playback)
        return;
    PlaybackProvider &p = *m_playback;
    const AppLocalizations t = texts();
    Chrome next;
    const auto shown = shownItem();
    if (shown) {
        next.shownId = shown->id;
        // Titles, source labels and variants need library lookups, so they are kept for as long as
        // the item id stays the same. The handlers connected in insert reset them when the library
        // or the settings change.
        if (!m_itemTexts || m_itemTexts->id != shown->id) {
            LibraryProvider &library = p.library();
            ItemTexts it;
            it.id = shown->id;
            const bool liveLike = shown->kind == MediaKind::live || shown->kind == MediaKind::catchup;
            it.liveLike = liveLike;
            it.title = liveLike ? library.guide().liveOrCatchupDisplayTitle(*shown) : shown->title;
            it.itemSourceLabel = library.sources().streamUrls().sourceLabelFor(*shown).trimmed();
            if (liveLike) {
                // A quality choice: the channel has more than one variant.
                const MediaItem channel = library.live().resolveLiveChannel(*shown);
                // With a single variant both labels stay empty and the subtitle line shows no
                // channel quality. itemSourceLabel is filled regardless, for the media server case
                // further down.
                if (library.live().qualityVariantsFor(channel).size() > 1) {
                    it.sourceLabel = library.sources().streamUrls().sourceLabelFor(channel).trimmed();
                    it.qualityLabel = ChannelQuality::labelFor(channel).value_or(QString()).trimmed();
                }
            }
            // The subtitle leads, or the group if the subtitle is missing or blank, and the year
            // follows. No subtitle, group "Drama" and year 2019 give "Drama · 2019".
            const QString lead = trimmedOrEmpty(shown->subtitle);
            it.detail = joinedParts({lead.isEmpty() ? trimmedOrEmpty(shown->group) : lead,
                                     shown->year ? QString::number(*shown->year) : QString()});
            m_itemTexts = std::move(it);
        }
        next.title = m_itemTexts->title;
        QString sleep;
        if (const auto left = p.controls().sleepRemaining()) {
            // Rounds milliseconds up to whole minutes: 61,000 gives 120,999 / 60,000 = 2, and
            // 60,000 gives 1. The clamp turns a remaining 0 into 1, so the label does not read
            // zero while the timer still exists.
            const auto minutes = (left->count() + 59'999) / 60'000;
            sleep = t.sleepTimer() + QStringLiteral(" \u00B7 ") +
                    t.minutesLeft(int(std::clamp<std::int64_t>(minutes, 1, 999)));
        }
        // Read on every change: a reopen at another media-server quality keeps the item.
        const bool server = p.live().canPickMediaServerQuality();
        const QString quality = server ? mediaServerStreamQualityLabel(p.live().mediaServerStreamQuality(), t)
                                       : m_itemTexts->qualityLabel;
        const QString &source = server ? m_itemTexts->itemSourceLabel : m_itemTexts->sourceLabel;
        // Quality and sleep time form the first part and the source the second. Empty ones drop
        // out without leaving a stray dot.
        next.subtitleLine = joinedParts({joinedParts({quality, sleep}), source});
        next.detailLine = m_itemTexts->detail;
        // For live and catch-up items the running programme replaces the detail text made from the
        // item. Its end is also timed, since the programme can change without any signal from the
        // provider.
        if (m_itemTexts->liveLike) {
            const PlaybackLiveDvr &dvr = p.dvr();
            const std::optional<EpgProgram> programme = dvr.currentProgram();
            if (programme) {
                next.detailLine = programme->title.trimmed();
                next.detailIsProgramme = true;
                next.nearbyAvailable = p.live().liveChannel().has_value();
            }
            armProgrammeEnd(programme ? std::optional<std::int64_t>(programme->end.msSinceEpoch()) : std::nullopt);
            // The title is isolated for text direction, so a right-to-left title does not reorder
            // the dots and the time around it.
            if (const std::optional<EpgProgram> after = dvr.nextProgram())
                next.nextLine = QStringLiteral("Next \u00B7 ") + bidiIsolated(after->title.trimmed()) +
                                QStringLiteral(" \u00B7 ") + PlayerTimeLabels(*m_clock, t).fmtClock(after->start);
        }
    }
    if (const auto lower = SlowLoadQualityPrompt::offeredQuality(p.live().mediaServerStreamQuality(),
                                                                 p.live().suggestLowerQuality()))
        next.slowLoadText = SlowLoadQualityPrompt::text(t, *lower);
    // The error from the options counts only while the session has no item. Once something is
    // open, the provider's own error decides.
    next.failed = p.errorText().has_value() || (m_options.error.has_value() && !p.session().current);
    // A failed session plays nothing, whatever the engine last said.
    next.playing = p.playing() && !next.failed;
    next.loading = p.isLoading();
    next.canPrevious = p.session().previousEpisode.has_value();
    next.canNext = p.session().nextEpisode.has_value();
    next.cinema = p.session().cinemaMode;
    next.browsePanelShown = !next.cinema && !p.controls().browsePanelCollapsed();
    next.casting = p.isCasting();
    // The bottom bar's volume control follows keys, wheel and strips.
    next.volume = p.controls().volume();
    next.canEnterPip = p.pip().canEnterPip();
    // Provider signals come often, and most need no redraw when the snapshot is equal. The banner
    // is refreshed even so, because its inputs, such as the playback wall clock, are not all part
    // of m_chrome.
    if (next == m_chrome) {
        m_banner->refresh();
        return;
    }
    // Stored before the signal, so that listeners read the new values.
    m_chrome = std::move(next);
    emit changed();
}

// Called on each refresh of a live item, so an unchanged end keeps the running timer. No end
// cancels it.
void GesturePlayerControlsState::armProgrammeEnd(std::optional<std::int64_t> endMs) {
    if (endMs == m_programmeEndMs)
        return;
    m_programmeEndMs = endMs;
    m_programmeEndTimer.cancel();
    if (!endMs)
        return;
    // The extra 500 ms puts the refresh behind the boundary, where the next programme is current.
    // An end 6,000 ms away waits 6,500, and one already past waits 500.
    const std::int64_t wait = std::max<std::int64_t>(*endMs - m_clock->nowMs(), 0) + 500;
    m_programmeEndTimer = m_clock->callAfter(wait, this, [this] {
        // Forgotten before the refresh; otherwise a guide still giving the same end would match
        // and set no new timer. As it is, the refresh tries again 500 ms later.
        m_programmeEndMs.reset();
        refreshChrome();
    });
}

// True while a session is failing, opening, resolving or waiting for its first playback. The
// controls then stay up, and Escape leaves the player instead of ending cinema mode. Without a
// provider it is false.
bool GesturePlayerControlsState::sessionUnsettled() const {
    if (!m_playback)
        return false;
    const PlaybackSession &s = m_playback->session();
    return s.errorText.has_value() || s.opening || s.awaitingInitialPlayback || s.resolving;
}

bool GesturePlayerControlsState::isLiveDvr() const {
    return m_options.dvr.canLiveDvr && m_options.dvr.canLiveDvr();
}

// ---- Lifecycle.

void GesturePlayerControlsState::insert() {
    // Takes effect once; later calls return here.
    if (m_inserted || m_disposed || !m_playback)
        return;
    m_inserted = true;
    // Both rates start from what the provider plays now. m_restoreRate is what dispose goes back
    // to if a hold boost is still on.
    m_selectedRate = m_restoreRate = m_playback->controls().playbackRate();
    armHideTimer();
    if (m_options.desktop && m_options.gamepad) {
        m_gamepad = m_options.gamepad;
        // The service may keep the handler beyond this object's life, so it holds a guarded
        // pointer and answers false once the object is gone. The returned handle is kept so that
        // dispose can remove it.
        m_gamepadHandler = m_gamepad->addHandler([self = QPointer<GesturePlayerControlsState>(this)](GamepadAction a) {
            return self && self->handleGamepad(a);
        });
        m_gamepad->start();
    }
    // The connections are stored because dispose breaks them one by one, possibly well before the
    // object is destroyed.
    m_sessionConnection =
        connect(m_playback, &PlaybackProvider::changed, this, &GesturePlayerControlsState::onSessionChanged);
    // Quality variants and titles come from the library's lists.
    const auto libraryChanged = [this] {
        // Without the reset, refreshChrome would go on using the texts kept for the same item id.
        m_itemTexts.reset();
        refreshChrome();
    };
    m_libraryConnection = connect(&m_playback->library(), &LibraryProvider::changed, this, libraryChanged);
    // The quality label and the scrub mode come from the profile's settings.
    m_qualityConnection =
        connect(&m_playback->library().playbackSettings(),
                &ProfilePlaybackSettings::mediaServerStreamQualityChanged, this, libraryChanged);
    m_scrubConnection = connect(&m_playback->library().liveSettings(),
                                &ProfileLiveSettings::liveScrubModeChanged, this, libraryChanged);
    refreshChrome();
    onPosition(m_playback->position());
    // Noted before the load is queued, so the next provider signal for the same item does not
    // reset the segments and load them a second time.
    if (const auto item = currentItem())
        m_segmentsItemId = item->id;
    postFrame([this] { loadSegments(); });
}

// Takes over a new item or error from the owner while the controls stay in place.
void GesturePlayerControlsState::reconfigure(const MediaItem &item, std::optional<QString> error) {
    if (m_disposed)
        return;
    // Both comparisons need the old options, so they come before the assignments.
    const bool itemChanged = item.id != m_options.item.id;
    const bool errorArrived = !m_options.error && error;
    m_options.item = item;
    m_options.error = std::move(error);
    refreshChrome();
    if (itemChanged) {
        resetSegments();
        // Resetting the segments changes what the view reads even if refreshChrome found the
        // snapshot equal, hence the separate signal.
        emit changed();
        postFrame([this] { loadSegments(); });
    }
    // Only the step from no error to an error brings the controls up; repeating it does not. The
    // test is made again after the frame, as something else may have shown them by then.
    if (errorArrived) {
        m_hideTimer.cancel();
        if (!m_chromeVisible) {
            postFrame([this] {
                if (!m_chromeVisible)
                    setState([this] { m_chromeVisible = true; });
            });
        }
    }
}

// May run from the owner and again from the destructor; the second run returns at once.
void GesturePlayerControlsState::dispose() {
    if (m_disposed)
        return;
    // Set first, because closing the panels below calls back into this object. Their handlers then
    // clear the pointers without emitting changed or arming a timer.
    m_disposed = true;
    m_hideTimer.cancel();
    m_programmeEndTimer.cancel();
    m_seekBurstTimer.cancel();
    m_pendingChromeTimer.cancel();
    m_osdTimer.cancel();
    m_flashTimer.cancel();
    m_spaceHoldTimer.cancel();
    m_holdBoostArmTimer.cancel();
    if (m_gamepad)
        m_gamepad->removeHandler(m_gamepadHandler);
    m_gamepad = nullptr;
    // A boost still held would leave the player at the raised speed after the controls are gone,
    // so the earlier rate is put back.
    if (m_holdBoosting && m_playback)
        detach(m_playback->controls().setPlaybackRate(m_restoreRate), kGesturePlayerControlsStateTag);
    m_holdBoosting = m_holdBySpace = m_holdByPointer = m_boostRatePending = false;
    // Done only if these controls touched the brightness, so that others closing do not disturb
    // it.
    if (m_brightnessTouched)
        detach(ScreenBrightness::set(std::nullopt), kGesturePlayerControlsStateTag);
    if (m_settingsPanel)
        m_settingsPanel->close();
    if (m_castSheet)
        m_castSheet->viewGone();
    if (m_nearbySheet)
        m_nearbySheet->close();
    disconnect(m_sessionConnection);
    m_banner->dispose();
    disconnect(m_libraryConnection);
    disconnect(m_qualityConnection);
    disconnect(m_scrubConnection);
    // A burst target that was not sent is dropped.
    m_seekBurstTarget.reset();
    m_seekBurstDvrDelta.reset();
    m_seekCommitPending = false;
    // Locking narrowed the allowed orientations. This gives back the same three that setLocked
    // allows on unlocking.
    if (m_locked && m_options.setPreferredOrientations)
        m_options.setPreferredOrientations(
            {PlayerOrientation::landscapeLeft, PlayerOrientation::landscapeRight, PlayerOrientation::portraitUp});
}

void GesturePlayerControlsState::onSessionChanged() {
    if (m_disposed || !m_playback)
        return;
    ensureChromeWhileAbandoning();
    const auto item = currentItem();
    const std::optional<QString> id = item ? std::optional<QString>(item->id) : std::nullopt;
    // The old segments must go before onPosition runs below. Otherwise the new item's position
    // would be matched against them and could trigger an automatic skip.
    if (id != m_segmentsItemId) {
        m_segmentsItemId = id;
        resetSegments();
        postFrame([this] { loadSegments(); });
    }
    onPosition(m_playback->position());
    refreshChrome();
    onReportedRate(m_playback->controls().playbackRate());
}

// ---- Chrome visibility.

void GesturePlayerControlsState::armHideTimer() {
    // Cancelling comes first, so each call restarts the countdown, and a call made while something
    // holds the controls open stops it altogether. Code that lifts such a hold must clear its flag
    // or pointer before calling.
    m_hideTimer.cancel();
    if (m_disposed || !m_chromeVisible || m_locked || m_scrubbing || m_settingsPanel || m_castSheet ||
        m_nearbySheet || m_keyFocusInChrome || m_holdBoosting || !m_sheet.isEmpty())
        return;
    // The state is tested again on expiry. Paused, loading or unsettled playback keeps the
    // controls up, and the timer does not repeat: a later call, such as the one in togglePlay,
    // starts it anew.
    m_hideTimer = m_clock->callAfter(kHideMs, this, [this] {
        if (m_disposed || m_scrubbing || m_keyFocusInChrome || !m_playback)
            return;
        if (m_playback->playing() && !m_playback->isLoading() && !sessionUnsettled())
            setState([this] { m_chromeVisible = false; });
    });
}

// Keyboard focus within the controls holds them open, as hiding them would take the focused item
// away.
void GesturePlayerControlsState::setKeyFocusInChrome(bool focused) {
    if (m_disposed || focused == m_keyFocusInChrome)
        return;
    m_keyFocusInChrome = focused;
    if (focused)
        m_hideTimer.cancel();
    else
        armHideTimer();
}

// Uses the same timer as armHideTimer, so starting one ends the other. The lock button hides after
// its time whether or not anything is playing.
void GesturePlayerControlsState::armLockHideTimer() {
    m_hideTimer.cancel();
    if (m_disposed || !m_locked || !m_lockChromeVisible)
        return;
    m_hideTimer = m_clock->callAfter(kHideMs, this, [this] {
        if (!m_disposed && m_locked)
            setState([this] { m_lockChromeVisible = false; });
    });
}

// While locked only the lock button is shown, and the normal controls stay hidden. Otherwise this
// shows them if needed and restarts the countdown in either case.
void GesturePlayerControlsState::wakeChrome() {
    if (m_locked) {
        if (!m_lockChromeVisible)
            setState([this] { m_lockChromeVisible = true; });
        armLockHideTimer();
        return;
    }
    if (!m_chromeVisible)
        setState([this] { m_chromeVisible = true; });
    armHideTimer();
}

void GesturePlayerControlsState::toggleChrome() {
    if (m_locked)
        return;
    setState([this] { m_chromeVisible = !m_chromeVisible; });
    if (m_chromeVisible)
        armHideTimer();
}

// Brings the controls back when playback stops being settled, so that the user can leave. The
// conditions are tested again after the frame, since the session may have recovered meanwhile.
void GesturePlayerControlsState::ensureChromeWhileAbandoning() {
    if (!sessionUnsettled() || m_chromeVisible || m_locked)
        return;
    postFrame([this] {
        if (!m_chromeVisible && !m_locked && sessionUnsettled())
            setState([this] { m_chromeVisible = true; });
    });
}

void GesturePlayerControlsState::mouseMoved(double x, double y) {
    // The scene repeats the last hover after frames that move items under a
    // still pointer: only a new position is a move.
    const QPointF at(x, y);
    // The first move has no earlier position to equal, so it counts.
    if (m_lastHoverPosition == at)
        return;
    m_lastHoverPosition = at;
    mouseHover();
}

// Hidden controls are woken at once by a move. Visible ones restart their countdown at most once
// per kHoverRearmUs, so a stream of moves does not set a new timer for each event.
void GesturePlayerControlsState::mouseHover() {
    if (!m_options.desktop || m_disposed)
        return;
    const std::int64_t now = nowUs();
    if (!m_chromeVisible || (m_locked && !m_lockChromeVisible)) {
        m_lastHoverAt = now;
        wakeChrome();
        return;
    }
    if (m_lastHoverAt && now - *m_lastHoverAt < kHoverRearmUs)
        return;
    m_lastHoverAt = now;
    if (m_locked)
        armLockHideTimer();
    else
        armHideTimer();
}

// The two visibility flags swap: locking shows the lock button and hides the controls, unlocking
// does the reverse.
void GesturePlayerControlsState::setLocked(bool locked) {
    if (m_disposed)
        return;
    setState([&] {
        m_locked = locked;
        m_lockChromeVisible = locked;
        m_chromeVisible = !locked;
    });
    // Locking holds the screen as it is now: upright only if it is portrait, otherwise both
    // landscape directions. Unlocking allows all three again.
    if (m_options.setPreferredOrientations) {
        if (!locked)
            m_options.setPreferredOrientations(
                {PlayerOrientation::landscapeLeft, PlayerOrientation::landscapeRight, PlayerOrientation::portraitUp});
        else if (m_options.screenIsPortrait && m_options.screenIsPortrait())
            m_options.setPreferredOrientations({PlayerOrientation::portraitUp});
        else
            m_options.setPreferredOrientations({PlayerOrientation::landscapeLeft, PlayerOrientation::landscapeRight});
    }
    if (locked)
        armLockHideTimer();
    else
        armHideTimer();
}

// A new message replaces the one on show and restarts the timer, so it gets its full time and is
// not cut short by the earlier one.
void GesturePlayerControlsState::showOsd(const QString &text, const QString &icon) {
    if (m_disposed)
        return;
    setState([&] {
        m_osdText = text;
        m_osdIcon = icon;
    });
    m_osdTimer.cancel();
    m_osdTimer = m_clock->callAfter(kOsdMs, this, [this] {
        if (!m_disposed)
            setState([this] {
                m_osdText.reset();
                m_osdIcon.reset();
            });
    });
}

// The icon is chosen by comparing the text itself, so a caller must pass exactly texts().muted()
// to get the muted icon.
void GesturePlayerControlsState::showVolumeHint(const QString &text) {
    showOsd(text, text == texts().muted() ? kIconVolumeOff : kIconVolumeUp);
}

// In cinema mode the first call ends that mode and a further one leaves. With an unsettled session
// it leaves straight away.
void GesturePlayerControlsState::exitCinemaOrLeave() {
    if (!m_playback)
        return;
    if (sessionUnsettled() || !m_playback->session().cinemaMode) {
        if (m_options.onLeave)
            m_options.onLeave();
    } else if (m_options.onToggleCinema) {
        m_options.onToggleCinema();
    }
}

// Splits the width into thirds: at 900 wide, x of 299 gives -1, 300 to 600 gives 0 and 601 gives
// 1. A missing position counts as the middle, and a width that is not positive, or not a number,
// gives 0.
int GesturePlayerControlsState::sideFor(std::optional<QPointF> position) const {
    const double width = m_width;
    if (!(width > 0))
        return 0;
    const double x = position ? position->x() : width / 2;
    if (x < width / 3)
        return -1;
    if (x > 2 * width / 3)
        return 1;
    return 0;
}

// ---- Taps and clicks.

void GesturePlayerControlsState::handleTap() {
    if (m_disposed)
        return;
    // Drops a single tap, and comes before the lock test so that the flag is used up in either
    // state.
    if (m_swallowNextTap) {
        m_swallowNextTap = false;
        return;
    }
    if (m_locked) {
        setState([this] { m_lockChromeVisible = !m_lockChromeVisible; });
        if (m_lockChromeVisible)
            armLockHideTimer();
        return;
    }
    // The side is taken from where the pointer went down. playerSeekTapAction then weighs it
    // against the previous tap and any running burst.
    const int side = sideFor(m_pointerDownAt);
    const std::int64_t now = nowUs();
    const PlayerSeekTapAction action =
        playerSeekTapAction(m_seekBurstDirection, now, m_lastTapAt, m_lastTapSide, side);
    if (action == PlayerSeekTapAction::scheduleChrome) {
        m_lastTapSide = side;
        m_lastTapAt = now;
        m_pendingChromeTimer.cancel();
        // The toggle waits, since this tap may be the first of two. If no second one comes in
        // time, the tap is forgotten and the controls toggle.
        m_pendingChromeTimer = m_clock->callAfter(kPendingChromeMs, this, [this] {
            if (m_disposed)
                return;
            m_lastTapSide.reset();
            m_lastTapAt.reset();
            toggleChrome();
        });
        return;
    }
    // Both remaining actions replace the waiting toggle, which would otherwise fire on top of
    // them.
    m_pendingChromeTimer.cancel();
    if (action == PlayerSeekTapAction::toggleChromeNow) {
        m_lastTapSide.reset();
        m_lastTapAt.reset();
        if (m_seekBurstDirection || m_seekLabel)
            clearSeekBurst(true);
        toggleChrome();
        return;
    }
    // A seeking tap is remembered too, so the next tap can be weighed against it and carry the
    // burst on.
    m_lastTapSide = side;
    m_lastTapAt = now;
    nudgeSeek(side);
}

// Unlike handleTap, this acts on the first click without waiting. If a second click makes it a
// double click, the first one's effect is taken back.
void GesturePlayerControlsState::handleDesktopTap() {
    if (m_disposed || !m_playback)
        return;
    if (m_swallowNextTap) {
        m_swallowNextTap = false;
        return;
    }
    if (m_locked) {
        setState([this] { m_lockChromeVisible = !m_lockChromeVisible; });
        armLockHideTimer();
        return;
    }
    const std::int64_t now = nowUs();
    const auto previous = m_lastDesktopClickAt;
    m_lastDesktopClickAt = now;
    // The undo is forced because it follows the first toggle too closely to pass the filter in
    // togglePlay. The flash is ended early, as it announces a state that no longer holds.
    if (isDesktopPictureDoubleClick(previous, now)) {
        // Undo the first click's toggle, then switch cinema mode.
        togglePlay(true);
        m_flashTimer.cancel();
        if (m_flashPlaying)
            setState([this] { m_flashPlaying.reset(); });
        if (m_options.onToggleCinema)
            m_options.onToggleCinema();
        return;
    }
    wakeChrome();
    // Read before the toggle: the flash shows the state the click leads to, which is the opposite
    // of the present one.
    flashPlayPause(!m_playback->playing());
    togglePlay();
}

void GesturePlayerControlsState::flashPlayPause(bool playing) {
    if (m_disposed)
        return;
    m_flashTimer.cancel();
    setState([&] {
        // The serial rises with each flash, so two in a row with the same value can still be told
        // apart.
        ++m_flashSerial;
        m_flashPlaying = playing;
    });
    m_flashTimer = m_clock->callAfter(kFlashMs, this, [this] {
        if (!m_disposed)
            setState([this] { m_flashPlaying.reset(); });
    });
}

// Toggles that come too close together are dropped unless force is set. The time is noted for
// forced ones as well, so they count for the next test.
void GesturePlayerControlsState::togglePlay(bool force) {
    if (m_locked || m_disposed || !m_playback)
        return;
    const std::int64_t now = nowUs();
    if (!force && !shouldAcceptPlayPauseToggle(m_lastToggleAt, now))
        return;
    m_lastToggleAt = now;
    startTask(m_playback->controls().togglePlayPause());
    armHideTimer();
}

// ---- Seek bursts.

void GesturePlayerControlsState::nudgeSeek(int direction, bool keepChrome, int stepSeconds) {
    if (m_locked || direction == 0 || m_disposed || !m_playback)
        return;
    const milliseconds delta(std::int64_t(direction) * stepSeconds * 1000);
    if (m_seekBurstDirection == direction) {
        m_seekBurstSeconds += direction * stepSeconds;
    } else {
        m_seekBurstDirection = direction;
        m_seekBurstSeconds = direction * stepSeconds;
        m_seekBurstTarget.reset();
        m_seekBurstWallClockMs.reset();
        m_seekBurstDvrDelta.reset();
    }
    if (isLiveDvr()) {
        // The first nudge is sent as an offset. Later ones add to the noted wall clock and are
        // sent as an absolute time, so they do not depend on whether the earlier seek has landed.
        // From 100,000 ms, two steps of 10 s send +10,000 and then 120,000.
        if (!m_seekBurstWallClockMs) {
            const std::int64_t wallClock =
                m_options.dvr.playbackWallClockMs ? m_options.dvr.playbackWallClockMs() : m_clock->nowMs();
            m_seekBurstWallClockMs = wallClock + delta.count();
            m_seekBurstDvrDelta = delta;
        } else {
            *m_seekBurstWallClockMs += delta.count();
            m_seekBurstDvrDelta.reset();
        }
    } else {
        // Later nudges build on the last target, because the reported position may lag behind the
        // seek. At 95 s of 100 s, +10 stops at 100 s; at 4 s, -10 stops at 0.
        const milliseconds base = m_seekBurstTarget.value_or(m_playback->position());
        milliseconds limit = m_playback->duration();
        // With no known duration the limit becomes the target itself, so a forward nudge is not
        // cut short. The max in the clamp keeps its upper bound from falling below 0 on a backward
        // nudge.
        if (limit < milliseconds(1))
            limit = base + delta;
        m_seekBurstTarget = std::clamp(base + delta, milliseconds(0), std::max(limit, milliseconds(0)));
    }
    setState([&] {
        const QString sign = m_seekBurstSeconds < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
        m_seekLabel = sign + QString::number(std::abs(m_seekBurstSeconds)) + QLatin1Char('s');
        if (!keepChrome)
            m_chromeVisible = false;
    });
    if (keepChrome)
        armHideTimer();
    // Each nudge is sent at once. The timer that follows mainly ends the burst: after a pause its
    // sum, label and target are forgotten, and the next nudge starts from the real position.
    m_seekCommitPending = true;
    flushSeekCommit();
    m_seekBurstTimer.cancel();
    m_seekBurstTimer = m_clock->callAfter(kSeekBurstMs, this, [this] {
        if (m_disposed)
            return;
        flushSeekCommit();
        setState([this] {
            m_seekLabel.reset();
            m_seekBurstDirection.reset();
            m_seekBurstSeconds = 0;
            m_seekBurstTarget.reset();
            m_seekBurstWallClockMs.reset();
            m_seekBurstDvrDelta.reset();
        });
    });
}

// Sends the pending nudge once: the flag falls before the seek starts, so a further call from the
// timer or clearSeekBurst sends nothing.
void GesturePlayerControlsState::flushSeekCommit() {
    if (!m_seekCommitPending || m_disposed || !m_playback)
        return;
    m_seekCommitPending = false;
    if (isLiveDvr()) {
        // The offset exists only for the first nudge of a burst, so its presence decides between
        // the relative and the absolute seek.
        if (m_seekBurstDvrDelta) {
            const milliseconds delta = *m_seekBurstDvrDelta;
            m_seekBurstDvrDelta.reset();
            if (m_options.dvr.seekLiveDvrBy)
                startTask(m_options.dvr.seekLiveDvrBy(delta));
        } else if (m_seekBurstWallClockMs && m_options.dvr.seekLiveDvrToMs) {
            startTask(m_options.dvr.seekLiveDvrToMs(*m_seekBurstWallClockMs));
        }
        return;
    }
    if (m_seekBurstTarget)
        startTask(m_playback->progress().seekTo(*m_seekBurstTarget));
}

// With commitPending set, an unsent nudge goes out before the target is cleared; the order matters
// because flushSeekCommit reads that target. Without it the nudge is dropped. The signal is sent
// only if a label was showing.
void GesturePlayerControlsState::clearSeekBurst(bool commitPending) {
    if (commitPending)
        flushSeekCommit();
    else
        m_seekCommitPending = false;
    m_seekBurstTimer.cancel();
    m_seekBurstDirection.reset();
    m_seekBurstTarget.reset();
    m_seekBurstWallClockMs.reset();
    m_seekBurstDvrDelta.reset();
    m_seekBurstSeconds = 0;
    if (m_seekLabel && !m_disposed)
        setState([this] { m_seekLabel.reset(); });
    else
        m_seekLabel.reset();
}

// Turns a time span into a direction and whole seconds: -10,000 ms gives -1 and 10. Parts of a
// second are cut off, and anything below one second, including zero, uses kSeekStepSeconds; zero
// goes forward.
void GesturePlayerControlsState::seekBy(milliseconds delta) {
    const int direction = delta.count() < 0 ? -1 : 1;
    int step = int(std::abs(delta.count()) / 1000);
    if (step == 0)
        step = kSeekStepSeconds;
    nudgeSeek(direction, true, step);
}

// Jumps to a share of the duration: 0.3 of 7,200,000 ms is 2,160,000. It does nothing in live DVR
// or without a known duration. A running burst is cleared first, so its target cannot carry over
// into the next nudge.
QCoro::Task<> GesturePlayerControlsState::seekToFraction(double fraction) {
    if (m_locked || m_disposed || !m_playback || isLiveDvr())
        co_return;
    const milliseconds duration = m_playback->duration();
    if (duration < milliseconds(1))
        co_return;
    clearSeekBurst();
    const double f = std::clamp(fraction, 0.0, 1.0);
    co_await m_playback->progress().seekTo(milliseconds(std::llround(double(duration.count()) * f)));
}

// The flag keeps other calls from arming the hide timer during the drag. The banner reads it as
// its dragging input, hence the refresh even when no signal is sent.
void GesturePlayerControlsState::beginScrub() {
    m_hideTimer.cancel();
    m_scrubbing = true;
    if (!m_chromeVisible && !m_disposed)
        setState([this] { m_chromeVisible = true; });
    m_banner->refresh();
}

// Ignored without a drag under way. The flag falls before the timer is armed, which would
// otherwise refuse.
void GesturePlayerControlsState::endScrub() {
    if (!m_scrubbing)
        return;
    m_scrubbing = false;
    m_banner->refresh();
    if (!m_disposed)
        armHideTimer();
}

void GesturePlayerControlsState::toggleVodRemaining() {
    setState([this] { m_showVodRemaining = !m_showVodRemaining; });
    armHideTimer();
}

// Switches between the two scrub modes, and only while a DVR programme is known. Nothing is
// emitted here: the settings signal connected in insert leads to the refresh.
QCoro::Task<> GesturePlayerControlsState::toggleLiveScrubMode() {
    if (!m_playback || !isLiveDvr() || !m_options.dvr.hasCurrentProgram || !m_options.dvr.hasCurrentProgram())
        co_return;
    QPointer<GesturePlayerControlsState> self(this);
    LibraryProvider &library = m_playback->library();
    const LiveScrubMode next = library.liveSettings().liveScrubMode() == LiveScrubMode::timeline
                                   ? LiveScrubMode::program
                                   : LiveScrubMode::timeline;
    co_await library.live().setLiveScrubMode(next);
    if (self && !self->m_disposed)
        self->armHideTimer();
}

QCoro::Task<> GesturePlayerControlsState::startOver() {
    QPointer<GesturePlayerControlsState> self(this);
    bool started = false;
    if (m_options.dvr.startOverCurrentProgram)
        started = co_await m_options.dvr.startOverCurrentProgram();
    if (!self || self->m_disposed)
        co_return;
    // A missing hook and a refused start both leave started false and give the same message.
    if (!started && m_options.messenger) {
        m_options.messenger->clearSnackBars();
        m_options.messenger->showText(texts().startOverUnavailable());
    }
    armHideTimer();
}

// ---- Chrome buttons.

QCoro::Task<> GesturePlayerControlsState::enterPipTask(bool tellFailure) {
    // The provider is held by its own guarded pointer, as the view can go away while the request
    // waits. The P key passes false for tellFailure, so there a failure stays silent.
    QPointer<GesturePlayerControlsState> self(this);
    QPointer<PlaybackProvider> playback = m_playback;
    if (!playback)
        co_return;
    auto entering = playback->pip().enterPip();
    const bool entered = co_await entering;
    if (entered || !tellFailure || !self || self->m_disposed || !self->m_options.messenger)
        co_return;
    self->m_options.messenger->clearSnackBars();
    self->m_options.messenger->showText(self->texts().pictureInPictureFailed());
}

void GesturePlayerControlsState::minimize() {
    m_hideTimer.cancel();
    if (m_options.onLeave)
        m_options.onLeave();
}

void GesturePlayerControlsState::toggleCinemaMode() {
    if (m_options.onToggleCinema)
        m_options.onToggleCinema();
}

void GesturePlayerControlsState::toggleBrowsePanel() {
    if (m_options.onToggleBrowsePanel)
        m_options.onToggleBrowsePanel();
}

void GesturePlayerControlsState::playPrevious() {
    if (!m_playback || !m_playback->session().previousEpisode)
        return;
    // The provider is passed as a parameter and not captured, because the lambda object is gone
    // once this statement ends while the coroutine may still run.
    startTask([](QPointer<PlaybackProvider> p) -> QCoro::Task<> {
        co_await p->progress().playPreviousEpisode();
    }(m_playback));
    armHideTimer();
}

void GesturePlayerControlsState::playNext() {
    if (!m_playback || !m_playback->session().nextEpisode)
        return;
    startTask([](QPointer<PlaybackProvider> p) -> QCoro::Task<> {
        co_await p->progress().playNextEpisode();
    }(m_playback));
    armHideTimer();
}

// ---- Keys.

bool GesturePlayerControlsState::onKeyEvent(const PlayerKeyEvent &event) {
    using Phase = PlayerKeyEvent::Phase;
    // The result says whether the key was used here. Space is taken first as it needs both press
    // and release, then the keys that may repeat while held, then those that act once per press.
    if (!m_options.desktop || m_disposed)
        return false;
    const int key = event.key;
    if (key == Qt::Key_Space) {
        if (event.phase == Phase::down)
            onSpaceKeyDown();
        else if (event.phase == Phase::up)
            onSpaceKeyUp();
        return true;
    }
    if (event.phase == Phase::up)
        return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_J:
        wakeChrome();
        seekBy(std::chrono::seconds(-kSeekStepSeconds));
        return true;
    case Qt::Key_Right:
    case Qt::Key_L:
        wakeChrome();
        seekBy(std::chrono::seconds(kSeekStepSeconds));
        return true;
    case Qt::Key_Up:
        startTask(nudgeVolume(kVolumeStep));
        return true;
    case Qt::Key_Down:
        startTask(nudgeVolume(-kVolumeStep));
        return true;
    default:
        break;
    }
    // Seeking and volume above go on while a key is held. Repeats stop here so that holding F, for
    // example, does not flip cinema mode back and forth.
    if (event.phase == Phase::repeat)
        return false;
    switch (key) {
    case Qt::Key_K:
    case Qt::Key_MediaTogglePlayPause:
        wakeChrome();
        togglePlay();
        return true;
    case Qt::Key_F:
    case Qt::Key_F11:
        toggleCinemaMode();
        return true;
    case Qt::Key_Escape:
        exitCinemaOrLeave();
        return true;
    case Qt::Key_S:
        openSettings();
        return true;
    case Qt::Key_M:
        startTask(toggleMute());
        return true;
    case Qt::Key_C:
        if (m_options.onCaptionStyle)
            m_options.onCaptionStyle();
        return true;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        stepSpeed(1);
        wakeChrome();
        return true;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        stepSpeed(-1);
        wakeChrome();
        return true;
    case Qt::Key_Slash:
    case Qt::Key_Question:
    case Qt::Key_F1:
        showShortcutsSheet();
        return true;
    case Qt::Key_P:
        startTask(enterPipTask(false));
        return true;
    default:
        break;
    }
    // Qt numbers the digit keys in sequence, so the difference gives the digit: 7 seeks to 0.7 of
    // the duration.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        wakeChrome();
        startTask(seekToFraction(double(key - Qt::Key_0) / 10.0));
        return true;
    }
    return false;
}

void GesturePlayerControlsState::onSpaceKeyDown() {
    // Held keys may send more than one press, so all but the first are ignored until the release.
    if (m_spaceDown)
        return;
    m_spaceDown = true;
    m_spaceTapPending = false;
    if (m_locked)
        return;
    // Behind the live edge or in a recording, a press may turn into a hold, so the toggle waits
    // for the release. At the edge there is nothing to speed up into, and the press toggles at
    // once.
    if (!atLiveEdge()) {
        // A tap toggles on release; a hold past 280 ms is no tap.
        m_spaceTapPending = true;
        m_spaceHoldTimer.cancel();
        m_spaceHoldTimer = m_clock->callAfter(kSpaceHoldMs, this, [this] {
            if (m_disposed || !m_spaceDown || !m_spaceTapPending)
                return;
            m_spaceTapPending = false;
            beginHoldBoost(HoldBoostSource::space, true);
        });
        return;
    }
    wakeChrome();
    togglePlay();
}

// The release ends a boost begun by this key, or completes a tap that was still open. If the press
// already toggled at the live edge, or the controls were locked, neither flag is set and nothing
// more happens.
void GesturePlayerControlsState::onSpaceKeyUp() {
    if (!m_spaceDown)
        return;
    m_spaceDown = false;
    m_spaceHoldTimer.cancel();
    if (m_holdBySpace) {
        releaseHoldBoostSource(HoldBoostSource::space);
    } else if (m_spaceTapPending) {
        m_spaceTapPending = false;
        wakeChrome();
        togglePlay();
    }
}

// The release may go to another window once focus is lost, so it is acted out here; otherwise a
// boost would go on with no key held.
void GesturePlayerControlsState::onKeyboardFocusLost() {
    if (m_spaceDown)
        onSpaceKeyUp();
}

// ---- Skip segments.

void GesturePlayerControlsState::resetSegments() {
    // Also turns off the remaining-time display, which is a choice made per item.
    m_segments.reset();
    m_activeSegment.reset();
    m_autoSkipDone = false;
    m_showVodRemaining = false;
}

void GesturePlayerControlsState::loadSegments() { startTask(loadSegmentsTask()); }

QCoro::Task<> GesturePlayerControlsState::loadSegmentsTask() {
    const auto item = currentItem();
    if (!item || item->kind == MediaKind::live || !m_options.segmentsFor)
        co_return;
    QPointer<GesturePlayerControlsState> self(this);
    std::optional<MediaSegmentBundle> bundle;
    try {
        auto load = m_options.segmentsFor(*item);
        bundle = co_await load;
    } catch (...) {
        // No segments: the item shows no skip button.
        co_return;
    }
    // The view may have gone while the segments loaded, and a missing bundle leaves the item
    // without any.
    if (!self || self->m_disposed || !bundle)
        co_return;
    setState([&] { m_segments = std::move(bundle); });
    // Checks the present position straight away, so a segment already under way is offered even if
    // no further position signal comes, as when paused.
    if (m_playback)
        onPosition(m_playback->position());
}

// Finds the segment at the position and, if the settings ask for it, skips it. It returns early
// without segments, so calling it on each provider signal costs little.
void GesturePlayerControlsState::onPosition(milliseconds position) {
    if (m_disposed || !m_segments || m_segments->segments.isEmpty() || !m_playback)
        return;
    const std::optional<MediaSegment> active = m_segments->activeAt(position);
    const auto typeOf = [](const std::optional<MediaSegment> &s) {
        return s ? std::optional<MediaSegmentType>(s->type) : std::nullopt;
    };
    // The label depends on the type alone, so a segment of the same type is stored without a
    // signal.
    if (typeOf(active) == typeOf(m_activeSegment))
        m_activeSegment = active;
    else
        setState([&] { m_activeSegment = active; });
    // Leaving a segment allows the automatic skip again, so seeking back into an intro skips it
    // once more.
    if (!active) {
        m_autoSkipDone = false;
        return;
    }
    const SkipSegmentSettings &settings = m_playback->library().playbackSettings().skipSegments();
    bool autoSkip = false;
    switch (active->type) {
    case MediaSegmentType::intro: autoSkip = settings.autoSkipIntro; break;
    case MediaSegmentType::recap: autoSkip = settings.autoSkipRecap; break;
    case MediaSegmentType::credits: autoSkip = settings.autoSkipCredits; break;
    case MediaSegmentType::preview: autoSkip = false; break;
    }
    // The flag is set before the seek, because positions inside the segment can still arrive until
    // it lands and would each start another. A segment without an end is not skipped
    // automatically.
    if (autoSkip && !m_autoSkipDone && active->end) {
        m_autoSkipDone = true;
        startTask(m_playback->progress().seekTo(*active->end));
    }
}

QCoro::Task<> GesturePlayerControlsState::skipActiveSegment() {
    if (!m_activeSegment || !m_playback)
        co_return;
    QPointer<GesturePlayerControlsState> self(this);
    // Copied, since m_activeSegment can change while the seek is awaited. Without an end the seek
    // goes one second past the start: a segment starting at 30 s leads to 31 s.
    const MediaSegment segment = *m_activeSegment;
    co_await m_playback->progress().seekTo(segment.end.value_or(segment.start + std::chrono::seconds(1)));
    if (self && !self->m_disposed)
        self->armHideTimer();
}

QString GesturePlayerControlsState::skipLabel(MediaSegmentType type) const {
    return skipSegmentLabel(texts(), type);
}

// Empty with no active segment and also while locked, when the skip button must not be offered.
QString GesturePlayerControlsState::activeSkipLabel() const {
    return m_activeSegment && !m_locked ? skipLabel(m_activeSegment->type) : QString();
}

} // namespace kivo
