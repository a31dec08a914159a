import QtQuick
import Kivo

// A small labelled button of the player's browse panel, with an optional
// icon; `selected` marks the chosen tab.
Item {
    id: chip
    property string label
    property string icon
    property bool iconFilled: false
    property bool selected: false
    signal activated()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 36
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.selected ? Theme.alpha(Theme.accent, 0.2)
               : mouse.containsMouse ? Theme.high : Theme.raised
        border.width: chip.activeFocus ? 2 : Theme.dividerThickness
        border.color: chip.activeFocus ? Theme.textMain : chip.selected ? Theme.accent : Theme.outline
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.icon.length > 0
            name: chip.icon
            filled: chip.iconFilled
            size: 18
            color: chip.selected ? Theme.accentSoft : Theme.textMain
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            style: Theme.detailStrong
            color: chip.selected ? Theme.accentSoft : Theme.textMain
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.activated()
    }
}
