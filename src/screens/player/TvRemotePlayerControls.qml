import QtQuick
import Kivo

// The TV shell's remote controls of on-demand playback: the title at the top
// and the progress and transport rows at the bottom while the chrome shows,
// the skip pill of an active segment and the failure overlay. Keys reach the
// model from the player screen; in quick access the play/pause button takes
// the focus and the arrows move it along the row.
Item {
    id: root
    objectName: "tvRemotePlayerControls"
    required property TvRemotePlayerControlsState controls
    required property Texts texts
    // Takes the focus back when quick access ends.
    property Item focusHome: null
    readonly property var t: texts ? texts.current : null
    // Also behind the up-next card.
    readonly property bool barShown: controls.chromeVisible && !controls.panelOpen && controls.errorText.length === 0

    // A tap anywhere shows the chrome.
    MouseArea {
        anchors.fill: parent
        onClicked: root.controls.bump()
    }

    Connections {
        target: root.controls
        function onChromeChanged() {
            if (root.controls.quickAccess)
                Qt.callLater(root.focusPlay)
            else if (!root.controls.panelOpen && !root.controls.upNextShown && root.focusHome
                     && !root.focusHome.activeFocus && root.focusHome.visible)
                root.focusHome.forceActiveFocus()
        }
    }
    function focusPlay() {
        if (root.controls.quickAccess && bar.visible && transport.playButton)
            transport.playButton.forceActiveFocus()
    }

    PlayerErrorOverlay {
        anchors.fill: parent
        visible: root.controls.errorText.length > 0
        tvVariant: true
        message: root.controls.errorText
        texts: root.texts
        backAction: () => root.controls.leave()
        retryAction: () => root.controls.retry()
    }

    // The offer of a lower quality while the stream is slow to start.
    // Its own focus scope: the prompt takes no focus from the screen.
    FocusScope {
        anchors.fill: parent
        SlowLoadQualityPrompt {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 48
            width: Math.min(implicitWidth, parent.width - 96)
            tvVariant: true
            texts: root.texts
            offerText: root.controls.slowLoadText
            onTryLower: () => root.controls.tryLowerQuality()
            onDismiss: () => root.controls.dismissLowerQuality()
        }
    }

    // Behind a left-edge panel: dark at the panel, fading to the right.
    Rectangle {
        objectName: "tvVodPanelScrim"
        anchors.fill: parent
        visible: root.controls.leftPanelOpen
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.75) }
            GradientStop { position: 0.6; color: Theme.alpha(Theme.black, 0.3) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
        }
    }

    Item {
        id: bar
        objectName: "tvVodInfoBar"
        anchors.fill: parent
        visible: root.barShown

        Rectangle {
            id: topShade
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: titleColumn.height + 64
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.8) }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
            }
            Column {
                id: titleColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 48
                anchors.rightMargin: 48
                anchors.topMargin: 32
                spacing: 4
                AppText {
                    objectName: "tvVodInfoTitle"
                    width: parent.width
                    text: root.controls.title
                    style: Theme.tv.playerTitle
                    color: Theme.white
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                AppText {
                    width: parent.width
                    visible: text.length > 0
                    text: root.controls.subtitle
                    style: Theme.tv.playerSubtitle
                    color: Theme.alpha(Theme.white, 0.7)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        Rectangle {
            objectName: "tvVodInfoBottom"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: bottomColumn.height + 96
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.black, 0) }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.85) }
            }
            Column {
                id: bottomColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 48
                anchors.rightMargin: 48
                anchors.bottomMargin: 36
                spacing: 10
                TvPlayerScrubRow {
                    width: parent.width
                    positionText: root.controls.positionText
                    durationText: root.controls.durationText
                    fraction: root.controls.fraction
                }
                TvPlayerTransportCluster {
                    id: transport
                    width: parent.width
                    texts: root.texts
                    playing: root.controls.playing
                    actionsEnabled: root.controls.quickAccess
                    playPauseAction: () => root.controls.togglePlayNow()
                    rewindAction: () => root.controls.rewindNow()
                    forwardAction: () => root.controls.forwardNow()
                    previousAction: root.controls.hasPrevious ? () => root.controls.previousEpisodeNow() : null
                    nextAction: root.controls.hasNext ? () => root.controls.nextEpisodeNow() : null

                    TvPlayerIconButton {
                        objectName: "tvVodEpisodes"
                        visible: root.controls.isEpisode
                        icon: "playlist_play"
                        label: root.t ? root.t.episodes : ""
                        buttonEnabled: root.controls.quickAccess
                        pressAction: () => root.controls.openPanelNamed("episodes")
                    }
                    TvPlayerIconButton {
                        objectName: "tvVodRelated"
                        icon: "movie"
                        label: root.t ? root.t.moreLikeThis : ""
                        buttonEnabled: root.controls.quickAccess
                        pressAction: () => root.controls.openPanelNamed("related")
                    }
                    TvPlayerIconButton {
                        objectName: "tvVodSearch"
                        visible: root.controls.searchOffered
                        icon: "search"
                        label: root.t ? root.t.searchLibrary : ""
                        buttonEnabled: root.controls.quickAccess
                        pressAction: () => root.controls.openPanelNamed("search")
                    }
                    TvPlayerIconButton {
                        objectName: "tvVodSkip"
                        visible: root.controls.skipLabel.length > 0
                        icon: "skip_next"
                        label: root.controls.skipLabel
                        buttonEnabled: root.controls.quickAccess
                        pressAction: () => root.controls.skipSegmentNow()
                    }
                    TvPlayerIconButton {
                        objectName: "tvVodSettings"
                        icon: "settings"
                        label: root.t ? root.t.navSettings : ""
                        buttonEnabled: root.controls.quickAccess
                        pressAction: () => root.controls.openPanelNamed("settings")
                    }
                }
            }
        }
    }

    // The active segment's skip pill, clear of the title while the chrome shows.
    TvFocusable {
        id: skipPill
        objectName: "tvVodSkipPill"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 24
        anchors.topMargin: root.controls.chromeVisible ? 88 : 24
        visible: root.controls.skipLabel.length > 0 && !root.controls.panelOpen && !root.controls.upNextShown
                 && root.controls.errorText.length === 0
        borderRadius: Theme.radiusMd
        onSelected: root.controls.skipSegmentNow()
        Rectangle {
            width: skipText.implicitWidth + 32
            height: skipText.implicitHeight + 20
            radius: Theme.radiusMd
            color: Theme.alpha(Theme.black, 0.8)
            border.color: Theme.accent
            border.width: 2
            AppText {
                id: skipText
                anchors.centerIn: parent
                text: root.controls.skipLabel
                style: Theme.bodyBold
                color: Theme.white
            }
        }
    }
}
