import QtQuick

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
    radius: tvVariant ? 12 : 10
    color: primary && !tvVariant ? "#E11D48" : (tvVariant && activeFocus ? "#33FFFFFF" : "transparent")
    border.width: activeFocus ? 2 : (primary && !tvVariant ? 0 : 1)
    border.color: activeFocus ? "#F4F5F7" : "#66FFFFFF"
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

    Text {
        id: caption
        anchors.centerIn: parent
        text: action.label
        color: "#F4F5F7"
        font.pixelSize: action.tvVariant ? 18 : 15
        font.weight: Font.DemiBold
    }
    MouseArea {
        anchors.fill: parent
        enabled: !action.tvVariant
        onClicked: action.trigger()
    }
}
