import QtQuick
import QtQuick.Layouts
import Kivo

// A settings row that acts: the accent icon, title, muted subtitle and a
// trailing icon (a chevron unless told); a tap, or the TV select, runs it.
FocusScope {
    id: tile
    property string icon
    property string title
    property string subtitle
    property string trailing: "chevron_right"
    property bool busy: false
    property bool tvShell: false
    signal activated()

    implicitHeight: Math.max(64, textColumn.implicitHeight + 20)
    activeFocusOnTab: !tvShell
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle

    Keys.onReturnPressed: if (!tile.tvShell) tile.activated()
    Keys.onEnterPressed: if (!tile.tvShell) tile.activated()
    Keys.onSpacePressed: if (!tile.tvShell) tile.activated()

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusXl
        color: !tile.tvShell && (hover.hovered || tile.activeFocus) ? Theme.raised : "transparent"
    }
    TvFocusable {
        anchors.fill: parent
        visible: tile.tvShell
        enabled: tile.tvShell
        focus: tile.tvShell
        borderRadius: Theme.radiusXl
        onSelected: tile.activated()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 16
        AppIcon {
            name: tile.icon
            color: Theme.accent
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            id: textColumn
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            AppText {
                objectName: tile.objectName + ":title"
                width: parent.width
                text: tile.title
                style: Theme.leadStrong
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: tile.objectName + ":subtitle"
                width: parent.width
                visible: text.length > 0
                text: tile.subtitle
                color: Theme.textSecondary
                style: Theme.detail
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
        }
        Item {
            implicitWidth: 24
            implicitHeight: 24
            Layout.alignment: Qt.AlignVCenter
            AppIcon {
                anchors.centerIn: parent
                visible: !tile.busy
                name: tile.trailing
                color: Theme.textSecondary
            }
            BusyRing {
                anchors.centerIn: parent
                visible: tile.busy
            }
        }
    }
    HoverHandler {
        id: hover
        enabled: !tile.tvShell
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: !tile.tvShell
        onTapped: tile.activated()
    }

    component BusyRing: Item {
        width: 22
        height: 22
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusButton
            color: "transparent"
            border.width: 2
            border.color: Theme.outline
        }
        Rectangle {
            width: 6
            height: 6
            radius: height / 2
            color: Theme.accent
            x: 8 + 8 * Math.cos(angle)
            y: 8 + 8 * Math.sin(angle)
            property real angle: 0
            NumberAnimation on angle {
                running: tile.busy
                from: 0
                to: Math.PI * 2
                duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
