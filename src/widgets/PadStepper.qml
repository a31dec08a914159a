import QtQuick
import Kivo

// A label over the free width, then minus, the value in minutes and plus;
// steps of one minute within 0..15.
FocusScope {
    id: stepper
    property string label
    property int value: 0
    property int maximum: 15
    signal changedTo(int value)

    implicitHeight: Math.max(labelText.implicitHeight, minus.implicitHeight)

    AppText {
        id: labelText
        objectName: stepper.objectName + ":label"
        anchors.left: parent.left
        anchors.right: minus.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: stepper.label
        style: Theme.body
        elide: Text.ElideRight
    }
    IconButton {
        id: minus
        objectName: stepper.objectName + ":minus"
        anchors.right: valueText.left
        anchors.verticalCenter: parent.verticalCenter
        iconName: "remove"
        enabled: stepper.value >= 1
        iconColor: enabled ? Theme.textMain : Theme.textHint
        focus: true
        onClicked: stepper.changedTo(stepper.value - 1)
    }
    AppText {
        id: valueText
        objectName: stepper.objectName + ":value"
        anchors.right: plus.left
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        horizontalAlignment: Text.AlignHCenter
        text: stepper.value + " min"
        style: Theme.bodyStrong
    }
    IconButton {
        id: plus
        objectName: stepper.objectName + ":plus"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        iconName: "add"
        enabled: stepper.value < stepper.maximum
        iconColor: enabled ? Theme.textMain : Theme.textHint
        onClicked: stepper.changedTo(stepper.value + 1)
    }
}
