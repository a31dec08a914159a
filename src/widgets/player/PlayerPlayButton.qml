import QtQuick
import QtQuick.Controls
import Kivo

// The round play/pause button; it acts as soon as it is pressed.
Item {
    id: button
    property bool playing: false
    property bool large: false
    property string tip
    signal toggled()

    implicitWidth: large ? 72 : 48
    implicitHeight: implicitWidth
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: if (enabled) toggled()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.alpha(Theme.white, mouse.pressed ? 0.26 : 0.16)
    }
    AppIcon {
        anchors.centerIn: parent
        name: button.playing ? "pause" : "play_arrow"
        filled: true
        size: button.large ? 40 : 28
        color: button.enabled ? Theme.white : Theme.alpha(Theme.white, 0.38)
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onPressed: button.toggled()
    }
    ToolTip.text: tip
    ToolTip.visible: mouse.containsMouse && tip.length > 0
    ToolTip.delay: 600
}
