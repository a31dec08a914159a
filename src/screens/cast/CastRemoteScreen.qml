import QtQuick
import QtQuick.Controls
import Kivo

// The remote control of "/cast" while the current item plays on a cast
// receiver. The model reads the playback session and the cast session; this
// view lays out.
FocusScope {
    id: screen
    objectName: "castRemoteScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property PlaybackProvider playback: null
    property AppModalHost modals: null
    readonly property alias model: remote
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: {
        Qt.callLater(function() { screen.forceActiveFocus() })
        // After the first frame.
        Qt.callLater(remote.start)
    }

    CastRemoteScreenModel {
        id: remote
        playback: screen.playback
        library: screen.library
        router: screen.router
        texts: screen.texts
        modals: screen.modals
    }

    // The route never pops by itself: back leaves and the cast goes on.
    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back
                || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            remote.minimize()
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.backdropTop }
            GradientStop { position: 1; color: Theme.backdropDeep }
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: remote.minimize()
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: minimizeButton
            objectName: "castMinimize"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "keyboard_arrow_down"
            tip: screen.t.minimize
            onClicked: remote.minimize()
        }
        AppText {
            objectName: "castBarTitle"
            anchors.left: minimizeButton.right
            anchors.leftMargin: 8
            anchors.right: barStop.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: remote.castingToText
            style: Theme.titleStrong
            elide: Text.ElideRight
        }
        Button {
            id: barStop
            objectName: "castBarStop"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: screen.t.stopCasting
            onClicked: remote.stopCasting()
        }
    }

    Flickable {
        id: scroller
        objectName: "castRemoteScroll"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, block.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: block
            objectName: "castRemoteBlock"
            width: Math.min(scroller.width - 48, 420)
            x: (scroller.width - width) / 2
            y: Math.max(12, (scroller.height - implicitHeight) / 2)
            spacing: 6

            // The poster: 16:9, rounded, darkened at the bottom.
            Rectangle {
                objectName: "castPoster"
                width: parent.width
                height: Math.round(width * 9 / 16)
                radius: Theme.radiusCard
                color: Theme.raised
                clip: true
                KivoArt {
                    anchors.fill: parent
                    url: remote.posterUrl
                    cacheWidth: 720
                    visible: remote.posterUrl.length > 0
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: remote.posterUrl.length === 0
                    name: "cast"
                    size: 48
                    color: Theme.muted
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.height * 0.45
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.alpha(Theme.backdropDeep, 0) }
                        GradientStop { position: 1; color: Theme.alpha(Theme.backdropDeep, 0.8) }
                    }
                }
            }

            AppText {
                objectName: "castTitle"
                width: parent.width
                text: remote.title
                style: Theme.headingBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                objectName: "castSubtitle"
                width: parent.width
                visible: remote.subtitle.length > 0
                text: remote.subtitle
                color: Theme.textSecondary
                style: Theme.item
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Row {
                objectName: "castDeviceLine"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "cast_connected"
                    size: 18
                    color: Theme.accentSoft
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, block.width - 26)
                    text: remote.castingToText
                    color: Theme.accentSoft
                    style: Theme.body
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            // The seek row: not for live items.
            Column {
                objectName: "castSeekRow"
                visible: !remote.live
                width: parent.width
                spacing: 0
                Slider {
                    id: seekSlider
                    objectName: "castSeekSlider"
                    width: parent.width
                    from: 0
                    to: 1
                    enabled: remote.seekEnabled
                    value: remote.seekFraction
                    // A drag seeks on release; a key step at once.
                    onMoved: pressed ? remote.dragSeek(value) : remote.releaseSeek(value)
                    onPressedChanged: if (!pressed && remote.seekDragging) remote.releaseSeek(value)
                }
                Item {
                    width: parent.width
                    height: 18
                    AppText {
                        objectName: "castPositionLabel"
                        anchors.left: parent.left
                        text: remote.positionLabel
                        color: Theme.textSecondary
                        style: Theme.detail
                    }
                    AppText {
                        objectName: "castDurationLabel"
                        anchors.right: parent.right
                        text: remote.durationLabel
                        color: Theme.textSecondary
                        style: Theme.detail
                    }
                }
            }

            // The speed and episode buttons: not for live items.
            CastTransportExtras {
                width: parent.width
                model: remote.extras
            }

            Row {
                objectName: "castTransport"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 28
                IconButton {
                    objectName: "castRewind"
                    visible: !remote.live
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "replay_10"
                    iconSize: 32
                    tip: screen.t.rewind10Seconds
                    onClicked: remote.rewind()
                }
                RoundButton {
                    id: playPause
                    objectName: "castPlayPause"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 76
                    height: 76
                    text: remote.playing ? screen.t.pause : screen.t.play
                    display: AbstractButton.IconOnly
                    Accessible.name: text
                    ToolTip.text: text
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    onClicked: remote.togglePlayPause()
                    background: Rectangle {
                        radius: width / 2
                        color: playPause.down ? Theme.accent : Theme.accentBright
                        border.width: playPause.visualFocus ? 2 : 0
                        border.color: Theme.textMain
                    }
                    contentItem: Item {
                        BusyIndicator {
                            objectName: "castBuffering"
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            visible: remote.buffering && !remote.playing
                            running: visible
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: remote.playing || !remote.buffering
                            name: remote.playing ? "pause" : "play_arrow"
                            filled: true
                            size: 36
                            color: Theme.white
                        }
                    }
                }
                IconButton {
                    objectName: "castForward"
                    visible: !remote.live
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "forward_10"
                    iconSize: 32
                    tip: screen.t.forward10Seconds
                    onClicked: remote.forward()
                }
            }

            // The receiver's volume: Chromecast receivers only.
            Row {
                objectName: "castVolumeRow"
                visible: remote.volumeVisible
                width: parent.width
                spacing: 8
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: remote.volumeValue <= 0 ? "volume_off" : "volume_down"
                    size: 22
                    color: Theme.textSecondary
                }
                Slider {
                    id: volumeSlider
                    objectName: "castVolumeSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 2 * (22 + 8)
                    from: 0
                    to: 1
                    value: remote.volumeValue
                    onMoved: pressed ? remote.dragVolume(value) : remote.releaseVolume(value)
                    onPressedChanged: if (!pressed) remote.releaseVolume(value)
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "volume_up"
                    size: 22
                    color: Theme.textSecondary
                }
            }

            Button {
                id: stopButton
                objectName: "castStop"
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.t.stopCasting
                icon.source: "qrc:/kivo/icons/cast.svg"
                icon.color: Theme.textMain
                onClicked: remote.stopCasting()
                background: Rectangle {
                    implicitHeight: 44
                    radius: height / 2
                    color: stopButton.down ? Theme.raised : "transparent"
                    border.width: stopButton.visualFocus ? 2 : 1
                    border.color: stopButton.visualFocus ? Theme.textMain : Theme.muted
                }
            }
        }
    }
}
