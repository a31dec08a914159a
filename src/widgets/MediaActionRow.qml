import QtQuick

// One entry of an item's action list: icon and label, both accent red when
// active or destructive. Select keys and taps act.
FocusScope {
    id: row
    property string icon
    property string label
    property bool active: false
    property bool destructive: false
    signal activated()

    readonly property color tint: active || destructive ? "#E11D48" : "#F4F5F7"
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
        radius: 10
        color: hover.hovered ? "#1C1F28" : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: "#E11D48"
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.activated() }

    Text {
        id: glyph
        x: 16
        width: 24
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        color: row.tint
        font.pixelSize: 18
        text: ({
            "play": "\u25B6", "series": "\u2630", "info": "\u24D8", "star": "\u2605",
            "star_outline": "\u2606", "restart": "\u21BA", "record": "\u23FA", "quality": "\u2699",
            "external": "\u2197", "bookmark": "\u25A0", "bookmark_outline": "\u25A1",
            "playlist": "\u2261", "remove": "\u2715", "delete": "\u2716"
        })[row.icon] || "\u2022"
    }
    Text {
        anchors.left: glyph.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: row.tint
        font.pixelSize: 15
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
}
