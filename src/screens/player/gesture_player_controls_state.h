#pragma once

#include "core/clock.h"
#include "models/epg_program.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "screens/player/player_side_strip_gestures.h"
#include "services/input/gamepad_events.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class AppScaffoldMessenger;
class CaptionStyleProvider;
class CastDeviceSheet;
class FrameScheduler;
class NearbyProgrammesSheetModel;
class NowPlayingBannerState;
class GamepadService;
class PlaybackProvider;
class PlayerSettingsPanel;
class PlayerTimeline;
class Texts;
struct PlayerKeyEvent;

// Screen orientations the controls ask the platform for.
enum class PlayerOrientation { portraitUp, landscapeLeft, landscapeRight };

// The live DVR operations of the session the controls use; a session without
// them is never a live DVR one.
struct PlayerLiveDvr {
    std::function<bool()> canLiveDvr;
    // A live entry the engine plays with a length of its own: a film's timeline.
    std::function<bool()> playsFixedLength;
    std::function<bool()> isAtLiveEdge;
    // Wall-clock time at the playhead, milliseconds since the epoch.
    std::function<std::int64_t()> playbackWallClockMs;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> seekLiveDvrBy;
    std::function<QCoro::Task<>(std::int64_t)> seekLiveDvrToMs;
    std::function<bool()> hasCurrentProgram;
    std::function<QCoro::Task<bool>()> startOverCurrentProgram;
};

struct GesturePlayerControlsOptions {
    // The system clock when null.
    Clock *clock = nullptr;
    // Desktop layout (mouse and keyboard) or touch layout.
    bool desktop = true;
    MediaItem item;
    std::optional<QString> error;
    std::function<void()> onRetry;
    std::function<void()> onLeave;
    std::function<void()> onCaptionStyle;
    // The caption look the settings panel names; none: no caption row.
    QPointer<CaptionStyleProvider> captionStyle;
    // Hands the stream playing to another program; none: the settings panel
    // has no external player row.
    std::function<void()> onExternalPlayer;
    std::function<void()> onToggleCinema;
    std::function<void()> onToggleBrowsePanel;
    // Opens the cast device sheet; none: the top bar has no cast button.
    std::function<void()> onCast;
    // Skip segments of an item; none: the item has no skip button.
    std::function<QCoro::Task<std::optional<MediaSegmentBundle>>(MediaItem)> segmentsFor;
    PlayerLiveDvr dvr;
    // Applies preferred orientations where the platform has them.
    std::function<void(std::vector<PlayerOrientation>)> setPreferredOrientations;
    std::function<bool()> screenIsPortrait;
    AppScaffoldMessenger *messenger = nullptr;
    // The process-wide scheduler when null.
    FrameScheduler *frames = nullptr;
    // The controller's actions in the desktop layout; none: no controller.
    GamepadService *gamepad = nullptr;
    Texts *texts = nullptr;
};

