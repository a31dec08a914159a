import QtQuick
import Kivo

// A focusable tile of the welcome screen's TV actions: the accent pill, a
// framed tile with a label of at most two lines, or a plain accent text.
FocusScope {
    id: tile
    property string label
    // A name of the bundled icon set, drawn before the label.
    property string icon
    property bool primary: false
    property bool plain: false
    signal selected()

    readonly property real iconSpace: icon.length > 0 ? 24 + 10 : 0
    implicitWidth: text.implicitWidth + iconSpace + 48
    implicitHeight: Math.max(56, text.implicitHeight + 28)
    activeFocusOnTab: true

    Keys.onReturnPressed: tile.selected()
    Keys.onEnterPressed: tile.selected()
    Keys.onSpacePressed: tile.selected()
    Keys.onSelectPressed: tile.selected()

    Rectangle {
        anchors.fill: parent
        visible: !tile.plain
        radius: tile.primary ? height / Theme.radiusHairline : Theme.radiusXl
        color: tile.primary ? Theme.accent : Theme.raised
        border.width: tile.activeFocus ? 3 : 1
        border.color: tile.activeFocus ? Theme.textMain : Theme.outline
    }
    Rectangle {
        anchors.fill: parent
        visible: tile.plain && tile.activeFocus
        radius: Theme.radiusXl
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
    }
    AppIcon {
        visible: tile.icon.length > 0
        anchors.right: text.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        name: tile.icon
        color: text.color
    }
    AppText {
        id: text
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: tile.iconSpace / 2
        width: Math.min(implicitWidth, parent.width - 24 - tile.iconSpace)
        text: tile.label
        color: tile.plain ? Theme.accentLabel : tile.primary ? Theme.white : Theme.textMain
        style: Theme.subtitle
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
