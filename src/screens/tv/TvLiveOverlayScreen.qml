import QtQuick
import QtQuick.Controls
import Kivo

// "/tv/watch": the live video full screen with, over it, the info bar, the
// typed digits, the browse panes and the hosted panels. The model decides
// everything (keys, zapping, timers, start-up); this view lays out.
FocusScope {
    id: screen
    objectName: "tvLiveOverlayScreen"
    required property KivoRouter router
    required property PlaybackProvider playback
    required property LibraryProvider library
    required property Texts texts
    property AppScaffoldMessenger messenger: null
    property AppModalHost modals: null
    property CaptionStyleProvider captionStyle: null
    readonly property alias model: live
    readonly property var t: texts.current

    // Panels the settings, guide and channel-schedule parts fill: each slot
    // holds a component taking `model` and `t`, and reports it in
    // `hostedPanels` (a slot without one keeps its entries hidden).
    property Component settingsPanel: Component {
        TvPlayerSettingsOverlay {
            state: screen.heldSettings
        }
    }
    property Component guidePanel: Component {
        TvLiveGuideOverlay {
            state: screen.heldGuide
            texts: screen.texts
            library: screen.library
        }
    }
    property Component schedulePanel: Component {
        TvEpgOverlay {
            state: screen.heldSchedule
        }
    }
    // The panel states, kept while their view unloads.
    property QtObject heldSettings: null
    property QtObject heldGuide: null
    property QtObject heldSchedule: null

    TvLivePanels {
        id: panels
        model: live
        onPanelsChanged: {
            if (panels.settings)
                screen.heldSettings = panels.settings
            if (panels.guide)
                screen.heldGuide = panels.guide
            if (panels.schedule)
                screen.heldSchedule = panels.schedule
        }
    }

    focus: true
    Component.onCompleted: Qt.callLater(live.start)
    Component.onDestruction: live.dispose()

    TvLiveOverlayModel {
        id: live
        library: screen.library
        playback: screen.playback
        router: screen.router
        texts: screen.texts
        messenger: screen.messenger
        modals: screen.modals
        captionStyle: screen.captionStyle
        hostedPanels: {
            const out = []
            if (screen.settingsPanel) out.push("settings")
            if (screen.guidePanel) out.push("guide")
            if (screen.schedulePanel) out.push("epg")
            return out
        }
        onFocusRoot: {
            // The root itself takes the keys, not the control it last held (a
            // scope gives its focus back to that one).
            const holder = screen.Window.activeFocusItem
            if (holder && holder !== root && root.activeFocus)
                holder.focus = false
            root.forceActiveFocus()
        }
        onFocusInfoPlay: if (infoLoader.item) infoLoader.item.playButton.forceActiveFocus()
        onFocusInfoBrowse: if (infoLoader.item) infoLoader.item.browseButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.black
    }

    PlaybackVideoSurface {
        id: surface
        objectName: "tvLiveVideo"
        anchors.fill: parent
        session: screen.playback
        texts: screen.texts
        hostsVideo: live.videoShown
    }

    // The root takes the keys no control inside took.
    FocusScope {
        id: root
        objectName: "tvLiveRoot"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            const playheadFocused = infoLoader.item ? infoLoader.item.playhead.activeFocus : false
            if (live.handleKey(event.key, event.isAutoRepeat, false, playheadFocused))
                event.accepted = true
        }

        BusyIndicator {
            objectName: "tvLiveSpinner"
            anchors.centerIn: parent
            visible: live.spinnerShown
            running: visible
        }

        Column {
            id: empty
            objectName: "tvLiveEmpty"
            visible: live.emptyShown && !live.spinnerShown
            anchors.centerIn: parent
            width: Math.min(480, parent.width - 96)
            spacing: 14
            onVisibleChanged: if (visible) Qt.callLater(function() { openSourcesButton.forceActiveFocus() })
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "live_tv"
                size: 64
                color: Theme.muted
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: live.hasSources ? screen.t.noLiveChannelsYet : screen.t.addSourceToWatchLive
                style: Theme.headingBold
                color: Theme.white
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: live.hasSources ? screen.t.liveEmptySyncHint : screen.t.liveEmptyPairHint
                style: Theme.lead
                color: Theme.textSecondary
            }
            TvLiveBarButton {
                id: openSourcesButton
                objectName: "tvLiveOpenSources"
                anchors.horizontalCenter: parent.horizontalCenter
                iconName: "dns"
                caption: screen.t.openSources
                KeyNavigation.down: homeButton
                onSelected: live.openSources()
            }
            TvLiveBarButton {
                id: homeButton
                objectName: "tvLiveHome"
                anchors.horizontalCenter: parent.horizontalCenter
                iconName: "home"
                caption: screen.t.navHome
                KeyNavigation.up: openSourcesButton
                onSelected: live.goHome()
            }
        }

        PlayerLoadingBadge {
            objectName: "tvLiveLoadingBadge"
            anchors.centerIn: parent
            visible: live.loadingBadgeShown
            enabled: false
            label: live.channelTitle
            artworkUrl: live.channelLogo
        }

        Column {
            objectName: "tvLiveError"
            visible: live.errorText.length > 0
            anchors.centerIn: parent
            width: Math.min(480, parent.width - 96)
            spacing: 16
            onVisibleChanged: if (visible) Qt.callLater(function() { retryButton.forceActiveFocus() })
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: live.errorText
                style: Theme.lead
                color: Theme.white
            }
            TvLiveBarButton {
                id: retryButton
                objectName: "tvLiveRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                iconName: "refresh"
                caption: screen.t.retry
                onSelected: live.retry()
            }
        }

        // The typed channel digits.
        Rectangle {
            objectName: "tvLiveDigits"
            visible: live.digits.length > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 48
            width: digitText.implicitWidth + 40
            height: digitText.implicitHeight + 20
            radius: Theme.radiusLg
            color: Theme.alpha(Theme.black, 0.87)
            border.width: 1
            border.color: Theme.accent
            AppText {
                id: digitText
                anchors.centerIn: parent
                text: live.digits
                style: Theme.tv.digits
                color: Theme.white
            }
        }

        Loader {
            id: infoLoader
            objectName: "tvLiveInfoLoader"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: live.infoShown && live.hasChannel
            sourceComponent: TvLiveInfoBar {
                model: live
                t: screen.t
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down || event.key === Qt.Key_Left
                            || event.key === Qt.Key_Right)
                        live.infoKeyMoved()
                }
            }
        }

        Loader {
            id: browseLoader
            objectName: "tvLiveBrowseLoader"
            anchors.fill: parent
            active: live.browseOpen
            focus: active
            sourceComponent: TvLiveBrowsePanes {
                model: live
                t: screen.t
                focus: true
            }
        }

        // The hosted panels: settings 420 wide and the channel schedule 440
        // wide at the right edge, the guide over the whole screen.
        Loader {
            objectName: "tvLiveGuideSlot"
            anchors.fill: parent
            active: live.overlay === "guide" && screen.guidePanel !== null && !!panels.guide
                    && screen.heldGuide === panels.guide
            focus: active
            sourceComponent: screen.guidePanel
        }
        Loader {
            objectName: "tvLiveSettingsSlot"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: 420
            active: live.overlay === "settings" && screen.settingsPanel !== null && !!panels.settings
                    && screen.heldSettings === panels.settings
            focus: active
            sourceComponent: screen.settingsPanel
        }
        Loader {
            objectName: "tvLiveScheduleSlot"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: 440
            active: live.overlay === "epg" && live.hasChannel && screen.schedulePanel !== null
                    && !!panels.schedule && screen.heldSchedule === panels.schedule
            focus: active
            sourceComponent: screen.schedulePanel
        }
    }
}