// State of the gesture player controls: chrome visibility and its timers, the
// lock, the on-screen hint, the play/pause flash, taps, seek bursts and the
// skip segments of the item. The QML layer forwards pointer events here.
class GesturePlayerControlsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player screen's model")
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool lockChromeVisible READ lockChromeVisible NOTIFY changed)
    Q_PROPERTY(QString seekLabel READ seekLabelText NOTIFY changed)
    Q_PROPERTY(QString osdText READ osdTextValue NOTIFY changed)
    Q_PROPERTY(QString osdIcon READ osdIconValue NOTIFY changed)
    Q_PROPERTY(bool flashShowing READ flashShowing NOTIFY changed)
    Q_PROPERTY(bool flashPlaying READ flashPlayingValue NOTIFY changed)
    Q_PROPERTY(int flashSerial READ flashSerial NOTIFY changed)
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY changed)
    Q_PROPERTY(bool showVodRemaining READ showVodRemaining NOTIFY changed)
    Q_PROPERTY(QString skipLabel READ activeSkipLabel NOTIFY changed)
    Q_PROPERTY(bool desktop READ desktop CONSTANT)
    // ---- The chrome's values, from the session and the shown item.
    Q_PROPERTY(QObject *timeline READ timelineObject CONSTANT)
    // The now-playing banner above the bottom bar (NowPlayingBannerState).
    Q_PROPERTY(QObject *banner READ bannerObject CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitleLine READ subtitleLine NOTIFY changed)
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY changed)
    Q_PROPERTY(bool detailIsProgramme READ detailIsProgramme NOTIFY changed)
    Q_PROPERTY(QString nextLine READ nextLine NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    // The play button's action and the seek buttons work (no failure shown).
    Q_PROPERTY(bool transportEnabled READ transportEnabled NOTIFY changed)
    Q_PROPERTY(bool episodeButtons READ episodeButtons NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(bool cinemaMode READ cinemaMode NOTIFY changed)
    // The in-player browse panel shows (not collapsed, not in cinema mode).
    Q_PROPERTY(bool browsePanelShown READ browsePanelShown NOTIFY changed)
    // Drawn and taking pointers: the chrome shows and the controls are not locked.
    Q_PROPERTY(bool chromeShown READ chromeShown NOTIFY changed)
    Q_PROPERTY(bool cursorHidden READ cursorHidden NOTIFY changed)
    Q_PROPERTY(int seekDirection READ seekDirectionValue NOTIFY changed)
    // The open settings panel, or null.
    Q_PROPERTY(QObject *settingsPanel READ settingsPanelObject NOTIFY changed)
    // The offer of a lower media-server quality; empty while none is made.
    Q_PROPERTY(QString slowLoadText READ slowLoadText NOTIFY changed)
    Q_PROPERTY(bool castButton READ castButton CONSTANT)
    // The top bar's picture-in-picture button shows.
    Q_PROPERTY(bool canEnterPip READ canEnterPip NOTIFY changed)
    Q_PROPERTY(bool casting READ casting NOTIFY changed)
    // The cast device sheet shown over the controls, or null.
    Q_PROPERTY(QObject *castSheet READ castSheetObject NOTIFY changed)
    // A hold plays at 2x: the chrome shows the boost badge.
    Q_PROPERTY(bool holdBoosting READ holdBoosting NOTIFY changed)
    // The chosen speed as the chrome names it ("1x", "1.5x").
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY changed)
    // The bottom bar's volume (0..100) and its label, and whether it has the
    // speed chip (not for a live stream without a DVR window).
    Q_PROPERTY(double volumeLevel READ volumeLevel NOTIFY changed)
    Q_PROPERTY(QString volumeLabel READ volumeLabel NOTIFY changed)
    Q_PROPERTY(bool speedChip READ speedChip NOTIFY changed)
    // The controls' own sheet: "" (none), "shortcuts" or "speed".
    Q_PROPERTY(QString sheet READ sheet NOTIFY changed)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY changed)
    // The shortcuts sheet's rows: {keys, description}.
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRows NOTIFY changed)
    // The speed picker's rows: {label, rate, inCycle, current}, and its hint.
    Q_PROPERTY(QVariantList speedRows READ speedRows NOTIFY changed)
    Q_PROPERTY(QString speedHint READ speedHint NOTIFY changed)
    // A tap on the banner or the top bar's title block opens the nearby
    // programmes: a live channel plays and its programme is known.
    Q_PROPERTY(bool nearbyAvailable READ nearbyAvailable NOTIFY changed)
    // The nearby programmes sheet while it is open (NearbyProgrammesSheetModel), or null.
    Q_PROPERTY(QObject *nearbySheet READ nearbySheetObject NOTIFY changed)

