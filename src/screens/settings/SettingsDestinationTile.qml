import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// One row of the settings list: the accent icon, the title, the muted
// subtitle and a chevron. On the desktop a tap opens it; in the TV layout
// the focus wrapper's select does, and the first tile takes the focus.
FocusScope {
    id: tile
    property string icon
    property string title
    property string subtitle
    property bool autofocus: false
    property bool tvShell: false
    signal opened()

    implicitHeight: Math.max(64, content.implicitHeight + 20)
    focus: autofocus
    activeFocusOnTab: !tvShell
    Accessible.role: Accessible.Button
    Accessible.name: title

    Keys.onReturnPressed: if (!tile.tvShell) tile.opened()
    Keys.onEnterPressed: if (!tile.tvShell) tile.opened()
    Keys.onSpacePressed: if (!tile.tvShell) tile.opened()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: hover.hovered || (!tile.tvShell && tile.activeFocus) ? "#1C1F28" : "transparent"
    }

    TvFocusable {
        id: focusable
        objectName: "settingsDestinationFocus"
        anchors.fill: parent
        visible: tile.tvShell
        enabled: tile.tvShell
        focus: tile.tvShell
        borderRadius: 12
        padding: 0
        onSelected: tile.opened()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 16
        AppIcon {
            visible: tile.icon.length > 0
            name: tile.icon
            color: "#E11D48"
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                width: parent.width
                text: tile.title
                color: "#F4F5F7"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: tile.subtitle
                color: "#9AA3B2"
                font.pixelSize: 13
                lineHeight: 1.35
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        AppIcon {
            name: "chevron_right"
            color: "#9AA3B2"
            Layout.alignment: Qt.AlignVCenter
        }
    }

    HoverHandler {
        id: hover
        enabled: !tile.tvShell
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: !tile.tvShell
        onTapped: tile.opened()
    }
}
