import QtQuick
import QtQuick.Controls
import Kivo

// The cast session's speed picker: a header with a close button and one row
// per speed, the current one checked; a tap closes with that speed.
FocusScope {
    id: picker
    objectName: "castSpeedPicker"
    required property QtObject viewModel
    required property QtObject modalHost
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
            delegate: ItemDelegate {
                id: row
                required property int index
                required property var modelData
                objectName: "castSpeedRow:" + modelData.label
                width: column.width
                height: 48
                focus: modelData.selected
                text: modelData.label
                onClicked: picker.viewModel.choose(index)
                contentItem: Item {
                    AppText {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.label
                        style: Theme.lead
                    }
                    AppIcon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.modelData.selected
                        name: "check"
                        size: 22
                        color: Theme.accentBright
                    }
                }
            }
        }
    }
}