public:
    static constexpr std::int64_t kHideMs = 3000;
    static constexpr std::int64_t kOsdMs = 1300;
    static constexpr std::int64_t kFlashMs = 700;
    static constexpr std::int64_t kSeekBurstMs = 300;
    static constexpr std::int64_t kPendingChromeMs = 300;
    static constexpr std::int64_t kHoverRearmUs = 500'000;
    static constexpr int kSeekStepSeconds = 10;
    static constexpr std::int64_t kSpaceHoldMs = 280;

    GesturePlayerControlsState(PlaybackProvider &playback, GesturePlayerControlsOptions options,
                               QObject *parent = nullptr);
    ~GesturePlayerControlsState() override;

    // The element is set up: reads the rate, arms the hide timer and starts
    // following the session; the segments load after the next frame.
    void insert();
    // The screen rebuilt the controls with a new item or error.
    void reconfigure(const MediaItem &item, std::optional<QString> error);
    // Stops timers and subscriptions; the state does nothing afterwards.
    void dispose();
    bool disposed() const { return m_disposed; }

    // ---- Pointer input from the picture (local positions).
    Q_INVOKABLE void pointerDown(double x, double y);
    Q_INVOKABLE void setWidth(double width) { m_width = width; }
    Q_INVOKABLE void handleTap();
    Q_INVOKABLE void handleDesktopTap();
    Q_INVOKABLE void mouseHover();
    // A hover at a local position; the same position again is no move.
    Q_INVOKABLE void mouseMoved(double x, double y);
    // The next tap ends a hold or strip gesture and is ignored.
    void swallowNextTap() { m_swallowNextTap = true; }
    bool swallowsNextTap() const { return m_swallowNextTap; }
    Q_INVOKABLE void setHeight(double height) { m_height = height; }

    // ---- Side strips, hold-to-boost, speed and volume.
    enum class HoldBoostSource { space, pointer };
    static constexpr std::int64_t kHoldBoostArmMs = 280;
    static constexpr double kHoldBoostRate = 2.0;
    static constexpr double kVolumeStep = 5;
    // A move of the pointer that went down on the picture; `touch` for a
    // finger or a stylus.
    Q_INVOKABLE void pointerMoved(double x, double y, bool touch);
    // The pointer went up or was cancelled.
    Q_INVOKABLE void pointerUp();
    bool sideStripEnabled() const;
    bool stripActive() const { return m_stripActive; }
    std::optional<PlayerSideStripKind> stripKind() const { return m_stripKind; }
    void beginHoldBoost(HoldBoostSource source, bool playIfPaused = false);
    void releaseHoldBoostSource(HoldBoostSource source);
    void endHoldBoost();
    bool holdBoosting() const { return m_holdBoosting; }
    bool holdBoostHeldBy(HoldBoostSource source) const;
    bool boostRatePending() const { return m_boostRatePending; }
    // A speed the user chose: the boost returns to it.
    void setRate(double rate);
    // Steps through the speed cycle (wrapping at both ends).
    Q_INVOKABLE void stepSpeed(int direction);
    Q_INVOKABLE void cycleSpeed() { stepSpeed(1); }
    QString rateLabel() const;
    QCoro::Task<> nudgeVolume(double delta);
    QCoro::Task<> toggleMute();
    // The mouse wheel over the picture: up raises the volume.
    Q_INVOKABLE void wheel(double deltaY);
    double volumeLevel() const;
    QString volumeLabel() const;
    bool speedChip() const;
    Q_INVOKABLE void setVolumeLevel(double volume);
    Q_INVOKABLE void toggleMuteNow() { startTask(toggleMute()); }
    // A controller action: true when it was taken.
    bool handleGamepad(GamepadAction action);

    // ---- Menus and sheets.
    // The right-click menu's entries: {value, icon, label}; empty while locked.
    Q_INVOKABLE QVariantList contextMenuEntries() const;
    // The menu opens: false while locked (no menu), else wakes the chrome.
    Q_INVOKABLE bool openContextMenu();
    Q_INVOKABLE void chooseContextEntry(const QString &value);
    Q_INVOKABLE void showShortcutsSheet();
    // The speed picker: a row's tap picks its speed, its box adds it to or
    // takes it from the cycle (never the last one).
    Q_INVOKABLE void pickSpeed();
    Q_INVOKABLE void chooseSpeed(double rate);
    Q_INVOKABLE void toggleCycleSpeed(double rate);
    Q_INVOKABLE void closeSheet();
    Q_INVOKABLE static double overlayPanelWidth(double screenWidth);
    QString sheet() const { return m_sheet; }
    bool sheetOpen() const { return !m_sheet.isEmpty(); }
    QString sheetTitle() const;
    QVariantList shortcutRows() const;
    QVariantList speedRows() const;
    QString speedHint() const;

    // ---- The nearby programmes sheet (gesture_player_controls_nearby.cpp).
    // Opens the sheet of the live channel (nothing while locked, without a
    // live channel or while another panel is open) and fetches its guide;
    // the chrome stays up until it closes.
    Q_INVOKABLE void openNearbyProgrammes();
    // A programme picked in the sheet: the airing one jumps live, a future
    // one tells when it starts, a past one seeks the DVR window or opens as
    // catch-up (or tells that it cannot).
    QCoro::Task<> playGuideProgramme(MediaItem channel, EpgProgram programme);
    bool nearbyAvailable() const { return m_chrome.nearbyAvailable && !m_locked; }
    NearbyProgrammesSheetModel *nearbySheet() const;
    QObject *nearbySheetObject() const;
    bool nearbySheetOpen() const;

    // ---- Chrome.
    Q_INVOKABLE void armHideTimer();
    // While a chrome button has the keyboard focus the chrome stays shown.
    Q_INVOKABLE void setKeyFocusInChrome(bool focused);
    Q_INVOKABLE void wakeChrome();
    Q_INVOKABLE void toggleChrome();
    Q_INVOKABLE void setLocked(bool locked);
    void showOsd(const QString &text, const QString &icon);
    Q_INVOKABLE void showVolumeHint(const QString &text);
    Q_INVOKABLE void exitCinemaOrLeave();
    int sideFor(std::optional<QPointF> position) const;

    // ---- Play, seek and time labels.
    // Sends the toggle without waiting for it.
    Q_INVOKABLE void togglePlay(bool force = false);
    void flashPlayPause(bool playing);
    void nudgeSeek(int direction, bool keepChrome = false, int stepSeconds = kSeekStepSeconds);
    Q_INVOKABLE void seekBySeconds(int seconds) { seekBy(std::chrono::seconds(seconds)); }
    void seekBy(std::chrono::milliseconds delta);
    void clearSeekBurst(bool commitPending = false);
    QCoro::Task<> seekToFraction(double fraction);
    Q_INVOKABLE void beginScrub();
    Q_INVOKABLE void endScrub();
    Q_INVOKABLE void toggleVodRemaining();
    QCoro::Task<> toggleLiveScrubMode();
    QCoro::Task<> startOver();

    // ---- Chrome buttons.
    // The top bar's minimise: leaves the player (docking a settled session).
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleCinemaMode();
    Q_INVOKABLE void toggleBrowsePanel();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void playNext();
    // Opens the settings panel (nothing while locked or while it is open);
    // the chrome stays up until it closes.
    Q_INVOKABLE void openSettings();
    PlayerSettingsPanel *settingsPanel() const;
    QObject *settingsPanelObject() const;
    bool settingsOpen() const;
    // The slow-load prompt: reopen one quality lower, or hide it until the next open.
    Q_INVOKABLE void tryLowerQuality();
    Q_INVOKABLE void dismissLowerQuality();
    // The top bar's cast button: opens the cast device sheet.
    bool castButton() const { return static_cast<bool>(m_options.onCast); }
    bool casting() const { return m_chrome.casting; }
    Q_INVOKABLE void openCast();
    bool canEnterPip() const { return m_chrome.canEnterPip; }
    // Picture-in-picture from the top bar or the menu: a failure shows a
    // message; from the P key it is silent.
    Q_INVOKABLE void enterPip() { startTask(enterPipTask(true)); }
    QCoro::Task<> enterPipTask(bool tellFailure);
    // Shows the sheet over the controls until it closes; false once disposed.
    bool presentCastSheet(CastDeviceSheet *sheet);
    QObject *castSheetObject() const;
    bool castSheetOpen() const;

    // ---- Keys of the desktop layout.
    // True when the key was handled.
    bool onKeyEvent(const PlayerKeyEvent &event);
    void onSpaceKeyDown();
    void onSpaceKeyUp();
    // The keyboard left the player while a key may be held.
    void onKeyboardFocusLost();
    bool spaceDown() const { return m_spaceDown; }

    // ---- Skip segments.
    QCoro::Task<> skipActiveSegment();
    Q_INVOKABLE void skipActiveSegmentNow() { startTask(skipActiveSegment()); }
    QString skipLabel(MediaSegmentType type) const;
    void onPosition(std::chrono::milliseconds position);

    // ---- Read by the chrome and the tests.
    bool desktop() const { return m_options.desktop; }
    bool chromeVisible() const { return m_chromeVisible; }
    bool locked() const { return m_locked; }
    bool lockChromeVisible() const { return m_lockChromeVisible; }
    const std::optional<QString> &seekLabel() const { return m_seekLabel; }
    QString seekLabelText() const { return m_seekLabel.value_or(QString()); }
    std::optional<int> seekBurstDirection() const { return m_seekBurstDirection; }
    int seekBurstSeconds() const { return m_seekBurstSeconds; }
    std::optional<std::chrono::milliseconds> seekBurstTarget() const { return m_seekBurstTarget; }
    QString osdTextValue() const { return m_osdText.value_or(QString()); }
    QString osdIconValue() const { return m_osdIcon.value_or(QString()); }
    bool flashShowing() const { return m_flashPlaying.has_value(); }
    bool flashPlayingValue() const { return m_flashPlaying.value_or(false); }
    int flashSerial() const { return m_flashSerial; }
    bool scrubbing() const { return m_scrubbing; }
    bool showVodRemaining() const { return m_showVodRemaining; }
    const std::optional<MediaSegment> &activeSegment() const { return m_activeSegment; }
    QString activeSkipLabel() const;
    bool hideTimerActive() const { return m_hideTimer.active(); }
    double selectedRate() const { return m_selectedRate; }
    bool sessionUnsettled() const;
    PlayerTimeline &timeline() const { return *m_timeline; }
    QObject *timelineObject() const;
    NowPlayingBannerState &banner() const { return *m_banner; }
    QObject *bannerObject() const;
    // The shown item is a live channel; live channels without a DVR window
    // are always at their live edge.
    bool live() const;
    bool atLiveEdge() const;
    QString title() const { return m_chrome.title; }
    QString subtitleLine() const { return m_chrome.subtitleLine; }
    QString detailLine() const { return m_chrome.detailLine; }
    // The detail line names the programme airing at the playhead.
    bool detailIsProgramme() const { return m_chrome.detailIsProgramme; }
    // "Next · " with the next programme's title and start, live-like items only.
    QString nextLine() const { return m_chrome.nextLine; }
    QString slowLoadText() const { return m_chrome.slowLoadText; }
    bool playing() const { return m_chrome.playing; }
    bool transportEnabled() const { return !m_chrome.failed; }
    bool episodeButtons() const { return m_chrome.canPrevious || m_chrome.canNext; }
    bool canPrevious() const { return m_chrome.canPrevious && !m_chrome.failed; }
    bool canNext() const { return m_chrome.canNext && !m_chrome.failed; }
    bool cinemaMode() const { return m_chrome.cinema; }
    bool browsePanelShown() const { return m_chrome.browsePanelShown; }
    bool chromeShown() const { return m_chromeVisible && !m_locked; }
    bool cursorHidden() const;
    int seekDirectionValue() const { return m_seekBurstDirection.value_or(1); }

