import QtQuick
import QtQuick.Controls
import Kivo

// The full-screen player of "/player": the session's picture on black with
// the control layer over it, and the loading layer above both. The model
// brings the session to the route's item and decides what leaving does.
FocusScope {
    id: screen
    objectName: "playerScreen"
    required property KivoRouter router
    required property PlaybackProvider playback
    required property Texts texts
    property AppScaffoldMessenger messenger: null
    property AppModalHost modals: null
    property CaptionStyleProvider captionStyle: null
    property ItemActions actions: null
    // The route's extra (the item) and the router's key of this page.
    property var item: null
    property real pageKey: 0
    readonly property alias model: player
    // The picture takes the arrows (seeks); the page moves no focus onto a control.
    readonly property bool holdsArrowKeys: true

    focus: true

    PlayerScreenModel {
        id: player
        router: screen.router
        playback: screen.playback
        texts: screen.texts
        messenger: screen.messenger
        modals: screen.modals
        captionStyle: screen.captionStyle
        actions: screen.actions
        keyWindow: screen.Window.window
        item: screen.item
        pageKey: screen.pageKey
        onDropFocus: {
            const holder = screen.Window.activeFocusItem
            if (holder)
                holder.focus = false
        }
    }

    // Escape leaves an unsettled session; otherwise the control layer has it.
    Shortcut {
        sequence: "Escape"
        autoRepeat: true
        enabled: player.unsettled && player.view === "player"
        onActivated: player.escapePressed()
    }
    // The route never pops by itself: Back asks the model. On the TV layers
    // Escape and Back go through its back dispatcher (Back is the platform's
    // back, which also asks the route to pop).
    Keys.onPressed: (event) => {
        if (player.controlLayer !== "gesture" && (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)) {
            // A held key's repeats are swallowed: one press, one decision.
            if (event.isAutoRepeat || player.tvBackKey(event.key === Qt.Key_Back))
                event.accepted = true
        } else if (event.key === Qt.Key_Back) {
            event.accepted = true
            player.backRequested()
        } else if (player.tvControls && player.view === "player" && !player.pipActive
                   && player.tvControls.handleKey(event.key, event.isAutoRepeat)) {
            // The TV control layer's key table (seeks, quick access, panels, skips).
            event.accepted = true
        }
    }
    Component.onCompleted: {
        if (player.autofocus) {
            screen.forceActiveFocus()
            // The page that holds the screen is placed in its stack after this.
            Qt.callLater(function() {
                if (screen.visible && screen.Window.window)
                    screen.forceActiveFocus()
            })
        }
        Qt.callLater(syncOrientation)
    }

    function syncOrientation() {
        if (width > 0 && height > 0)
            player.syncCinemaForOrientation(width > height)
    }
    onWidthChanged: Qt.callLater(syncOrientation)
    onHeightChanged: Qt.callLater(syncOrientation)

    Rectangle {
        anchors.fill: parent
        color: Theme.black
    }

    Item {
        id: page
        objectName: "playerPage"
        anchors.fill: parent
        visible: player.view === "player"

        // The video beside the browse panel (landscape or rail), else above it.
        readonly property var frame: player.browseFrame(width, height, Theme.useRail, !browse.shown)
        // In picture-in-picture the video shows alone.
        readonly property bool panelShown: browse.shown && player.controlLayer === "gesture" && !player.pipActive
        readonly property real panelWidth: panelShown && frame.side ? frame.panelWidth : 0
        readonly property real panelHeight: panelShown && !frame.side ? frame.panelExtent : 0

        PlayerBrowsePanelModel {
            id: browse
            playback: screen.playback
            texts: screen.texts
            messenger: screen.messenger
            actions: screen.actions
            // A series opens its page; from the episodes button the player
            // steps aside first.
            onSeriesRequested: (series, leavePlayer) => {
                if (leavePlayer)
                    screen.router.pop()
                screen.router.pushLocation("/series", series)
            }
        }

        Item {
            id: videoStack
            objectName: "playerVideoStack"
            x: 0
            y: 0
            width: parent.width - page.panelWidth
            height: page.panelHeight > 0 ? page.frame.videoHeight : parent.height

            PlaybackVideoSurface {
                id: surface
                objectName: "playerVideoSurface"
                anchors.fill: parent
                session: screen.playback
                texts: screen.texts
                hostsVideo: player.view === "player"
                controls: player.controlLayer === "gesture" ? gestureControls : null
            }

            // The TV layers' remote controls over the picture.
            Loader {
                objectName: "tvControlsSlot"
                anchors.fill: parent
                active: player.tvControls !== null && player.view === "player" && !player.pipActive
                sourceComponent: player.controlLayer === "simpleTv" ? simpleTvControls : tvRemoteControls
            }

            // The loading badge's layer: above the controls, taking no input.
            Item {
                id: loadingLayer
                objectName: "playerLoadingLayer"
                anchors.fill: parent
                enabled: false
                PlayerLoadingBadge {
                    anchors.centerIn: parent
                    visible: player.loadingShown
                    label: player.loadingLabel
                    artworkUrl: player.loadingArtwork
                }
            }

            // The ad chrome, above the picture and the loading layer.
            VastAdOverlay {
                anchors.fill: parent
                playback: screen.playback
                texts: screen.texts
                tvShell: player.controlLayer !== "gesture"
                // Clear of the player's top and bottom bars while they show.
                readonly property bool chromeShown: player.controlLayer === "gesture" && player.gestureControls
                                                    ? player.gestureControls.chromeShown : false
                safeTop: chromeShown ? 64 : 0
                safeBottom: chromeShown ? 74 : 0
            }

            // The desktop mini window's own chrome over the picture.
            Loader {
                anchors.fill: parent
                active: player.pipChrome !== null
                sourceComponent: DesktopPipChrome {
                    state: player.pipChrome
                    texts: screen.texts
                }
            }
        }

        // The browse panel's slot: it takes no space while collapsed but
        // stays built, keeping its state.
        Item {
            objectName: "playerBrowseSlot"
            x: page.panelWidth > 0 ? videoStack.width : 0
            y: page.panelHeight > 0 ? videoStack.height : 0
            width: page.panelWidth > 0 ? page.panelWidth : page.width
            height: page.panelWidth > 0 ? page.height : page.panelHeight
            visible: page.panelWidth > 0 || page.panelHeight > 0
            clip: true
            PlayerBrowsePanel {
                anchors.fill: parent
                panel: browse
                texts: screen.texts
            }
        }
    }

    // Tells once that the sleep timer paused playback.
    SleepTimerFeedback {
        playback: screen.playback
        messenger: screen.messenger
        texts: screen.texts
    }

    // The stream statistics above the page, taking no input; built while the
    // page lives, shown while the session's switch is on.
    Item {
        objectName: "playerStatsLayer"
        x: 12
        y: 12
        width: stats.implicitWidth
        height: stats.implicitHeight
        z: 1
        enabled: false
        visible: player.statsShown && player.view === "player"
        StreamStatsOverlay {
            id: stats
            playback: screen.playback
        }
    }

    // The TV remote layer's up-next card, over the controls' chrome.
    Item {
        id: tvChrome
        objectName: "tvVodChromeLayer"
        anchors.fill: parent
        z: 1
        readonly property var bar: player.tvInfoBar
        visible: !!bar && player.view === "player"
        Loader {
            id: tvUpNextSlot
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 48
            // Above the chrome's progress and button rows.
            anchors.bottomMargin: 200
            active: !!tvChrome.bar && tvChrome.bar.upNext.visible
            sourceComponent: TvUpNextCard {
                upNext: tvChrome.bar.upNext
                t: screen.texts.current
            }
            focus: active
            onLoaded: Qt.callLater(function() {
                if (tvUpNextSlot.item) {
                    tvUpNextSlot.forceActiveFocus()
                    tvUpNextSlot.item.focusPlayNow()
                }
            })
        }
        Connections {
            target: tvUpNextSlot
            function onActiveChanged() {
                if (!tvUpNextSlot.active && screen.visible)
                    Qt.callLater(function() { screen.forceActiveFocus() })
            }
        }
    }

    // The TV layout's settings panel at the right edge, over the picture;
    // the focus comes back to the screen when it closes.
    Loader {
        id: tvSettingsSlot
        objectName: "tvPlayerSettingsSlot"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        z: 2
        active: !!player.tvSettings && !!held && held === player.tvSettings && player.view === "player"
        // The panel keeps its state while it unloads.
        property QtObject held: null
        Connections {
            target: player
            function onTvSettingsChanged() {
                if (player.tvSettings)
                    tvSettingsSlot.held = player.tvSettings
            }
        }
        sourceComponent: TvPlayerSettingsOverlay {
            state: tvSettingsSlot.held
        }
        onActiveChanged: {
            if (!active && screen.visible)
                screen.forceActiveFocus()
        }
    }

    // The TV layout's episode panel at the left edge, over the picture.
    Loader {
        id: tvEpisodesSlot
        objectName: "tvEpisodePickerSlot"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        z: 2
        active: !!player.tvEpisodes && !!held && held === player.tvEpisodes && player.view === "player"
        property QtObject held: null
        Connections {
            target: player
            function onTvEpisodesChanged() {
                if (player.tvEpisodes)
                    tvEpisodesSlot.held = player.tvEpisodes
            }
        }
        sourceComponent: TvEpisodePickerOverlay {
            state: tvEpisodesSlot.held
        }
        onActiveChanged: {
            if (!active && screen.visible)
                screen.forceActiveFocus()
        }
    }

    // The TV layout's related-titles or library-search panel at the left edge.
    Loader {
        id: tvTitlesSlot
        objectName: "tvTitlesSlot"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        z: 2
        active: !!player.tvTitles && !!held && held === player.tvTitles && player.view === "player"
        property QtObject held: null
        property string kind: ""
        Connections {
            target: player
            function onTvTitlesChanged() {
                if (player.tvTitles) {
                    tvTitlesSlot.kind = player.tvTitlesKind
                    tvTitlesSlot.held = player.tvTitles
                }
            }
        }
        sourceComponent: kind === "search" ? tvSearchPanel : tvRelatedPanel
        onActiveChanged: {
            if (!active && screen.visible)
                screen.forceActiveFocus()
        }
    }
    Component {
        id: tvRelatedPanel
        TvRelatedOverlay {
            state: tvTitlesSlot.held
        }
    }
    Component {
        id: tvSearchPanel
        TvLibrarySearchOverlay {
            state: tvTitlesSlot.held
            router: screen.router
        }
    }

    Component {
        id: gestureControls
        GesturePlayerControls {
            objectName: "playerControlLayer"
            // Nothing drawn and no input while picture-in-picture is on.
            visible: !player.pipActive
            enabled: visible
            controls: player.gestureControls
            texts: screen.texts
            errorText: player.errorText
            errorPlayUrl: player.errorPlayUrl
            backAction: () => player.leavePlayer()
            retryAction: () => player.retry()
        }
    }

    Component {
        id: tvRemoteControls
        TvRemotePlayerControls {
            controls: player.tvControls
            texts: screen.texts
            focusHome: screen
        }
    }
    Component {
        id: simpleTvControls
        SimpleTvPlayerControls {
            controls: player.tvControls
            texts: screen.texts
            focusHome: screen
        }
    }
}
