import QtQuick
import Kivo

// One variant of a live quality choice: optional leading icon, title, detail
// line and a trailing check for the variant in use. Select keys and taps pick it.
FocusScope {
    id: row
    property string title
    property string detail
    property bool showIcon: false
    property bool hasCatchup: false
    property bool inUse: false
    signal picked()

    implicitHeight: Math.max(52, texts.implicitHeight + 16)
    activeFocusOnTab: true

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            row.picked()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: pointer.containsMouse ? "#1C1F28" : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: "#E11D48"
    }
    // Takes the press itself, so the tap that closes a sheet reaches nothing beneath.
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.picked()
    }

    AppIcon {
        id: icon
        visible: row.showIcon
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 24 : 0
        name: row.hasCatchup ? "history" : "live_tv"
        color: row.inUse ? "#E11D48" : "#9AA3B2"
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: check.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            color: "#F4F5F7"
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.detail
            color: "#9AA3B2"
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }
    AppIcon {
        id: check
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.inUse ? implicitWidth : 0
        visible: row.inUse
        name: "check"
        color: "#E11D48"
    }
}
