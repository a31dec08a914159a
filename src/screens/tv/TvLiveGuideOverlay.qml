import QtQuick
import QtQuick.Controls
import Kivo

// The guide grid over the whole live TV screen, with its header: OK on a
// channel tunes it, OK on a programme plays it as catch-up, playback goes on
// underneath. The state (TvLiveGuideOverlayState) wires the grid's list and
// callbacks; the live screen takes Back.
FocusScope {
    id: overlay
    objectName: "tvLiveGuideOverlay"
    required property QtObject state
    required property Texts texts
    required property LibraryProvider library
    focus: true
    TvFocus.scope: true

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.82)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Item {
        id: safe
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        anchors.topMargin: 27
        anchors.bottomMargin: 27

        Item {
            id: header
            objectName: "tvLiveGuideHeader"
            width: parent.width
            height: 48
            AppIcon {
                id: gridIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                name: "grid_view"
                size: 18
                color: Theme.accentLabel
            }
            AppText {
                id: title
                objectName: "tvLiveGuideTitle"
                anchors.left: gridIcon.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: overlay.state.title
                style: Theme.title
                font.weight: Font.ExtraBold
                color: Theme.white
            }
            AppText {
                objectName: "tvLiveGuideHint"
                anchors.left: title.right
                anchors.leftMargin: 16
                anchors.right: closeChip.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: overlay.state.hint
                style: Theme.small
                color: Theme.alpha(Theme.white, 0.54)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TvFocusable {
                id: closeChip
                objectName: "tvLiveGuideClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: closeLabel.implicitWidth + 28
                height: 36
                borderRadius: Theme.radiusMd
                KeyNavigation.down: grid
                onSelected: overlay.state.close()
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusMd
                    color: Theme.alpha(Theme.white, 0.12)
                }
                AppText {
                    id: closeLabel
                    anchors.centerIn: parent
                    text: overlay.state.closeLabel
                    style: Theme.bodyStrong
                    color: Theme.white
                }
            }
        }

        EpgGuideGrid {
            id: grid
            objectName: "tvLiveGuideGrid"
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            texts: overlay.texts
            library: overlay.library
            overlay: true
            focus: true
            focusChannelId: overlay.state.markedChannelId
            KeyNavigation.up: closeChip
            Component.onCompleted: overlay.state.attach(grid.model)
        }
    }
}
