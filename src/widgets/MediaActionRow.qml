import QtQuick
import Kivo

// One entry of an item's action list: icon and label, both accent red when
// active or destructive. Select keys and taps act.
FocusScope {
    id: row
    property string icon
    property string label
    property bool active: false
    property bool destructive: false
    signal activated()

    readonly property color tint: active || destructive ? Theme.accent : Theme.textMain
    implicitHeight: 48
    activeFocusOnTab: true

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            row.activated()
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
        onClicked: row.activated()
    }

    AppIcon {
        id: glyph
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        color: row.tint
        size: 22
        filled: row.icon === "star" || row.icon === "bookmark"
        name: ({
            "play": "play_arrow", "series": "video_library", "info": "info", "star": "star",
            "star_outline": "star", "restart": "restart_alt", "record": "fiber_manual_record",
            "quality": "high_quality", "external": "open_in_new", "bookmark": "bookmark",
            "bookmark_outline": "bookmark", "playlist": "playlist_play", "remove": "close", "delete": "delete"
        })[row.icon] || "fiber_manual_record"
    }
    AppText {
        anchors.left: glyph.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: row.tint
        style: Theme.itemStrong
        elide: Text.ElideRight
    }
}
