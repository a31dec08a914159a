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
        radius: Theme.radiusXl
        color: hover.hovered || (!tile.tvShell && tile.activeFocus) ? Theme.raised : "transparent"
    }

    TvFocusable {
        id: focusable
        objectName: "settingsDestinationFocus"
        anchors.fill: parent
        visible: tile.tvShell
        enabled: tile.tvShell
        focus: tile.tvShell
        borderRadius: Theme.radiusXl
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
            color: Theme.accent
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            AppText {
                width: parent.width
                text: tile.title
                style: Theme.leadStrong
                elide: Text.ElideRight
            }
            AppText {
                width: parent.width
                text: tile.subtitle
                color: Theme.textSecondary
                style: Theme.detail
                lineHeight: 1.35
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        AppIcon {
            name: "chevron_right"
            color: Theme.textSecondary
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
