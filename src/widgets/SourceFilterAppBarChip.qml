import QtQuick
import Kivo

// The app-bar chip of a screen's source filter: the caller's label, a dot in
// the filter's source colour while active, and a drop-down arrow. While
// active the chip takes the source colour, or the app accent without one.
FocusScope {
    id: chip
    objectName: "sourceFilterChip"
    property string label
    property bool active: false
    // The filter's source colour; unset for none.
    property var color
    signal tapped()

    readonly property bool hasColor: chip.color !== undefined && chip.color !== null
    readonly property color accent: hasColor ? chip.color : "#E11D48"
    readonly property bool tv: switches.tvShell
    readonly property color labelColor: active ? accent : "#F4F5F7"
    readonly property color arrowColor: active ? accent : (tv ? "#F4F5F7" : "#9AA3B2")

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 36
    activeFocusOnTab: true

    LiveWidgetSwitches { id: switches }

    Keys.onReturnPressed: chip.tapped()
    Keys.onEnterPressed: chip.tapped()
    Keys.onSpacePressed: chip.tapped()
    Keys.onSelectPressed: chip.tapped()

    Rectangle {
        id: face
        objectName: "sourceFilterChipFace"
        anchors.fill: parent
        radius: chip.tv ? 24 : 8
        color: chip.tv ? "transparent" : "#1C1F28"
        border.width: chip.tv ? 0 : 1
        border.color: chip.active ? chip.accent : "#2A2F3A"
    }
    // The focus ring.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: face.radius + 2
        color: "transparent"
        border.width: 2
        border.color: chip.activeFocus ? "#F43F5E" : "transparent"
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            objectName: "sourceFilterChipDot"
            visible: chip.active && chip.hasColor
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: chip.hasColor ? chip.color : "transparent"
        }
        Text {
            objectName: "sourceFilterChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 96)
            text: chip.label
            color: chip.labelColor
            font.pixelSize: 12
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppIcon {
            objectName: "sourceFilterChipArrow"
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_drop_down"
            size: 18
            color: chip.arrowColor
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
}
