import QtQuick
import QtQuick.Controls
import Kivo

// The cast session's speed picker: a header with a close button and one row
// per speed, the current one checked; a tap closes with that speed.
FocusScope {
    id: picker
    objectName: "castSpeedPicker"
    required property CastSpeedPickerModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 16
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; picker.viewModel.dismiss() }

    Column {
        id: column
        x: 8
        y: 8
        width: parent.width - 16
        Item {
            width: parent.width
            height: 52
            AppText {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: picker.viewModel.title
                style: Theme.subtitleBold
                elide: Text.ElideRight
            }
            IconButton {
                id: closeButton
                objectName: "castSpeedClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                tip: picker.viewModel.closeTip
                onClicked: picker.viewModel.dismiss()
            }
        }
        Repeater {
            model: picker.viewModel.rows
            delegate: ChoiceRow {
                required property int index
                required property var modelData
                objectName: "castSpeedRow:" + modelData.label
                checkName: "castSpeedCheck:" + modelData.label
                width: column.width
                minimumHeight: 48
                focus: modelData.selected
                label: modelData.label
                checked: modelData.selected
                labelStyle: Theme.lead
                checkSize: 22
                checkColor: Theme.accentBright
                Accessible.role: Accessible.Button
                Accessible.name: label
                onActivated: picker.viewModel.choose(index)
            }
        }
    }
}
