#pragma once

#include "models/media_item.h"
#include "platform/kivo_host.h"
#include "screens/player/tv_episode_picker_state.h"
#include "screens/player/tv_player_settings_overlay_state.h"
#include "screens/player/tv_vod_info_bar.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <tuple>

namespace kivo {

class AppModalHost;
struct MediaSegmentBundle;
class AppScaffoldMessenger;
class CaptionStyleProvider;
class DesktopPipChromeState;
class DesktopPlayerKeyboard;
class GesturePlayerControlsState;
class ItemActions;
class KivoRouter;
class LibraryProvider;
class PlaybackProvider;
class Texts;
class TvBackDispatcher;
class TvPlayerControlsState;

// "/home" when the path is exactly "/player", else none: where a player that
// could not pop its route goes instead.
std::optional<QString> playerLeaveHomeFallback(const QString &path);

// Minimises the player and opens the cast remote: in place of the full
// player's route, else above the current one; nothing while it is shown.
void handOffPlayerToCastRemote(PlaybackProvider *playback, KivoRouter *router);

// The library's skip segments of a title; none once the library is gone.
QCoro::Task<std::optional<MediaSegmentBundle>> playerLibrarySegments(QPointer<LibraryProvider> library,
                                                                     MediaItem item);

// The sizes of the player page's frame: the video beside or above the browse
// panel slot.
namespace PlayerPageFrame {

// Beside each other in landscape or when the rail is used.
bool sideBySide(bool landscape, bool useRail);
// The panel's width beside the video: 0.3 of the screen width clamped to
// 320..420 in the desktop layout or with the rail, else 0.42 of it.
double sidePanelWidth(double screenWidth, bool desktopOrRail);

struct Stacked {
    double videoHeight = 0;
    double panelExtent = 0;
    bool operator==(const Stacked &) const = default;
};
// Stacked in a W x H area: the video 16:9 over the panel, or the whole
// height when the panel is collapsed.
Stacked stacked(double width, double height, bool collapsed);

} // namespace PlayerPageFrame

// The full-screen player of the route "/player": brings the one playback
// session to the route's item and shows it in full view, holds the session's
// video surface while it lives, and decides what becomes of the session when
// it is left (minimised to the mini player, stopped, or left alone once it
// was handed off).
class PlayerScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    // The route's extra: a MediaItem value or its plain map.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The profile's caption look, handed to the session while the screen shows.
    Q_PROPERTY(QObject *captionStyle READ captionStyleObject WRITE setCaptionStyleObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    // The item actions of the app; the external player goes through them.
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    // The window's modal host: keys go to an open modal instead of the player.
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    // The window whose keys drive the controls in the desktop layout.
    Q_PROPERTY(QObject *keyWindow READ keyWindowObject WRITE setKeyWindowObject NOTIFY wiringChanged)
    // The router's key of the page that shows the screen (0: unknown).
    Q_PROPERTY(double pageKey READ pageKeyValue WRITE setPageKeyValue NOTIFY wiringChanged)
    // "player", "cast" (a cast session runs) or "handoff" (the minimised
    // session's placeholder).
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    // "gesture", "tvRemote" or "simpleTv".
    Q_PROPERTY(QString controlLayer READ controlLayer CONSTANT)
    // The state of the touch, mouse and keyboard controls; none on the TV
    // layers and before the screen is attached.
    Q_PROPERTY(QObject *gestureControls READ gestureControlsObject NOTIFY wiringChanged)
    // The state of the TV remote or simple TV controls; none on the gesture layer.
    Q_PROPERTY(QObject *tvControls READ tvControlsObject NOTIFY wiringChanged)
    // The TV layout's settings panel while it shows, else none.
    Q_PROPERTY(QObject *tvSettings READ tvSettingsObject NOTIFY tvSettingsChanged)
    // The TV layout's episode panel while it shows, else null.
    Q_PROPERTY(QObject *tvEpisodes READ tvEpisodesObject NOTIFY tvEpisodesChanged)
    // The left-edge title panel ("related" or "search") and its state.
    Q_PROPERTY(QObject *tvTitles READ tvTitlesObject NOTIFY tvTitlesChanged)
    Q_PROPERTY(QString tvTitlesKind READ tvTitlesKind NOTIFY tvTitlesChanged)
    // The TV remote layer's on-demand info bar and up-next card; none on
    // the other layers.
    Q_PROPERTY(QObject *tvInfoBar READ tvInfoBarObject NOTIFY wiringChanged)
    Q_PROPERTY(bool autofocus READ autofocus CONSTANT)
    Q_PROPERTY(bool openPending READ openPending NOTIFY stateChanged)
    Q_PROPERTY(bool unsettled READ unsettled NOTIFY stateChanged)
    Q_PROPERTY(bool handedOff READ handedOff NOTIFY stateChanged)
    // The loading badge: shown while the session loads without an error.
    Q_PROPERTY(bool loadingShown READ loadingShown NOTIFY overlaysChanged)
    Q_PROPERTY(QString loadingLabel READ loadingLabel NOTIFY overlaysChanged)
    Q_PROPERTY(QString loadingArtwork READ loadingArtwork NOTIFY overlaysChanged)
    // The failure overlay of the control layer; empty without an error.
    Q_PROPERTY(QString errorText READ errorText NOTIFY overlaysChanged)
    Q_PROPERTY(QString errorPlayUrl READ errorPlayUrl NOTIFY overlaysChanged)
    // The stream statistics: while the session's switch is on, on hosts
    // that play through libmpv.
    Q_PROPERTY(bool statsShown READ statsShown NOTIFY overlaysChanged)
    // Picture-in-picture is on: the video alone, without panel or controls.
    Q_PROPERTY(bool pipActive READ pipActive NOTIFY pipChanged)
    // The desktop mini window's chrome while picture-in-picture works
    // through it; none otherwise.
    Q_PROPERTY(QObject *pipChrome READ pipChromeObject NOTIFY pipChanged)

public:
    static inline const QString kViewPlayer = QStringLiteral("player");
    static inline const QString kViewCast = QStringLiteral("cast");
    static inline const QString kViewHandoff = QStringLiteral("handoff");

    // Runs the callback once after the next frame.
    using AfterFrame = std::function<void(std::function<void()>)>;
    struct Options {
        bool tvShell = false;
        bool desktopUi = true;
        KivoHostKind host = KivoHostKind::android;
        // Unset: the frame scheduler when one is installed, else the next
        // turn of the event loop.
        AfterFrame afterFrame;
        // The process's switches.
        static Options current();
    };

    explicit PlayerScreenModel(QObject *parent = nullptr);
    explicit PlayerScreenModel(Options options, QObject *parent = nullptr);
    // Disposal: stops the session unless it was handed off, is minimised or
    // in picture-in-picture, and gives the video surface back.
    ~PlayerScreenModel() override;

    void classBegin() override {}
    void componentComplete() override;

    void setRouter(KivoRouter *router);
    void setPlayback(PlaybackProvider *playback);
    void setItem(MediaItem item);
    void setTexts(Texts *texts);
    void setCaptionStyle(CaptionStyleProvider *captions);
    void setMessenger(AppScaffoldMessenger *messenger);
    void setModals(AppModalHost *modals);
    GesturePlayerControlsState *gestureControls() const { return m_gestureControls; }
    TvPlayerControlsState *tvControls() const;
    // The desktop layout's key routing; none on the other layouts.
    DesktopPlayerKeyboard *keyboard() const { return m_keyboard.get(); }
    // Takes the session into full view and claims its surface (once), then
    // runs the first open after the first frame. QML calls it on completion.
    void attach();
    // Releases the session as disposal does; nothing runs afterwards.
    void dispose();

    QString view() const { return m_view; }
    QString controlLayer() const;
    bool autofocus() const { return !m_options.desktopUi; }
    bool openPending() const { return m_openPending; }
    bool handedOff() const { return m_handedOff; }
    quint64 pageKey() const { return m_pageKey; }
    void setPageKey(quint64 key);
    // The item the screen shows: the session's current item, else the route's.
    MediaItem displayItem() const;
    // The session has an error text, opens content, awaits its first
    // playback or resolves a torrent.
    bool unsettled() const;

    bool loadingShown() const { return m_overlays.loadingShown; }
    QString loadingLabel() const { return m_overlays.loadingLabel; }
    QString loadingArtwork() const { return m_overlays.loadingArtwork; }
    QString errorText() const { return m_overlays.errorText; }
    QString errorPlayUrl() const { return m_overlays.errorPlayUrl; }
    bool statsShown() const { return m_overlays.statsShown; }
    bool pipActive() const { return m_pipActive; }
    DesktopPipChromeState *pipChrome() const { return m_pipChrome; }

    // The leave action of the control layers.
    Q_INVOKABLE void leavePlayer();
    Q_INVOKABLE void stopAndLeave();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleCinema();
    Q_INVOKABLE void toggleBrowsePanel();
    // The page frame for a W x H screen: "side" (beside the video, else
    // below it), "panelWidth", "videoHeight" and "panelExtent".
    Q_INVOKABLE QVariantMap browseFrame(double width, double height, bool useRail, bool collapsed) const;
    Q_INVOKABLE void openCaptionStyle();
    // Hands the stream playing to the external player.
    void openInExternalPlayer();
    // The top bar's cast button: the cast device sheet over the controls.
    void openCastSheet();
    // Escape: leaves an unsettled session and gives true; otherwise false.
    Q_INVOKABLE bool escapePressed();
    // The back request of the page (the route never pops by itself). On the
    // TV shell it goes through the back dispatcher first.
    Q_INVOKABLE void backRequested();
    // A back key of the TV layout: the shown controls' handler may consume
    // it; otherwise the screen leaves once, by the route's pop request
    // (`systemBack`: the platform's back, which also asks the route to pop)
    // or 180 ms later. False when the screen's route is not the current one.
    Q_INVOKABLE bool tvBackKey(bool systemBack);
    // The TV layout's back dispatcher, whose handler slot the TV controls
    // fill while they show.
    TvBackDispatcher &tvBack();
    Q_INVOKABLE void openTvSettings();
    void openTvEpisodes();
    void closeTvEpisodes();
    TvEpisodePickerState *tvEpisodes() const { return m_tvEpisodes; }
    Q_INVOKABLE void closeTvSettings();
    void openTvTitles(const QString &kind);
    void closeTvTitles();
    QObject *tvTitles() const { return m_tvTitles; }
    QString tvTitlesKind() const { return m_tvTitles ? m_tvTitlesKind : QString(); }
    TvPlayerSettingsOverlayState *tvSettings() const { return m_tvSettings; }
    // The screen's orientation after a frame; nothing in the desktop layout.
    Q_INVOKABLE void syncCinemaForOrientation(bool landscape);

    QCoro::Task<> leavePlayerTask();
    QCoro::Task<> minimizeTask();
    QCoro::Task<> stopAndLeaveTask();
    void leaveFullPlayerRoute();

signals:
    void wiringChanged();
    void viewChanged();
    void stateChanged();
    void overlaysChanged();
    void tvSettingsChanged();
    void pipChanged();
    void tvEpisodesChanged();
    void tvTitlesChanged();
    // The screen gave the session away: the focus goes from whatever holds it.
    void dropFocus();

private:
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    double pageKeyValue() const { return double(m_pageKey); }
    void setPageKeyValue(double key) { setPageKey(key > 0 ? quint64(key) : 0); }
    QObject *textsObject() const;
    QObject *captionStyleObject() const;
    void setCaptionStyleObject(QObject *captions);
    // Hands the caption look over to the session.
    void pushCaptionStyle();
    void watchCaptionStyle();
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);
    QObject *gestureControlsObject() const;
    QObject *tvControlsObject() const;
    // The TV layers' controls (player_screen_tv_controls.cpp).
    void makeTvControls();
    // The back dispatcher's handler when no panel shows: the TV controls'.
    void restoreTvBack();
    void tvPanelChanged();
    QObject *tvSettingsObject() const;
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    bool externalPlayerOffered() const;
    QObject *pipChromeObject() const;
    void syncPip();
    QObject *tvEpisodesObject() const;
    QObject *tvTitlesObject() const { return m_tvTitles.data(); }
    QObject *tvInfoBarObject() const { return m_tvInfoBar; }
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);
    QObject *keyWindowObject() const;
    void setKeyWindowObject(QObject *window);
    bool keysBelongElsewhere() const;
    void makeControls();
    void updateOverlays();
    void reconfigureControls();
    QVariant itemValue() const;
    void setItemValue(const QVariant &value);

    bool alive() const { return !m_disposed; }
    void afterFrame(std::function<void()> callback);
    QCoro::Task<> firstOpen();
    QCoro::Task<> firstOpenGuarded();
    void finishOpen();
    void onSessionChanged();
    void rebuild();
    void scheduleHandoffCheck();
    void replaceRouteWith(const QString &location);
    QString currentPath() const;
    bool routeIsCurrent() const;

    Options m_options;
    QPointer<KivoRouter> m_router;
    QPointer<PlaybackProvider> m_playback;
    QMetaObject::Connection m_sessionConnection;
    QPointer<Texts> m_texts;
    QPointer<CaptionStyleProvider> m_captionStyle;
    QMetaObject::Connection m_captionConnection;
    QPointer<AppScaffoldMessenger> m_messenger;
    QPointer<AppModalHost> m_modals;
    QPointer<ItemActions> m_actions;
    GesturePlayerControlsState *m_gestureControls = nullptr;
    QPointer<TvPlayerControlsState> m_tvControls;
    DesktopPipChromeState *m_pipChrome = nullptr;
    bool m_pipActive = false;
    std::unique_ptr<DesktopPlayerKeyboard> m_keyboard;
    std::unique_ptr<TvBackDispatcher> m_tvBack;
    QPointer<TvPlayerSettingsOverlayState> m_tvSettings;
    QPointer<TvPlayerSettingsOverlayState> m_spentTvSettings;
    QPointer<TvEpisodePickerState> m_tvEpisodes;
    QPointer<TvEpisodePickerState> m_spentTvEpisodes;
    QPointer<QObject> m_tvTitles;
    TvVodInfoBarState *m_tvInfoBar = nullptr;
    QPointer<QObject> m_spentTvTitles;
    QString m_tvTitlesKind;
    QPointer<QObject> m_keyWindow;
    // What the controls were last given.
    std::optional<std::pair<QString, std::optional<QString>>> m_controlsFor;
    struct Overlays {
        bool loadingShown = false;
        QString loadingLabel;
        QString loadingArtwork;
        QString errorText;
        QString errorPlayUrl;
        bool statsShown = false;
        bool operator==(const Overlays &) const = default;
    };
    Overlays m_overlays;
    MediaItem m_item;
    quint64 m_pageKey = 0;
    bool m_attached = false;
    bool m_disposed = false;
    // The screen left its route (popped it, or went elsewhere).
    bool m_popped = false;

    std::optional<bool> m_lastLandscape;
    bool m_handedOff = false;
    bool m_openPending = true;
    bool m_surfaceClaimed = false;
    bool m_handoffCheckPending = false;
    bool m_lastUnsettled = false;
    QString m_view = kViewPlayer;
    // (picture-in-picture, engine revision, minimised, sound only, casting)
    std::optional<std::tuple<bool, int, bool, bool, bool>> m_builtFor;
};

} // namespace kivo
