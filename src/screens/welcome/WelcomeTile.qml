import QtQuick

// A focusable tile of the welcome screen's TV actions: the accent pill, a
// framed tile with a label of at most two lines, or a plain accent text.
FocusScope {
    id: tile
    property string label
    property bool primary: false
    property bool plain: false
    signal selected()

    implicitWidth: text.implicitWidth + 48
    implicitHeight: Math.max(56, text.implicitHeight + 28)
    activeFocusOnTab: true

    Keys.onReturnPressed: tile.selected()
    Keys.onEnterPressed: tile.selected()
    Keys.onSpacePressed: tile.selected()
    Keys.onSelectPressed: tile.selected()

    Rectangle {
        anchors.fill: parent
        visible: !tile.plain
        radius: tile.primary ? height / 2 : 12
        color: tile.primary ? "#E11D48" : "#1C1F28"
        border.width: tile.activeFocus ? 3 : 1
        border.color: tile.activeFocus ? "#F4F5F7" : "#2A2F3A"
    }
    Rectangle {
        anchors.fill: parent
        visible: tile.plain && tile.activeFocus
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: "#E11D48"
    }
    Text {
        id: text
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 24)
        text: tile.label
        color: tile.plain ? "#E11D48" : "#F4F5F7"
        font.pixelSize: 18
        font.weight: tile.primary ? Font.Bold : Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    MouseArea {
        anchors.fill: parent
        onClicked: tile.selected()
    }
}
