import QtQuick
import Kivo

// One row of the cast device sheet: the protocol's icon, the device name and
// the protocol's label; highlighted while it is the current target.
Item {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool current: false
    property color accent: Theme.accentBright
    property color textMain: Theme.textMain
    property color textSecondary: Theme.textSecondary
    signal picked()

    height: 60
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        color: row.current ? row.accent : row.textMain
        opacity: row.current ? 0.16 : mouse.pressed ? 0.12 : mouse.containsMouse ? 0.06 : 0
    }
    AppIcon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: row.iconName
        size: 24
        color: row.current ? row.accent : row.textMain
    }
    Column {
        anchors.left: icon.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: row.title
            color: row.current ? row.accent : row.textMain
            style: Theme.item
            font.weight: row.current ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppText {
            width: parent.width
            text: row.subtitle
            color: row.textSecondary
            style: Theme.small
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: row.picked()
    }
}
