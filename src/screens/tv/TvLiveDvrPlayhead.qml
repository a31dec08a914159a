import QtQuick
import Kivo

// The live playhead of the info bar: the track and a one-line label. When
// focusable it is a focus stop: Left/Right step, Select runs `selectAction`.
FocusScope {
    id: head
    objectName: "tvLiveDvrPlayhead"
    property real fraction: 0
    property color colour: Theme.accent
    property real marker: -1
    property string label
    property bool focusable: false
    property var rewindAction: null
    property var forwardAction: null
    property var selectAction: null
    readonly property bool focusedHead: focusable && activeFocus

    activeFocusOnTab: focusable
    TvFocus.stop: focusable
    TvFocus.enabled: focusable
    implicitHeight: column.implicitHeight + 12
    onFocusableChanged: if (!focusable && activeFocus) focus = false

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Left || event.key === Qt.Key_AudioRewind) {
            if (head.rewindAction) head.rewindAction()
            event.accepted = true
        } else if (event.key === Qt.Key_Right || event.key === Qt.Key_AudioForward) {
            if (head.forwardAction) head.forwardAction()
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select)
                   && head.selectAction) {
            head.selectAction()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusLg
        color: head.focusedHead ? Theme.alpha(Theme.white, 0.06) : Theme.alpha(Theme.white, 0)
        border.width: head.focusedHead ? 3 : 0
        border.color: Theme.white
        Behavior on border.width { NumberAnimation { duration: AppMotion.disabled ? 0 : 120 } }
    }
    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 6
        spacing: 4
        LiveDvrPlayheadTrack {
            id: track
            objectName: "tvLiveDvrTrack"
            width: parent.width
            knobRadius: head.focusedHead ? Theme.radiusLg : Theme.radiusMd
            height: trackHeight
            fraction: head.fraction
            colour: head.colour
            marker: head.marker
            markerColour: Theme.success
        }
        AppText {
            objectName: "tvLiveDvrLabel"
            width: parent.width
            text: head.label
            elide: Text.ElideRight
            style: Theme.tv.playheadLabel
            color: Qt.colorEqual(head.colour, Theme.success) ? Theme.success : Theme.alpha(Theme.white, 0.7)
        }
    }
}
