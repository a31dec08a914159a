import QtQuick
import Kivo

// The simple remote controls of the Tizen and webOS hosts: the title at the
// top and the progress and transport rows with a close button at the bottom
// while the chrome shows, and the failure overlay. Keys reach the model from
// the player screen; in quick access the transport row holds the focus.
Item {
    id: root
    objectName: "simpleTvPlayerControls"
    required property SimpleTvPlayerControlsState controls
    required property Texts texts
    property Item focusHome: null
    readonly property var t: texts ? texts.current : null

    MouseArea {
        anchors.fill: parent
        onClicked: root.controls.bump()
    }

    Connections {
        target: root.controls
        function onChromeChanged() {
            if (root.controls.quickAccess)
                Qt.callLater(root.focusPlay)
            else if (root.focusHome && !root.focusHome.activeFocus && root.focusHome.visible)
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
            anchors.bottomMargin: 96
            width: Math.min(implicitWidth, parent.width - 96)
            tvVariant: true
            texts: root.texts
            offerText: root.controls.slowLoadText
            onTryLower: () => root.controls.tryLowerQuality()
            onDismiss: () => root.controls.dismissLowerQuality()
        }
    }

    Item {
        id: bar
        objectName: "simpleTvChrome"
        anchors.fill: parent
        visible: root.controls.chromeVisible && root.controls.errorText.length === 0

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: titleText.height + 64
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.8) }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
            }
            AppText {
                id: titleText
                objectName: "simpleTvTitle"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 48
                anchors.rightMargin: 48
                anchors.topMargin: 32
                text: root.controls.title
                style: Theme.tv.playerTitle
                color: Theme.white
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Rectangle {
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
                        objectName: "simpleTvClose"
                        icon: "close"
                        label: root.t ? root.t.close : ""
                        buttonEnabled: root.controls.quickAccess
                        pressAction: () => root.controls.leave()
                    }
                }
            }
        }
    }
}
