import QtQuick
import QtQuick.Controls
import Kivo

// A title, a message and one text button that closes the dialog.
FocusScope {
    id: dialog
    objectName: "messageDialog"
    required property MessageDialogModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16
        AppText {
            objectName: "messageDialogTitle"
            width: parent.width
            visible: text.length > 0
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "messageDialogText"
            horizontalAlignment: Text.AlignLeft
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textMain
            wrapMode: Text.WrapAnywhere
        }
        AppActionButton {
            objectName: "messageDialogButton"
            anchors.right: parent.right
            label: dialog.viewModel.buttonLabel
            variant: 3
            focus: true
            onPressed: function() { dialog.viewModel.close() }
        }
    }
}
