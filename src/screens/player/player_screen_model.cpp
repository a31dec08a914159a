/*
 * Runs the full player page: it binds one playback session to the controls, overlays,
 * picture-in-picture chrome and current view, and takes the page off the router when playback is
 * left, minimised or cast. componentComplete calls attach, which needs a playback set beforehand;
 * after a frame the first open starts, and later session changes arrive in onSessionChanged.
 * m_handedOff marks that the session no longer belongs to this page, m_popped that its route is
 * spent; together they keep leaving from running twice and tell dispose whether to stop playback.
 * Deferred work holds QPointers, as the page may go while it waits.
 */
#include "screens/player/player_screen_model.h"
#include "providers/library/live/library_live.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/playback/play_request_policy.h"

#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/kivo_host.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/caption_style_provider.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_pip.h"
#include "providers/playback_provider.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/tv_player_controls_state.h"
#include "screens/player/mini_player_bar.h"
#include "services/diagnostics/kivo_log.h"
#include "services/input/gamepad_service.h"
#include "services/pip/pip_service.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/cast_device_sheet.h"
#include "widgets/item_actions.h"
#include "widgets/media_action_services.h"
#include "widgets/player/desktop_pip_chrome.h"
#include "widgets/player/desktop_player_keyboard.h"
#include "widgets/player/player_overlays.h"
#include "widgets/tv/tv_back_gate.h"
#include "screens/player/tv_library_search_overlay_state.h"
#include "screens/player/tv_player_settings_overlay_state.h"
#include "screens/player/tv_related_overlay_state.h"
#include "widgets/live_list_widgets.h"

#include <QQuickWindow>

#include <QTimer>
#include <algorithm>

