import QtQuick
import QtQuick.Controls
import Kivo

// A round icon button of the player chrome with its tooltip; dimmed and
// inert while disabled.
Item {
    id: button
    property string iconName
    property string tip
    property bool large: false
    property real iconSize: large ? 34 : 26
    signal activated()

    implicitWidth: large ? 56 : 44
    implicitHeight: implicitWidth
    // In the Tab order; Return or Enter presses it (Space stays the player's).
    activeFocusOnTab: enabled && visible
    Keys.onReturnPressed: if (enabled) activated()
    Keys.onEnterPressed: if (enabled) activated()
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: if (enabled) activated()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.white
        opacity: mouse.pressed ? 0.22 : mouse.containsMouse ? 0.12 : 0
    }
    Rectangle {
        objectName: "playerChromeFocusRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: Theme.white
    }
    AppIcon {
        anchors.centerIn: parent
        name: button.iconName
        size: button.iconSize
        color: button.enabled ? Theme.white : Theme.alpha(Theme.white, 0.38)
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
    ToolTip.text: tip
    ToolTip.visible: mouse.containsMouse && tip.length > 0
    ToolTip.delay: 600
}
