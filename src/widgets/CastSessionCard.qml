import QtQuick
import QtQuick.Controls
import Kivo

// The running cast session at the top of the cast device sheet: artwork,
// title and receiver (a tap opens the cast remote), the transport, the
// extras, the receiver's volume (Chromecast only), and Stop casting and Now
// playing.
Rectangle {
    id: card
    objectName: "castSessionCard"
    required property QtObject model
    readonly property var labels: model.labels
    readonly property bool busy: model.busy

    implicitHeight: column.implicitHeight + 24
    height: visible ? implicitHeight : 0
    radius: Theme.radiusField
    color: Theme.alpha(Theme.white, 0.06)

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Item {
            id: head
            objectName: "castSessionHead"
            width: parent.width
            height: 64
            KivoArt {
                id: thumb
                width: 64
                height: 64
                url: card.model.cardArtUrl
                cacheWidth: 160
                fadeIn: true
                layer.enabled: false
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusLg
                    color: Theme.raised
                    visible: !thumb.hasArtwork
                    AppIcon {
                        anchors.centerIn: parent
                        name: "cast_connected"
                        size: 28
                        color: Theme.muted
                    }
                }
            }
            Column {
                anchors.left: thumb.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    objectName: "castSessionTitle"
                    width: parent.width
                    text: card.model.cardTitle
                    color: Theme.textMain
                    style: Theme.itemStrong
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "castSessionDevice"
                    width: parent.width
                    text: card.model.castingToText
                    color: Theme.accentSoft
                    style: Theme.detail
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !card.busy
                cursorShape: Qt.PointingHandCursor
                onClicked: card.model.openRemote()
            }
        }

        Row {
            objectName: "castSessionTransport"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            IconButton {
                objectName: "castSessionRewind"
                visible: !card.model.live
                enabled: !card.busy
                anchors.verticalCenter: parent.verticalCenter
                iconName: "replay_10"
                iconColor: Theme.textMain
                tip: card.labels.rewind
                onClicked: card.model.rewind()
            }
            RoundButton {
                id: playPause
                objectName: "castSessionPlayPause"
                anchors.verticalCenter: parent.verticalCenter
                width: 52
                height: 52
                enabled: !card.busy
                text: card.labels.playPause
                display: AbstractButton.IconOnly
                Accessible.name: text
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 500
                onClicked: card.model.togglePlayPause()
                background: Rectangle {
                    radius: width / 2
                    color: playPause.down ? Theme.accent : Theme.accentBright
                    opacity: playPause.enabled ? 1 : 0.5
                }
                contentItem: Item {
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: card.model.buffering && !card.model.playing
                        running: visible
                        palette.dark: Theme.white
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: card.model.playing || !card.model.buffering
                        name: card.model.playing ? "pause" : "play_arrow"
                        filled: true
                        size: 28
                        color: Theme.white
                    }
                }
            }
            IconButton {
                objectName: "castSessionForward"
                visible: !card.model.live
                enabled: !card.busy
                anchors.verticalCenter: parent.verticalCenter
                iconName: "forward_10"
                iconColor: Theme.textMain
                tip: card.labels.forward
                onClicked: card.model.forward()
            }
        }

        CastTransportExtras {
            width: parent.width
            model: card.model.extras
        }

        Row {
            objectName: "castSessionVolume"
            visible: card.model.volumeShown
            width: parent.width
            spacing: 6
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: volume.value <= 0 ? "volume_off" : "volume_down"
                size: 20
                color: Theme.textSecondary
            }
            Slider {
                id: volume
                objectName: "castSessionVolumeSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 2 * (20 + 6)
                from: 0
                to: 1
                enabled: !card.busy
                value: card.model.volumeValue
                palette.highlight: Theme.accentBright
                onMoved: pressed ? card.model.dragVolume(value) : card.model.releaseVolume(value)
                onPressedChanged: if (!pressed) card.model.releaseVolume(value)
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "volume_up"
                size: 20
                color: Theme.textSecondary
            }
        }

        Item {
            width: parent.width
            height: stop.implicitHeight
            Button {
                id: stop
                objectName: "castSessionStop"
                anchors.left: parent.left
                flat: true
                enabled: !card.busy
                text: card.labels.stopCasting
                onClicked: card.model.stopCasting()
            }
            Button {
                objectName: "castSessionNowPlaying"
                anchors.right: parent.right
                flat: true
                enabled: !card.busy
                text: card.labels.nowPlaying
                onClicked: card.model.openRemote()
            }
        }
    }
}
