import QtQuick
import Kivo

// One action of the failure overlay: filled when primary, else outlined; in
// the TV variant a focusable tile that OK selects.
Rectangle {
    id: action
    property string label
    property bool primary: false
    property bool tvVariant: false
    property var onTriggered: null

    signal activated()

    implicitWidth: caption.implicitWidth + 40
    implicitHeight: tvVariant ? 52 : 44
    radius: tvVariant ? Theme.radiusXl : Theme.radiusLg
    color: primary && !tvVariant ? Theme.accent : (tvVariant && activeFocus ? Theme.alpha(Theme.white, 0.2) : "transparent")
    border.width: activeFocus ? 2 : (primary && !tvVariant ? 0 : 1)
    border.color: activeFocus ? Theme.textMain : Theme.alpha(Theme.white, 0.4)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: trigger()

    function trigger() {
        if (typeof action.onTriggered === "function")
            action.onTriggered()
        action.activated()
    }

    Keys.onReturnPressed: trigger()
    Keys.onEnterPressed: trigger()
    Keys.onSpacePressed: trigger()

    AppText {
        id: caption
        anchors.centerIn: parent
        text: action.label
        style: action.tvVariant ? Theme.subtitleStrong : Theme.itemStrong
    }
    MouseArea {
        anchors.fill: parent
        enabled: !action.tvVariant
        onClicked: action.trigger()
    }
}
