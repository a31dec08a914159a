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
    readonly property color accent: hasColor ? chip.color : Theme.accent
    readonly property bool tv: switches.tvShell
    readonly property color labelColor: active ? accent : Theme.textMain
    readonly property color arrowColor: active ? accent : (tv ? Theme.textMain : Theme.textSecondary)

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
        radius: chip.tv ? Theme.radiusSheet : Theme.radiusMd
        color: chip.tv ? "transparent" : Theme.raised
        border.width: chip.tv ? 0 : 1
        border.color: chip.active ? chip.accent : Theme.outline
    }
    // The focus ring.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: face.radius - anchors.margins
        color: "transparent"
        border.width: 2
        border.color: chip.activeFocus ? Theme.accentBright : "transparent"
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
            radius: height / 2
            color: chip.hasColor ? chip.color : "transparent"
        }
        AppText {
            objectName: "sourceFilterChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            // Room for "All sources" in every language; longer names elide.
            width: Math.min(implicitWidth, 160)
            text: chip.label
            color: chip.labelColor
            style: Theme.smallStrong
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
