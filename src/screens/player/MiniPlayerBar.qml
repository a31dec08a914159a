import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The minimised session along the bottom: the progress strip on top, then
// the picture (or the cast artwork), the two lines, play/pause and close. A
// press anywhere else brings the full player back. While a session shows in
// full view the bar keeps its room empty.
Item {
    id: bar
    objectName: "miniPlayerBarSlot"
    property PlaybackProvider playback: null
    property KivoRouter router: null
    property Texts texts: null
    // "shell" under the shell's tab pages, "dock" over the other pages.
    property string placement: "shell"
    readonly property var t: texts ? texts.current : null
    readonly property alias model: miniModel

    implicitHeight: miniModel.barHeight
    visible: miniModel.barHeight > 0

    MiniPlayerBarModel {
        id: miniModel
        playback: bar.playback
        router: bar.router
        texts: bar.texts
        placement: bar.placement
    }

    Rectangle {
        id: face
        objectName: "miniPlayer"
        anchors.fill: parent
        visible: miniModel.shown
        color: Theme.raised

        // The press that restores; the buttons above it take their own.
        MouseArea {
            objectName: "miniPlayerRestore"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: miniModel.restore()
        }

        Rectangle {
            id: strip
            objectName: "miniPlayerProgress"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: miniModel.stripHeight
            color: Theme.sunken
            // The strip fills from the start edge in every language, as the
            // player's timeline does.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            Rectangle {
                objectName: "miniPlayerProgressFill"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                width: parent.width * miniModel.progress
                color: miniModel.progressLive ? Theme.success : Theme.accent
            }
        }
        Rectangle {
            anchors.top: strip.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: Theme.dividerThickness
            color: Theme.outline
        }

        RowLayout {
            anchors.top: strip.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: miniModel.rowHeight
            spacing: 12

            Rectangle {
                id: thumb
                objectName: "miniPlayerThumb"
                Layout.preferredHeight: miniModel.rowHeight
                Layout.preferredWidth: miniModel.rowHeight * 16 / 9
                color: Theme.black
                clip: true

                PlaybackVideoSurface {
                    objectName: "miniPlayerVideo"
                    anchors.fill: parent
                    visible: miniModel.hostVideo
                    session: bar.playback
                    texts: bar.texts
                    fit: "cover"
                    aspectLock: miniModel.aspectLock
                    hostsVideo: miniModel.hostVideo
                }
                Item {
                    anchors.fill: parent
                    visible: miniModel.casting
                    KivoArt {
                        anchors.fill: parent
                        url: miniModel.artUrl
                        fit: Image.PreserveAspectCrop
                        cacheWidth: 160
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: Theme.alpha(Theme.black, 0.45)
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        name: "cast_connected"
                        color: Theme.white
                    }
                }
            }

            Column {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2
                AppText {
                    objectName: "miniPlayerTitle"
                    width: parent.width
                    style: Theme.detailBold
                    text: miniModel.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                AppText {
                    objectName: "miniPlayerSubtitle"
                    width: parent.width
                    style: Theme.caption
                    color: Theme.textSecondary
                    text: miniModel.subtitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            IconButton {
                objectName: "miniPlayerPlayPause"
                Layout.alignment: Qt.AlignVCenter
                iconName: miniModel.playing ? "pause" : "play_arrow"
                tip: bar.t ? (miniModel.playing ? bar.t.pause : bar.t.play) : ""
                onClicked: miniModel.togglePlayPause()
            }
            IconButton {
                objectName: "miniPlayerClose"
                Layout.alignment: Qt.AlignVCenter
                Layout.rightMargin: 8
                iconName: "close"
                tip: bar.t ? bar.t.close : ""
                onClicked: miniModel.close()
            }
        }
    }
}
