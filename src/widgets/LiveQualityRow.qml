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
        radius: Theme.radiusLg
        color: pointer.containsMouse ? Theme.raised : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: Theme.accent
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
        color: row.inUse ? Theme.accent : Theme.textSecondary
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: check.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: row.title
            style: Theme.item
            elide: Text.ElideRight
        }
        AppText {
            width: parent.width
            visible: text.length > 0
            text: row.detail
            color: Theme.textSecondary
            style: Theme.small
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
        color: Theme.accent
    }
}