signals:
    void changed();

private:
    void setState(const std::function<void()> &change);
    void postFrame(std::function<void()> step);
    void startTask(QCoro::Task<> task);
    void armLockHideTimer();
    void ensureChromeWhileAbandoning();
    void onSessionChanged();
    void flushSeekCommit();
    void resetSegments();
    void loadSegments();
    QCoro::Task<> loadSegmentsTask();
    std::optional<MediaItem> currentItem() const;
    bool isLiveDvr() const;
    std::int64_t nowUs() const { return m_clock->nowUs(); }
    AppLocalizations texts() const;
    std::optional<MediaItem> shownItem() const;
    void refreshChrome();
    void armProgrammeEnd(std::optional<std::int64_t> endMs);

    // What the chrome draws of the session; signalled when it changes.
    struct Chrome {
        QString shownId;
        QString title;
        QString subtitleLine;
        QString detailLine;
        bool detailIsProgramme = false;
        QString nextLine;
        QString slowLoadText;
        bool playing = false;
        bool loading = false;
        bool failed = false;
        bool canPrevious = false;
        bool canNext = false;
        bool cinema = false;
        bool browsePanelShown = false;
        bool casting = false;
        double volume = 0;
        bool canEnterPip = false;
        bool nearbyAvailable = false;
        bool operator==(const Chrome &) const = default;
    };
    // The shown item's texts, worked out again when the item or the library changes.
    struct ItemTexts {
        QString id;
        QString title;
        QString sourceLabel;
        QString qualityLabel;
        // The shown item's own source, named beside a media-server quality.
        QString itemSourceLabel;
        QString detail;
        bool liveLike = false;
    };

    QPointer<PlaybackProvider> m_playback;
    GesturePlayerControlsOptions m_options;
    QPointer<PlayerSettingsPanel> m_settingsPanel;
    QPointer<CastDeviceSheet> m_castSheet;
    QPointer<NearbyProgrammesSheetModel> m_nearbySheet;
    void tellSnack(const QString &text);
    Clock *m_clock;
    bool m_inserted = false;
    bool m_disposed = false;
    double m_width = 0;
    QMetaObject::Connection m_sessionConnection;
    QMetaObject::Connection m_libraryConnection;
    QMetaObject::Connection m_qualityConnection;
    QMetaObject::Connection m_scrubConnection;
    PlayerTimeline *m_timeline = nullptr;
    NowPlayingBannerState *m_banner = nullptr;
    Chrome m_chrome;
    std::optional<ItemTexts> m_itemTexts;
    bool m_spaceDown = false;
    bool m_spaceTapPending = false;
    Clock::Timer m_spaceHoldTimer;

    void armHoldBoostAt(QPointF position);
    QCoro::Task<> applyRate(double rate);
    QCoro::Task<> restoreAfterBoost(double rate, int generation);
    void applyStripDelta(double dy);
    QCoro::Task<> beginBrightnessStrip();
    void endStrip();
    void onReportedRate(double rate);
    void openSheet(const QString &sheet);
    QString m_sheet;
    QPointer<GamepadService> m_gamepad;
    int m_gamepadHandler = 0;
    double m_height = 0;
    bool m_holdBoosting = false;
    bool m_holdBySpace = false;
    bool m_holdByPointer = false;
    bool m_boostRatePending = false;
    int m_holdBoostGeneration = 0;
    Clock::Timer m_holdBoostArmTimer;
    bool m_stripActive = false;
    std::optional<PlayerSideStripKind> m_stripKind;
    std::optional<QPointF> m_stripOrigin;
    double m_stripStartVolume = 100;
    double m_stripStartBrightness = 0.5;
    bool m_brightnessReady = false;
    std::optional<double> m_pendingBrightnessDelta;
    bool m_brightnessTouched = false;
    int m_stripSerial = 0;

    bool m_chromeVisible = true;
    double m_restoreRate = 1.0;
    double m_selectedRate = 1.0;
    bool m_locked = false;
    bool m_lockChromeVisible = false;
    std::optional<QString> m_seekLabel;
    Clock::Timer m_hideTimer;
    // Draws the top bar's programme lines again when the programme ends.
    Clock::Timer m_programmeEndTimer;
    std::optional<std::int64_t> m_programmeEndMs;
    Clock::Timer m_seekBurstTimer;
    Clock::Timer m_pendingChromeTimer;
    std::optional<int> m_lastTapSide;
    std::optional<std::int64_t> m_lastTapAt;
    bool m_swallowNextTap = false;
    std::optional<QPointF> m_pointerDownAt;
    std::optional<int> m_seekBurstDirection;
    int m_seekBurstSeconds = 0;
    std::optional<std::chrono::milliseconds> m_seekBurstTarget;
    std::optional<std::int64_t> m_seekBurstWallClockMs;
    std::optional<std::chrono::milliseconds> m_seekBurstDvrDelta;
    bool m_seekCommitPending = false;
    bool m_scrubbing = false;
    bool m_keyFocusInChrome = false;
    bool m_showVodRemaining = false;
    std::optional<MediaSegmentBundle> m_segments;
    std::optional<MediaSegment> m_activeSegment;
    bool m_autoSkipDone = false;
    std::optional<QString> m_segmentsItemId;
    std::optional<QString> m_osdText;
    std::optional<QString> m_osdIcon;
    Clock::Timer m_osdTimer;
    std::optional<std::int64_t> m_lastHoverAt;
    std::optional<QPointF> m_lastHoverPosition;
    std::optional<std::int64_t> m_lastDesktopClickAt;
    std::optional<bool> m_flashPlaying;
    int m_flashSerial = 0;
    Clock::Timer m_flashTimer;
    std::optional<std::int64_t> m_lastToggleAt;
};

} // namespace kivo