namespace kivo {

namespace {

// Answers for the DVR callbacks once the session is gone: the controls still get a task they can
// await, which finishes without doing anything.
QCoro::Task<> playerDvrNothing() {
    co_return;
}
QCoro::Task<bool> playerDvrNotStarted() {
    co_return false;
}

const QString kPlayerScreenModelTag = QStringLiteral("player");
const QString kPlayerPath = QStringLiteral("/player");
const QString kCastPath = QStringLiteral("/cast");
const QString kTvWatchPath = QStringLiteral("/tv/watch");
const QString kCaptionsPath = QStringLiteral("/captions");

} // namespace

// Takes the library as a QPointer by value, so the coroutine frame holds its own copy and a
// library that has gone or been disposed gives nullopt.
QCoro::Task<std::optional<MediaSegmentBundle>> playerLibrarySegments(QPointer<LibraryProvider> library,
                                                                     MediaItem item) {
    if (!library || library->isDisposed())
        co_return std::nullopt;
    auto looking = library->vod().titles().segmentsFor(std::move(item));
    co_return co_await looking;
}

// Asked after an attempt to pop: if the location is still /player, the page has to go somewhere,
// so /home is named. For other paths nullopt means the pop already led somewhere useful.
std::optional<QString> playerLeaveHomeFallback(const QString &path) {
    if (path == kPlayerPath)
        return QStringLiteral("/home");
    return std::nullopt;
}

// Minimises before the push, so a player page disposed by the navigation finds the session
// minimised and does not stop it. Without a live provider the remote is still pushed.
void handOffPlayerToCastRemote(PlaybackProvider *playback, KivoRouter *router) {
    if (playback && !playback->isDisposed())
        playback->minimize();
    pushCastRemote(router);
}

namespace PlayerPageFrame {

bool sideBySide(bool landscape, bool useRail) {
    return landscape || useRail;
}

// On desktop or with a rail the panel takes 30% of the width, held between 320 and 420: 800 gives
// 320 (240 raised), 1200 gives 360, 1600 gives 420 (480 cut). Elsewhere it is a plain 42%, so 800
// gives 336.
double sidePanelWidth(double screenWidth, bool desktopOrRail) {
    if (desktopOrRail)
        return std::clamp(screenWidth * 0.3, 320.0, 420.0);
    return screenWidth * 0.42;
}

// Fits a 16:9 video over a panel. At 400 by 800 the video is 225 high and the panel 575; at 400 by
// 200 the video is cut to 200 and the panel is 0. Collapsed, the video takes the full height while
// panelExtent still reports the panel's uncollapsed size.
Stacked stacked(double width, double height, bool collapsed) {
    // A negative height during layout would put the upper bound of std::clamp below its lower one,
    // which is undefined, so it becomes 0 first.
    const double h = std::max(0.0, height);
    const double video = 9.0 * width / 16.0;
    Stacked out;
    out.videoHeight = collapsed ? h : std::clamp(video, 0.0, h);
    out.panelExtent = std::clamp(h - video, 0.0, h);
    return out;
}

} // namespace PlayerPageFrame

PlayerScreenModel::Options PlayerScreenModel::Options::current() {
    Options o;
    o.tvShell = TvPlatform::isTvShell();
    o.desktopUi = DesktopUi::enabled();
    o.host = KivoHost::current();
    return o;
}

PlayerScreenModel::PlayerScreenModel(QObject *parent) : PlayerScreenModel(Options::current(), parent) {}

PlayerScreenModel::PlayerScreenModel(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

PlayerScreenModel::~PlayerScreenModel() {
    // dispose returns at once if it has already run, so an explicit call before destruction does
    // no harm.
    dispose();
}

// QML calls this after the initial property values are set, so attach can find the playback, texts
// and messenger that the controls are built from.
void PlayerScreenModel::componentComplete() {
    attach();
}

QObject *PlayerScreenModel::routerObject() const {
    return m_router.data();
}

void PlayerScreenModel::setRouterObject(QObject *router) {
    // An object of another type casts to null and therefore clears the router. The other object
    // setters that cast behave the same way.
    setRouter(qobject_cast<KivoRouter *>(router));
}

QObject *PlayerScreenModel::playbackObject() const {
    return m_playback.data();
}

void PlayerScreenModel::setPlaybackObject(QObject *playback) {
    setPlayback(qobject_cast<PlaybackProvider *>(playback));
}

QObject *PlayerScreenModel::textsObject() const {
    return m_texts.data();
}

void PlayerScreenModel::setTextsObject(QObject *texts) {
    setTexts(qobject_cast<Texts *>(texts));
}

QObject *PlayerScreenModel::captionStyleObject() const {
    return m_captionStyle.data();
}

void PlayerScreenModel::setCaptionStyleObject(QObject *captions) {
    setCaptionStyle(qobject_cast<CaptionStyleProvider *>(captions));
}

void PlayerScreenModel::setCaptionStyle(CaptionStyleProvider *captions) {
    if (m_captionStyle == captions)
        return;
    m_captionStyle = captions;
    emit wiringChanged();
    // Before attach the provider is just stored, since attach calls watchCaptionStyle itself once
    // the session is bound.
    if (m_attached)
        watchCaptionStyle();
}

// Cuts the old connection first, or a replaced provider would go on pushing its style. The closing
// push applies the current style, because the changed signal reports later edits and not the
// present state.
void PlayerScreenModel::watchCaptionStyle() {
    QObject::disconnect(m_captionConnection);
    if (!m_captionStyle)
        return;
    m_captionConnection = connect(m_captionStyle.data(), &CaptionStyleProvider::changed, this,
                                  &PlayerScreenModel::pushCaptionStyle);
    pushCaptionStyle();
}

void PlayerScreenModel::pushCaptionStyle() {
    if (!m_captionStyle || !m_playback || m_disposed)
        return;
    detach(
        m_playback->tracks().applyCaptionStyle(m_captionStyle->settings(), m_captionStyle->extraFontsDir()),
        kPlayerScreenModelTag);
}

QObject *PlayerScreenModel::messengerObject() const {
    return m_messenger.data();
}

void PlayerScreenModel::setMessengerObject(QObject *messenger) {
    setMessenger(qobject_cast<AppScaffoldMessenger *>(messenger));
}

QObject *PlayerScreenModel::gestureControlsObject() const {
    return m_gestureControls;
}

QObject *PlayerScreenModel::actionsObject() const {
    return m_actions.data();
}

void PlayerScreenModel::setActionsObject(QObject *actions) {
    auto *given = qobject_cast<ItemActions *>(actions);
    if (m_actions == given)
        return;
    m_actions = given;
    emit wiringChanged();
}

// The answer depends on the services in the actions' context. The control layer and the TV
// settings panel ask it once, while they are built, to decide whether to offer the entry.
bool PlayerScreenModel::externalPlayerOffered() const {
    if (!m_actions)
        return false;
    const UiContext context = m_actions->contextFor(nullptr);
    return context.services && context.services->openPlayingInExternalPlayer;
}

void PlayerScreenModel::openInExternalPlayer() {
    if (!alive() || !m_actions)
        return;
    UiContext context = m_actions->contextFor(this);
    // Checked again here because the actions object can have been replaced since the entry was
    // offered.
    if (!context.services || !context.services->openPlayingInExternalPlayer)
        return;
    detach(context.services->openPlayingInExternalPlayer(context, displayItem()), kPlayerScreenModelTag);
}

QObject *PlayerScreenModel::pipChromeObject() const {
    return m_pipChrome;
}

// Follows the session's picture-in-picture state, after attach and after each session change. The
// keyboard is switched before the early return, so it is kept in step even when the chrome needs
// no change.
void PlayerScreenModel::syncPip() {
    if (!alive() || !m_playback)
        return;
    const bool active = m_playback->isInPip();
    const bool mini = active && m_playback->pip().service().desktop();
    // The player's keys rest while picture-in-picture is on; the mini
    // window's chrome has its own.
    if (m_keyboard)
        m_keyboard->setEnabled(!active);
    // Compares both the flag and the existence of the chrome, so a repeated session signal neither
    // builds a second chrome nor emits pipChanged again.
    if (active == m_pipActive && mini == (m_pipChrome != nullptr))
        return;
    m_pipActive = active;
    if (mini && !m_pipChrome) {
        QPointer<PlayerScreenModel> self(this);
        DesktopPipChromeState::Options o;
        o.desktopUi = m_options.desktopUi;
        o.onClose = [self] {
            if (self)
                self->stopAndLeave();
        };
        m_pipChrome = new DesktopPipChromeState(*m_playback, std::move(o), this);
    } else if (!mini && m_pipChrome) {
        // The chrome lives as long as the mini window.
        m_pipChrome->dispose();
        // Deletion waits for the event loop, since this can run while a call from the chrome, such
        // as its onClose, is still on the stack.
        m_pipChrome->deleteLater();
        m_pipChrome = nullptr;
    }
    emit pipChanged();
}

QObject *PlayerScreenModel::modalsObject() const {
    return m_modals.data();
}

void PlayerScreenModel::setModalsObject(QObject *modals) {
    setModals(qobject_cast<AppModalHost *>(modals));
}

void PlayerScreenModel::setModals(AppModalHost *modals) {
    if (m_modals == modals)
        return;
    m_modals = modals;
    emit wiringChanged();
}

QObject *PlayerScreenModel::keyWindowObject() const {
    return m_keyWindow.data();
}

void PlayerScreenModel::setKeyWindowObject(QObject *window) {
    if (m_keyWindow == window)
        return;
    m_keyWindow = window;
    // If the keyboard does not exist yet, the stored window is handed to it when makeControls
    // creates it.
    if (m_keyboard)
        m_keyboard->setWindow(qobject_cast<QQuickWindow *>(window));
    emit wiringChanged();
}

// Serves as the keyboard's overlayAbove test and is worked out afresh at each call, so a modal,
// sheet or route that opens or closes needs no notice to the keyboard.
bool PlayerScreenModel::keysBelongElsewhere() const {
    if (m_disposed || m_popped || m_handedOff || view() != kViewPlayer)
        return true;
    if (m_modals && m_modals->rowCount() > 0)
        return true;
    // The settings panel over the controls takes the keys while it is open.
    if (m_gestureControls && (m_gestureControls->settingsOpen() || m_gestureControls->castSheetOpen() ||
                              m_gestureControls->sheetOpen() || m_gestureControls->nearbySheetOpen()))
        return true;
    return !routeIsCurrent();
}

void PlayerScreenModel::setTexts(Texts *texts) {
    if (m_texts == texts)
        return;
    m_texts = texts;
    emit wiringChanged();
}

void PlayerScreenModel::setMessenger(AppScaffoldMessenger *messenger) {
    if (m_messenger == messenger)
        return;
    m_messenger = messenger;
    emit wiringChanged();
}

// Builds the control layer once per page. The gesture layer gets its dependencies through the
// options below, and a callback left unset there means the feature is not offered.
void PlayerScreenModel::makeControls() {
    if (controlLayer() != QStringLiteral("gesture")) {
        makeTvControls();
        return;
    }
    if (m_gestureControls || !m_playback)
        return;
    // The callbacks below go through this pointer, so one that arrives after the page is gone does
    // nothing.
    QPointer<PlayerScreenModel> self(this);
    GesturePlayerControlsOptions o;
    o.clock = &m_playback->clock();
    o.desktop = m_options.desktopUi;
    o.item = displayItem();
    o.error = m_playback->errorText();
    o.onRetry = [self] {
        if (self)
            self->retry();
    };
    o.onLeave = [self] {
        if (self)
            self->leavePlayer();
    };
    o.onCaptionStyle = [self] {
        if (self)
            self->openCaptionStyle();
    };
    o.onToggleCinema = [self] {
        if (self)
            self->toggleCinema();
    };
    o.onToggleBrowsePanel = [self] {
        if (self)
            self->toggleBrowsePanel();
    };
    // Captures the library and not the page, so a segment lookup depends on the library's lifetime
    // alone.
    o.segmentsFor = [library = QPointer<LibraryProvider>(&m_playback->library())](MediaItem item) {
        return playerLibrarySegments(library, std::move(item));
    };
    if (AppCapabilities::castToDevice()) {
        o.onCast = [self] {
            if (self)
                self->openCastSheet();
        };
    }
    o.captionStyle = m_captionStyle;
    if (externalPlayerOffered())
        o.onExternalPlayer = [self] {
            if (self)
                self->openInExternalPlayer();
        };
    // The DVR callbacks follow the session rather than the page. Once it is gone they answer as
    // for a stream without DVR: at the live edge, clock 0, and seeks that do nothing.
    QPointer<PlaybackProvider> session = m_playback;
    o.dvr.canLiveDvr = [session] { return session && session->dvr().canLiveDvr(); };
    o.dvr.playsFixedLength = [session] { return session && session->dvr().playsFixedLengthLive(); };
    o.dvr.isAtLiveEdge = [session] { return !session || session->dvr().isAtLiveEdge(); };
    // The session counts in microseconds and the controls in milliseconds: 5,000,999 reads as
    // 5,000 here, and seekLiveDvrToMs turns 5,000 back into 5,000,000, so the part below a
    // millisecond is lost.
    o.dvr.playbackWallClockMs = [session] {
        return session ? session->dvr().playbackWallClockUs() / 1000 : 0;
    };
    o.dvr.seekLiveDvrBy = [session](std::chrono::milliseconds delta) {
        return session ? session->dvr().seekLiveDvrBy(delta) : playerDvrNothing();
    };
    o.dvr.seekLiveDvrToMs = [session](std::int64_t wallMs) {
        return session ? session->dvr().seekLiveDvrTo(wallMs * 1000) : playerDvrNothing();
    };
    o.dvr.hasCurrentProgram = [session] { return session && session->dvr().currentProgram().has_value(); };
    o.dvr.startOverCurrentProgram = [session] {
        return session ? session->dvr().startOverCurrentProgram() : playerDvrNotStarted();
    };
    o.messenger = m_messenger.data();
    o.texts = m_texts.data();
    o.gamepad = GamepadService::processService();
    // Remembers what the controls start with, so the first reconfigureControls does not repeat it.
    // It has to be read before o is moved into the controls.
    m_controlsFor = std::make_pair(o.item.id, o.error);
    m_gestureControls = new GesturePlayerControlsState(*m_playback, std::move(o), this);
    m_gestureControls->insert();
    if (m_options.desktopUi) {
        DesktopPlayerKeyboard::Options keys;
        keys.onKeyEvent = [self](const PlayerKeyEvent &event) {
            return self && self->m_gestureControls && self->m_gestureControls->onKeyEvent(event);
        };
        // A page that has gone counts as covered, so the keyboard does not claim keys for it.
        keys.overlayAbove = [self] { return !self || self->keysBelongElsewhere(); };
        keys.onFocusLost = [self] {
            if (self && self->m_gestureControls)
                self->m_gestureControls->onKeyboardFocusLost();
        };
        m_keyboard = std::make_unique<DesktopPlayerKeyboard>(std::move(keys));
        m_keyboard->setWindow(qobject_cast<QQuickWindow *>(m_keyWindow.data()));
        // The page can be opened while picture-in-picture is already on, in which case the keys
        // start at rest.
        m_keyboard->setEnabled(!m_playback->isInPip());
    }
    emit wiringChanged();
}

void PlayerScreenModel::reconfigureControls() {
    if (!m_gestureControls || !m_playback)
        return;
    const MediaItem item = displayItem();
    auto now = std::make_pair(item.id, m_playback->errorText());
    // Session changes arrive for many reasons; the controls are reconfigured just when the item's
    // id or the error text differs from what they were last given.
    if (m_controlsFor == now)
        return;
    m_controlsFor = now;
    m_gestureControls->reconfigure(item, now.second);
}

// Builds a complete new set of overlay values and swaps it in if it differs, so the view gets one
// signal for the whole set and none for unrelated session changes.
void PlayerScreenModel::updateOverlays() {
    if (!m_playback)
        return;
    const PlaybackProvider &p = *m_playback;
    // Without a Texts object the labels come from the English table, so the loading badge still
    // has wording.
    const AppLocalizations texts = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    Overlays next;
    // An error takes precedence over loading: while an error text is set the badge stays hidden,
    // even if the provider still reports that it is loading.
    next.loadingShown = p.isLoading() && !p.errorText();
    if (next.loadingShown) {
        next.loadingLabel = PlayerLoadingBadge::labelFor(texts, p);
        next.loadingArtwork = PlayerLoadingBadge::artworkFor(p).value_or(QString());
    }
    next.errorText = p.errorText().value_or(QString());
    if (!next.errorText.isEmpty())
        next.errorPlayUrl = errorOverlayPlayUrl(p).value_or(QString());
    next.statsShown = p.controls().showStreamStats() && m_options.host == KivoHostKind::android;
    if (next == m_overlays)
        return;
    m_overlays = std::move(next);
    emit overlaysChanged();
}

QVariant PlayerScreenModel::itemValue() const {
    return KivoRouteExtraCodec::toVariant(RouteExtra{m_item});
}

// Takes the item through the route extra codec, as itemValue gives it out. A value that does not
// decode to a media item is logged and the previous item stays in place.
void PlayerScreenModel::setItemValue(const QVariant &value) {
    const RouteExtra extra = KivoRouteExtraCodec::decode(KivoRouteExtraCodec::fromVariant(value));
    if (const auto *item = std::get_if<MediaItem>(&extra))
        setItem(*item);
    else
        KivoLog::w(kPlayerScreenModelTag, QStringLiteral("the player was given no item"));
}

void PlayerScreenModel::setRouter(KivoRouter *router) {
    if (m_router == router)
        return;
    m_router = router;
    emit wiringChanged();
}

void PlayerScreenModel::setPlayback(PlaybackProvider *playback) {
    // The session is taken once; the screen lives with the one it claimed.
    if (m_playback == playback || m_attached)
        return;
    m_playback = playback;
    emit wiringChanged();
}

void PlayerScreenModel::setItem(MediaItem item) {
    // firstOpen copies the item when it starts; setting another one later does not open it.
    m_item = std::move(item);
    emit wiringChanged();
}

void PlayerScreenModel::setPageKey(quint64 key) {
    if (m_pageKey == key)
        return;
    m_pageKey = key;
    emit wiringChanged();
}

// The host is tested before the shell flag, so a tizen or webos host gets simpleTv even when
// tvShell is set.
QString PlayerScreenModel::controlLayer() const {
    if (m_options.host == KivoHostKind::tizen || m_options.host == KivoHostKind::webos)
        return QStringLiteral("simpleTv");
    if (m_options.tvShell)
        return QStringLiteral("tvRemote");
    return QStringLiteral("gesture");
}

// Prefers what the session is playing, as it may have moved on from the item the page was opened
// with. The page's own item serves until the session has one.
MediaItem PlayerScreenModel::displayItem() const {
    if (m_playback && m_playback->session().current)
        return *m_playback->session().current;
    return m_item;
}

// Marks a session with an error or one that has not got going yet. Leaving in this state stops
// playback instead of minimising it, and Escape leaves the page.
bool PlayerScreenModel::unsettled() const {
    if (!m_playback)
        return false;
    const PlaybackSession &s = m_playback->session();
    return s.errorText.has_value() || s.opening || s.awaitingInitialPlayback || s.resolving;
}

void PlayerScreenModel::afterFrame(std::function<void()> callback) {
    // A supplied hook gets the callback without the guard added below, so the callers in this
    // class check their own QPointer as well.
    if (m_options.afterFrame) {
        m_options.afterFrame(std::move(callback));
        return;
    }
    QPointer<PlayerScreenModel> self(this);
    auto guarded = [self, callback = std::move(callback)] {
        if (self)
            callback();
    };
    if (FrameScheduler *frames = FrameScheduler::instance()) {
        frames->addPostFrameCallback(std::move(guarded));
        // A post-frame callback needs a frame to follow it, so one is requested here.
        frames->scheduleFrame();
    } else {
        QTimer::singleShot(0, this, std::move(guarded));
    }
}

void PlayerScreenModel::attach() {
    if (m_attached || m_disposed || !m_playback)
        return;
    // Set before the rest, because from here setPlayback refuses a change and dispose takes on the
    // duty of releasing the video surface.
    m_attached = true;
    m_sessionConnection =
        connect(m_playback.data(), &PlaybackProvider::changed, this, &PlayerScreenModel::onSessionChanged);
    if (!m_handedOff && !m_surfaceClaimed) {
        m_surfaceClaimed = true;
        m_playback->controls().applyIncomingPlayerChrome();
        m_playback->opening().claimVideoSurface();
    }
    // The controls come before syncPip, which switches the keyboard that makeControls creates, and
    // before rebuild, which picks the first view.
    makeControls();
    updateOverlays();
    syncPip();
    rebuild();
    watchCaptionStyle();
    QPointer<PlayerScreenModel> self(this);
    // The first open waits for a frame, by which time the page may have been disposed, hence the
    // check inside.
    afterFrame([self] {
        if (!self || !self->alive())
            return;
        detach(self->firstOpenGuarded(), kPlayerScreenModelTag);
    });
}

// Tears down in dependency order: signals first, then the keyboard that feeds the gesture
// controls, then panels and controls, and the session last.
void PlayerScreenModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Disconnected before stop or minimize below, so the changes these cause do not come back into
    // a half-disposed page.
    disconnect(m_sessionConnection);
    disconnect(m_captionConnection);
    m_keyboard.reset();
    closeTvSettings();
    closeTvTitles();
    if (m_pipChrome)
        m_pipChrome->dispose();
    if (m_tvBack)
        m_tvBack->detach();
    if (m_gestureControls)
        m_gestureControls->dispose();
    if (m_tvControls)
        m_tvControls->dispose();
    if (m_tvInfoBar)
        m_tvInfoBar->dispose();
    PlaybackProvider *p = m_playback.data();
    // A page that was never attached claimed no surface and does not own the session, so it leaves
    // both alone.
    if (!m_attached || !p || p->isDisposed())
        return;
    // Stops the session just when this page still owns it and nothing else shows it: handed off,
    // minimised or in picture-in-picture, it plays on. A cast session is minimised, so closing the
    // page does not end it.
    if (!m_handedOff && p->session().current && !p->isMinimized() && !p->isInPip()) {
        if (p->isCasting())
            p->minimize();
        else
            detach(p->stop(), QStringLiteral("player stop"));
    }
    p->opening().releaseVideoSurface();
}

// Wraps firstOpen so that a failure is logged and finishOpen still runs; otherwise m_openPending
// would stay set and hold back the handoff view. The page is checked again because it may have
// been destroyed during the await.
QCoro::Task<> PlayerScreenModel::firstOpenGuarded() {
    QPointer<PlayerScreenModel> self(this);
    try {
        auto opening = firstOpen();
        co_await opening;
    } catch (...) {
        KivoLog::w(kPlayerScreenModelTag, QStringLiteral("the first open failed"),
                   kivo::errorText(std::current_exception()));
    }
    if (self && self->alive())
        self->finishOpen();
}

QCoro::Task<> PlayerScreenModel::firstOpen() {
    QPointer<PlayerScreenModel> self(this);
    QPointer<PlaybackProvider> p = m_playback;
    if (!p || p->isDisposed())
        co_return;
    // A copy, since setItem may replace m_item while the open is being awaited.
    const MediaItem item = m_item;

    // The facts are gathered first and judged together, before any step below changes the session
    // they describe.
    PlayRequestPolicy::PlayerFacts facts;
    facts.kind = item.kind;
    facts.tvShell = m_options.tvShell;
    facts.hasCurrent = p->session().current.has_value();
    facts.matches = p->sessionMatches(item);
    facts.hasLiveChannel = p->live().liveChannel().has_value();
    facts.casting = p->isCasting();
    facts.expanded = p->isExpanded();
    const PlayRequestPolicy::Decision decision = PlayRequestPolicy::onPlayerScreen(facts);
    using Step = PlayRequestPolicy::SessionStep;
    if (decision.route == PlayRequestPolicy::Route::tvWatch) {
        // Set before the awaits, so a page disposed while the session opens or expands does not
        // stop it: it already belongs to the watch route.
        m_handedOff = true;
        emit stateChanged();
        if (decision.step == Step::expand) {
            auto expanding = p->expand();
            co_await expanding;
        } else if (decision.step == Step::open) {
            // The open resolves the channel's variant.
            auto opening = p->open(item, true);
            co_await opening;
        }
        if (!self || !self->alive())
            co_return;
        self->m_popped = true;
        if (self->m_router)
            self->m_router->go(kTvWatchPath);
        co_return;
    }

    if (decision.step == Step::open) {
        auto opening = p->open(item, true);
        co_await opening;
    } else if (decision.step == Step::handToCast) {
        // Set before minimize, whose change signal can lead into rebuild; with the flag up,
        // rebuild does not schedule a second move to the cast route.
        m_handedOff = true;
        emit stateChanged();
        p->minimize();
        if (self && self->alive())
            self->replaceRouteWith(kCastPath);
    } else if (decision.step == Step::expand) {
        auto expanding = p->expand();
        co_await expanding;
    }
}

void PlayerScreenModel::finishOpen() {
    if (!m_openPending)
        return;
    // Cleared before rebuild, which keeps the player view for a minimised session while the open
    // is pending and may switch to the handoff view afterwards.
    m_openPending = false;
    emit stateChanged();
    rebuild();
}

void PlayerScreenModel::onSessionChanged() {
    if (!alive() || !m_playback)
        return;
    reconfigureControls();
    updateOverlays();
    syncPip();
    // The flag mirrors unsettled(), so flipping it when the two differ brings it level and
    // stateChanged goes out once per transition.
    if (unsettled() != m_lastUnsettled) {
        m_lastUnsettled = !m_lastUnsettled;
        emit stateChanged();
    }
    const PlaybackProvider &p = *m_playback;
    // These are the facts the built view was based on. Other changes, such as a new error text,
    // are dealt with above and do not cause a rebuild.
    const auto now =
        std::make_tuple(p.isInPip(), p.engineRevision(), p.isMinimized(), p.isAudioOnly(), p.isCasting());
    if (m_builtFor != now)
        rebuild();
    else if (m_view == kViewHandoff && !m_handedOff)
        // The placeholder waits for the session to settle.
        scheduleHandoffCheck();
}

void PlayerScreenModel::rebuild() {
    if (!alive() || !m_playback)
        return;
    PlaybackProvider &p = *m_playback;
    // Recorded before the work below, so a nested session signal with the same facts does not
    // start another rebuild.
    m_builtFor =
        std::make_tuple(p.isInPip(), p.engineRevision(), p.isMinimized(), p.isAudioOnly(), p.isCasting());
    QString next = kViewPlayer;
    // Casting is tested before minimised, so a session that is both shows the cast view.
    if (p.isCasting()) {
        next = kViewCast;
        // The flag lets the move to the cast route be scheduled once, however often the view is
        // rebuilt while casting.
        if (!m_handedOff) {
            m_handedOff = true;
            emit stateChanged();
            QPointer<PlayerScreenModel> self(this);
            afterFrame([self] {
                if (!self || !self->alive() || !self->m_playback)
                    return;
                self->m_playback->minimize();
                // Looks at the path again after the frame and the minimise: if navigation has
                // already left /player, that route is not replaced.
                if (self && self->alive() && self->currentPath() == kPlayerPath)
                    self->replaceRouteWith(kCastPath);
            });
        }
    } else if (p.isMinimized() && (m_handedOff || !m_openPending)) {
        // During the first open a minimised session is still expected, as its expand may not have
        // finished, so the page keeps the player view unless it was handed off.
        next = kViewHandoff;
        scheduleHandoffCheck();
    }
    if (m_view != next) {
        m_view = next;
        emit viewChanged();
    }
}

void PlayerScreenModel::scheduleHandoffCheck() {
    if (m_handoffCheckPending)
        return;
    m_handoffCheckPending = true;
    QPointer<PlayerScreenModel> self(this);
    // Captured at scheduling time: a page already handed off then leaves without conditions, while
    // one handed off later goes through the checks below.
    const bool wasHandedOff = m_handedOff;
    afterFrame([self, wasHandedOff] {
        if (!self)
            return;
        // Cleared ahead of the early returns, so a later session change can schedule a new check.
        self->m_handoffCheckPending = false;
        if (!self->alive())
            return;
        if (wasHandedOff) {
            self->leaveFullPlayerRoute();
            return;
        }
        PlaybackProvider *p = self->m_playback.data();
        if (self->m_view != kViewHandoff || !p)
            return;
        // The session may have been expanded again within the frame, or still be opening. In that
        // case the page stays, and onSessionChanged schedules another check while the handoff view
        // shows.
        if (p->isMinimized() && !p->session().opening && !p->isLoading()) {
            self->m_handedOff = true;
            emit self->stateChanged();
            self->leaveFullPlayerRoute();
        }
    });
}

QString PlayerScreenModel::currentPath() const {
    return m_router ? RouteLocation::parse(m_router->location()).path : QString();
}

// Without a router or a page key there is nothing to compare, so the page counts as current. The
// same holds when the router has no top page.
bool PlayerScreenModel::routeIsCurrent() const {
    if (!m_router || m_pageKey == 0)
        return true;
    const RoutePage *top = m_router->topPage();
    return !top || top->key == m_pageKey;
}

void PlayerScreenModel::replaceRouteWith(const QString &location) {
    if (!alive() || m_popped || !m_router)
        return;
    // Set before navigating, so a second request during the pop does nothing. The router is held
    // in its own pointer because the pop may destroy this page.
    m_popped = true;
    QPointer<KivoRouter> router = m_router;
    // Popping first keeps the player from staying beneath the new page. If nothing could be
    // popped, go moves to the location instead.
    if (router->pop())
        router->push(location);
    else
        router->go(location);
}

// Pops the page, then looks at where the router ended up. If the location is still /player it goes
// to /home; if it is, say, /captions, nothing more is done. A throwing pop is logged and treated
// like one that did not happen.
void PlayerScreenModel::leaveFullPlayerRoute() {
    if (!alive() || m_popped || !m_router)
        return;
    QPointer<PlayerScreenModel> self(this);
    QPointer<KivoRouter> router = m_router;
    try {
        if (router->pop())
            m_popped = true;
    } catch (...) {
        KivoLog::w(kPlayerScreenModelTag, QStringLiteral("the player route did not pop"),
                   kivo::errorText(std::current_exception()));
    }
    // The pop can destroy the page or the router, so both are checked before members are used
    // again.
    if (!self || !self->alive() || !router)
        return;
    if (const auto home = playerLeaveHomeFallback(RouteLocation::parse(router->location()).path)) {
        m_popped = true;
        router->go(*home);
    }
}

// Chooses between returning, minimising and stopping. Settled playback outside the TV shell is
// minimised; in the TV shell a settled live channel is minimised but a film is stopped; an
// unsettled session is stopped on both.
QCoro::Task<> PlayerScreenModel::leavePlayerTask() {
    QPointer<PlaybackProvider> p = m_playback;
    if (!p)
        co_return;
    if (p->isInPip() && m_options.desktopUi) {
        // The desktop mini window comes back to the full player.
        if (m_handedOff) {
            leaveFullPlayerRoute();
        } else {
            auto expanding = p->expand();
            co_await expanding;
        }
        co_return;
    }
    if (!unsettled()) {
        const MediaItem item = displayItem();
        if (!m_options.tvShell || item.kind == MediaKind::live) {
            auto minimizing = minimizeTask();
            co_await minimizing;
            co_return;
        }
    }
    auto stopping = stopAndLeaveTask();
    co_await stopping;
}

QCoro::Task<> PlayerScreenModel::minimizeTask() {
    if (unsettled()) {
        auto stopping = stopAndLeaveTask();
        co_await stopping;
        co_return;
    }
    if (!m_handedOff) {
        // Raised before minimize, so the signal it sends finds the page handed off and a dispose
        // during it leaves the session playing.
        m_handedOff = true;
        emit stateChanged();
        emit dropFocus();
        if (m_playback)
            m_playback->minimize();
    }
    leaveFullPlayerRoute();
}

QCoro::Task<> PlayerScreenModel::stopAndLeaveTask() {
    // The session is no longer this page's to stop, so what remains is to take the route away. A
    // second call during the stop below also ends up here.
    if (m_handedOff) {
        leaveFullPlayerRoute();
        co_return;
    }
    QPointer<PlayerScreenModel> self(this);
    QPointer<PlaybackProvider> p = m_playback;
    m_handedOff = true;
    emit stateChanged();
    emit dropFocus();
    if (p) {
        auto stopping = p->stop();
        co_await stopping;
    }
    // The stop may outlast the page, so the route is left just when the page is still there.
    if (self && self->alive())
        self->leaveFullPlayerRoute();
}

void PlayerScreenModel::leavePlayer() {
    if (alive())
        detach(leavePlayerTask(), QStringLiteral("player leave"));
}

void PlayerScreenModel::stopAndLeave() {
    if (alive())
        detach(stopAndLeaveTask(), QStringLiteral("player stop and leave"));
}

void PlayerScreenModel::retry() {
    if (alive() && m_playback)
        detach(m_playback->retry(), QStringLiteral("player retry"));
}

void PlayerScreenModel::toggleCinema() {
    if (alive() && m_playback)
        m_playback->controls().toggleCinemaMode();
}

void PlayerScreenModel::toggleBrowsePanel() {
    if (alive() && m_playback)
        m_playback->controls().toggleBrowsePanel();
}

// Computes both layouts in one go and leaves the choice to the side entry. Width must exceed
// height to count as landscape, so 800 by 800 without a rail is stacked.
QVariantMap PlayerScreenModel::browseFrame(double width, double height, bool useRail, bool collapsed) const {
    const bool side = PlayerPageFrame::sideBySide(width > height, useRail);
    const PlayerPageFrame::Stacked stacked = PlayerPageFrame::stacked(width, height, collapsed);
    return {{QStringLiteral("side"), side},
            {QStringLiteral("panelWidth"),
             PlayerPageFrame::sidePanelWidth(width, m_options.desktopUi || useRail)},
            {QStringLiteral("videoHeight"), stacked.videoHeight},
            {QStringLiteral("panelExtent"), stacked.panelExtent}};
}

void PlayerScreenModel::openCaptionStyle() {
    if (alive() && m_router)
        m_router->push(kCaptionsPath);
}

void PlayerScreenModel::openCastSheet() {
    if (!alive() || !m_playback || !m_gestureControls)
        return;
    CastSheetContext c;
    c.playback = m_playback;
    c.texts = m_texts;
    c.modals = m_modals;
    c.messenger = m_messenger;
    c.chromecastPicker = AppCapabilities::chromecast();
    QPointer<GesturePlayerControlsState> controls(m_gestureControls);
    // Returns false when the gesture controls are gone, telling the caller that the sheet was not
    // presented.
    c.present = [controls](CastDeviceSheet *sheet) { return controls && controls->presentCastSheet(sheet); };
    QPointer<PlaybackProvider> playback(m_playback);
    QPointer<KivoRouter> router(m_router);
    // Holds the playback and router rather than the page, so the hand-over still works if the page
    // goes while the sheet is up. The mounted test follows the router for the same reason.
    c.handOffToCastRemote = [playback, router]() -> QCoro::Task<> {
        handOffPlayerToCastRemote(playback.data(), router.data());
        co_return;
    };
    c.mounted = [router] { return !router.isNull(); };
    detach(showCastDeviceSheet(std::move(c)), kPlayerScreenModelTag);
}

// Takes Escape while the session is unsettled; for a settled one false tells the caller that the
// key was not used here.
bool PlayerScreenModel::escapePressed() {
    if (!alive() || !unsettled())
        return false;
    leavePlayer();
    return true;
}

void PlayerScreenModel::backRequested() {
    if (!alive() || m_popped)
        return;
    // In the TV shell a route on top of the player or an open side panel comes first. Leaving is
    // what remains when the dispatcher's handler declines.
    if (m_options.tvShell && (!routeIsCurrent() || tvBack().handle()))
        return;
    leavePlayer();
}

// Created on first use and then kept, with the clock of the playback set at that moment or a null
// clock without one.
TvBackDispatcher &PlayerScreenModel::tvBack() {
    if (!m_tvBack)
        m_tvBack = std::make_unique<TvBackDispatcher>(m_playback ? &m_playback->clock() : nullptr);
    return *m_tvBack;
}

QObject *PlayerScreenModel::tvSettingsObject() const {
    return m_tvSettings.data();
}

void PlayerScreenModel::openTvSettings() {
    if (!alive() || m_tvSettings || !m_playback || m_playback->isDisposed() || m_view != kViewPlayer)
        return;
    // The side panels share the one handler slot in tvBack. Closing the others first lets their
    // restoreTvBack run before this panel installs its handler; the other way round it could be
    // undone.
    closeTvEpisodes();
    closeTvTitles();
    QPointer<PlayerScreenModel> self(this);
    TvPlayerSettingsOverlayOptions o;
    o.texts = m_texts.data();
    o.onCaptionStyle = [self] {
        if (self)
            self->openCaptionStyle();
    };
    if (externalPlayerOffered())
        o.onExternalPlayer = [self] {
            if (self)
                self->openInExternalPlayer();
        };
    auto *panel = new TvPlayerSettingsOverlayState(*m_playback, std::move(o), this);
    connect(panel, &TvPlayerSettingsOverlayState::closed, this, [self, panel] {
        // The comparison ignores a closed signal from a panel that is no longer the current one,
        // such as the one sent while closeTvSettings is closing it.
        if (self && self->m_tvSettings == panel)
            self->closeTvSettings();
    });
    m_tvSettings = panel;
    // Back goes to the panel first: a sub-page steps back, the root page closes it.
    tvBack().handler = [self] {
        if (!self || !self->m_tvSettings)
            return false;
        if (!self->m_tvSettings->handleBack())
            self->closeTvSettings();
        return true;
    };
    emit tvSettingsChanged();
}

QObject *PlayerScreenModel::tvEpisodesObject() const {
    return m_tvEpisodes.data();
}

void PlayerScreenModel::openTvEpisodes() {
    if (!alive() || m_tvEpisodes || !m_playback || m_playback->isDisposed() || m_view != kViewPlayer)
        return;
    // One side panel at a time.
    closeTvSettings();
    closeTvTitles();
    QPointer<PlayerScreenModel> self(this);
    auto *panel = new TvEpisodePickerState(*m_playback, m_texts.data(), this);
    connect(panel, &TvEpisodePickerState::closed, this, [self, panel] {
        if (self && self->m_tvEpisodes == panel)
            self->closeTvEpisodes();
    });
    m_tvEpisodes = panel;
    tvBack().handler = [self] {
        if (!self || !self->m_tvEpisodes)
            return false;
        self->closeTvEpisodes();
        return true;
    };
    emit tvEpisodesChanged();
}

void PlayerScreenModel::closeTvEpisodes() {
    if (!m_tvEpisodes)
        return;
    TvEpisodePickerState *panel = m_tvEpisodes;
    // Cleared before close, so a closed signal sent from there finds no current panel and does not
    // run this method again.
    m_tvEpisodes = nullptr;
    restoreTvBack();
    panel->close();
    // The panel just closed is kept until the next one closes, as the view may still be reading
    // it; the one before it can go now.
    if (m_spentTvEpisodes)
        m_spentTvEpisodes->deleteLater();
    m_spentTvEpisodes = panel;
    emit tvEpisodesChanged();
}

void PlayerScreenModel::closeTvSettings() {
    if (!m_tvSettings)
        return;
    TvPlayerSettingsOverlayState *panel = m_tvSettings;
    m_tvSettings = nullptr;
    restoreTvBack();
    panel->close();
    // The view may still read it while it unloads: it goes at the next open.
    if (m_spentTvSettings)
        m_spentTvSettings->deleteLater();
    m_spentTvSettings = panel;
    emit tvSettingsChanged();
}

void PlayerScreenModel::openTvTitles(const QString &kind) {
    if (!alive() || m_tvTitles || !m_playback || m_playback->isDisposed() || m_view != kViewPlayer)
        return;
    closeTvSettings();
    closeTvEpisodes();
    // Both kinds share one field, so the panel is held as a plain QObject and closeTvTitles casts
    // it back to find the right close method.
    QObject *panel = nullptr;
    if (kind == u"related") {
        auto *related = new TvRelatedOverlayState(*m_playback, m_router.data(), m_texts.data(), this);
        // With this as the context object, Qt cuts the connection when the page is destroyed, so
        // the lambda can capture the page directly.
        connect(related, &TvRelatedOverlayState::closed, this, [this, related] {
            if (m_tvTitles == related)
                closeTvTitles();
        });
        panel = related;
    } else if (kind == u"search") {
        auto *search = new TvLibrarySearchOverlayState(
            *m_playback, m_router.data(), phoneRemoteEntryAvailable(TvPlatform::isTvShell(), DesktopUi::enabled()),
            m_texts.data(), this);
        connect(search, &TvLibrarySearchOverlayState::closed, this, [this, search] {
            if (m_tvTitles == search)
                closeTvTitles();
        });
        panel = search;
    } else {
        // An unknown kind opens nothing, though the other side panels have been closed by this
        // point.
        return;
    }
    m_tvTitles = panel;
    m_tvTitlesKind = kind;
    QPointer<PlayerScreenModel> self(this);
    tvBack().handler = [self] {
        if (!self || !self->m_tvTitles)
            return false;
        self->closeTvTitles();
        return true;
    };
    emit tvTitlesChanged();
}

void PlayerScreenModel::closeTvTitles() {
    if (!m_tvTitles)
        return;
    QObject *panel = m_tvTitles;
    m_tvTitles = nullptr;
    restoreTvBack();
    if (auto *related = qobject_cast<TvRelatedOverlayState *>(panel))
        related->close();
    else if (auto *search = qobject_cast<TvLibrarySearchOverlayState *>(panel))
        search->close();
    // The view may still read it while it unloads: it goes at the next open.
    if (m_spentTvTitles)
        m_spentTvTitles->deleteLater();
    m_spentTvTitles = panel;
    emit tvTitlesChanged();
}

// Returns true once the page has dealt with the key, even if leaving is still to be decided. A
// page that is leaving or covered by another route returns false.
bool PlayerScreenModel::tvBackKey(bool systemBack) {
    if (!alive() || m_popped || !routeIsCurrent())
        return false;
    if (!tvBack().handleKey()) {
        // Nobody took it: leave when no pop request has taken the pending leave by then.
        Clock &clock = m_playback ? m_playback->clock() : Clock::system();
        QPointer<PlayerScreenModel> self(this);
        clock.callAfter(TvBackDispatcher::kLeaveCheckMs, this, [self] {
            // The state is checked again after the delay. takeLeavePending uses up the pending
            // leave, and m_tvBack exists because the tvBack call above created it.
            if (self && self->alive() && !self->m_popped && self->m_tvBack->takeLeavePending())
                self->leavePlayer();
        });
    }
    if (systemBack)
        backRequested();
    return true;
}

void PlayerScreenModel::syncCinemaForOrientation(bool landscape) {
    if (!alive() || m_options.desktopUi)
        return;
    if (m_lastLandscape == landscape)
        return;
    const bool first = !m_lastLandscape.has_value();
    // Recorded before the checks below, so a rotation while minimised or in picture-in-picture
    // counts as seen and is not applied on return.
    m_lastLandscape = landscape;
    PlaybackProvider *p = m_playback.data();
    if (!p || p->isMinimized() || p->isInPip() || !p->isExpanded())
        return;
    // The first report can turn cinema mode on but not off: a page opened in portrait keeps a
    // cinema mode already set. Later turns are followed both ways, so landscape sets it and going
    // back to portrait clears it.
    if (first) {
        if (landscape && !p->session().cinemaMode)
            p->controls().setCinemaMode(true);
        return;
    }
    p->controls().setCinemaMode(landscape);
}

} // namespace kivo
