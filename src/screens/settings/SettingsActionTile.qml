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
        radius: 12
        color: !tile.tvShell && (hover.hovered || tile.activeFocus) ? "#1C1F28" : "transparent"
    }
    TvFocusable {
        anchors.fill: parent
        visible: tile.tvShell
        enabled: tile.tvShell
        focus: tile.tvShell
        borderRadius: 12
        onSelected: tile.activated()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 16
        AppIcon {
            name: tile.icon
            color: "#E11D48"
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            id: textColumn
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: tile.objectName + ":title"
                width: parent.width
                text: tile.title
                color: "#F4F5F7"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: tile.objectName + ":subtitle"
                width: parent.width
                visible: text.length > 0
                text: tile.subtitle
                color: "#9AA3B2"
                font.pixelSize: 13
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
                color: "#9AA3B2"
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
            radius: 11
            color: "transparent"
            border.width: 2
            border.color: "#2A2F3A"
        }
        Rectangle {
            width: 6
            height: 6
            radius: 3
            color: "#E11D48"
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
