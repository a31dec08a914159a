import QtQuick
import QtQuick.Controls
import Kivo

// The player's bottom bar: the scrubber with its buffered part, the time
// label (with the duration on demand) and the control row. Only the
// timeline's own values follow the playhead.
Item {
    id: bar
    objectName: "playerBottomBar"
    required property GesturePlayerControlsState controls
    required property Texts texts
    readonly property QtObject timeline: controls.timeline
    readonly property var t: texts ? texts.current : null
    readonly property color liveGreen: Theme.success
    readonly property color accentRose: Theme.accent

    implicitHeight: column.implicitHeight + 16
    // The timeline and the transport run left to right in every language,
    // as media players keep them.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    MouseArea {
        anchors.fill: parent
        onPressed: (mouse) => { bar.controls.armHideTimer(); mouse.accepted = true }
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 8
        spacing: 2

        Slider {
            id: scrubber
            objectName: "playerScrubber"
            width: parent.width
            height: 28
            from: 0
            to: 1
            value: bar.timeline.progress
            enabled: bar.timeline.seekable
            live: true
            padding: 0
            hoverEnabled: true
            onPressedChanged: {
                if (pressed)
                    bar.timeline.scrubStart()
                else
                    bar.timeline.scrubEnd(position)
            }
            onMoved: bar.timeline.scrubChanged(position)

            background: Item {
                x: scrubber.leftPadding
                y: scrubber.topPadding + scrubber.availableHeight / 2 - 1.5
                width: scrubber.availableWidth
                height: 3
                Rectangle {
                    anchors.fill: parent
                    color: Theme.alpha(Theme.white, 0.24)
                }
                Rectangle {
                    objectName: "playerBufferedTrack"
                    visible: bar.timeline.buffered >= 0
                    width: parent.width * Math.max(0, bar.timeline.buffered)
                    height: parent.height
                    color: Theme.alpha(Theme.white, 0.42)
                }
                Rectangle {
                    objectName: "playerScrubberActiveTrack"
                    width: scrubber.visualPosition * parent.width
                    height: parent.height
                    // Green while a DVR timeline plays behind live.
                    color: bar.timeline.dvr && !bar.timeline.atLiveEdge ? bar.liveGreen : bar.accentRose
                }
            }
            handle: Rectangle {
                x: scrubber.leftPadding + scrubber.visualPosition * (scrubber.availableWidth - width)
                y: scrubber.topPadding + scrubber.availableHeight / 2 - height / 2
                width: 10
                height: 10
                radius: height / 2
                color: scrubber.enabled ? Theme.white : Theme.alpha(Theme.white, 0.38)
                border.width: scrubber.enabled && (scrubber.hovered || scrubber.pressed) ? 3 : 0
                border.color: Theme.alpha(Theme.accent, 0.9)
            }
        }

        Item {
            width: parent.width
            height: timeLabel.implicitHeight + 4

            AppText {
                id: timeLabel
                objectName: "playerTimeLabel"
                anchors.left: parent.left
                anchors.right: durationLabel.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: bar.timeline.label
                color: bar.timeline.labelLive ? bar.liveGreen : Theme.alpha(Theme.white, 0.78)
                style: Theme.detail
                font.weight: bar.timeline.isLive ? Font.Bold : Font.Normal
                elide: Text.ElideRight
                maximumLineCount: 1
                MouseArea {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: timeLabel.contentWidth
                    height: parent.height + 8
                    enabled: bar.timeline.labelTappable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: bar.timeline.timeTapped()
                }
            }
            AppText {
                id: durationLabel
                objectName: "playerDurationLabel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: bar.timeline.durationText
                color: Theme.alpha(Theme.white, 0.78)
                style: Theme.detail
            }
        }

        Item {
            width: parent.width
            height: Math.max(transport.implicitHeight, fullscreen.implicitHeight)

            PlayerTransportCluster {
                id: transport
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.controls.desktop
                controls: bar.controls
                texts: bar.texts
            }
            // The volume: mute and a slider.
            Row {
                id: volumeControl
                objectName: "playerVolume"
                anchors.right: speedChip.visible ? speedChip.left : liveChip.visible ? liveChip.left
                             : browseButton.visible ? browseButton.left : fullscreen.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                readonly property real level: bar.controls.volumeLevel
                PlayerChromeButton {
                    objectName: "playerMute"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: volumeControl.level <= 0 ? "volume_off" : volumeControl.level >= 50 ? "volume_up" : "volume_down"
                    tip: bar.t ? (volumeControl.level <= 0 ? bar.t.volume : bar.t.mute) : ""
                    onActivated: bar.controls.toggleMuteNow()
                }
                Slider {
                    id: volumeSlider
                    objectName: "playerVolumeSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 110
                    from: 0
                    to: 100
                    value: Math.max(0, Math.min(100, volumeControl.level))
                    palette.highlight: Theme.accent
                    Accessible.name: bar.controls.volumeLabel
                    onMoved: bar.controls.setVolumeLevel(value)
                }
            }
            // The speed: a tap steps through the cycle, a long press or the
            // right button opens the picker.
            Rectangle {
                id: speedChip
                objectName: "playerSpeedChip"
                anchors.right: liveChip.visible ? liveChip.left : browseButton.visible ? browseButton.left : fullscreen.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.controls.speedChip
                height: 34
                width: bar.controls.speedChip ? speedText.implicitWidth + 24 : 0
                radius: height / 2
                readonly property bool emphasized: bar.controls.rateLabel !== "1x"
                color: emphasized ? Theme.alpha(Theme.white, 0.28) : Theme.alpha(Theme.white, 0.14)
                AppText {
                    id: speedText
                    anchors.centerIn: parent
                    text: bar.controls.rateLabel
                    color: Theme.white
                    style: speedChip.emphasized ? Theme.detailBold : Theme.detail
                }
                ToolTip.visible: speedMouse.containsMouse
                ToolTip.text: bar.t ? bar.t.playbackSpeed : ""
                ToolTip.delay: 600
                MouseArea {
                    id: speedMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: Qt.PointingHandCursor
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton)
                            bar.controls.pickSpeed()
                        else
                            bar.controls.cycleSpeed()
                    }
                    onPressAndHold: bar.controls.pickSpeed()
                }
            }
            Rectangle {
                id: liveChip
                objectName: "playerLiveChip"
                anchors.right: browseButton.visible ? browseButton.left : fullscreen.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.timeline.dvr
                height: 34
                width: liveText.implicitWidth + 24
                radius: height / 2
                color: bar.timeline.atLiveEdge ? bar.liveGreen : Theme.alpha(Theme.white, 0.14)
                AppText {
                    id: liveText
                    anchors.centerIn: parent
                    text: bar.t ? bar.t.liveBadge : "LIVE"
                    color: bar.timeline.atLiveEdge ? Theme.white : Theme.alpha(Theme.white, 0.78)
                    style: Theme.detailBold
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !bar.timeline.atLiveEdge
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: bar.timeline.jumpToLive()
                }
            }
            PlayerChromeButton {
                id: browseButton
                objectName: "playerBrowseToggle"
                anchors.right: fullscreen.left
                anchors.verticalCenter: parent.verticalCenter
                visible: !bar.controls.cinemaMode
                width: visible ? implicitWidth : 0
                iconName: "view_list"
                tip: bar.t ? (bar.controls.browsePanelShown ? bar.t.hideBrowsePanel : bar.t.showBrowsePanel) : ""
                onActivated: bar.controls.toggleBrowsePanel()
            }
            PlayerChromeButton {
                id: fullscreen
                objectName: "playerFullscreen"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: bar.controls.cinemaMode ? "fullscreen_exit" : "fullscreen"
                tip: bar.t ? (bar.controls.cinemaMode ? bar.t.exitFullscreen : bar.t.fullscreen) : ""
                onActivated: bar.controls.toggleCinemaMode()
            }
        }
    }
}
