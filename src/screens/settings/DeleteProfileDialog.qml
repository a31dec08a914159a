import QtQuick
import QtQuick.Controls
import Kivo

// "Delete <name>?": Cancel closes with false, Delete with true.
FocusScope {
    id: dialog
    objectName: "deleteProfileDialog"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16
        AppText {
            width: parent.width
            text: dialog.viewModel.dialogTitle
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            text: dialog.viewModel.dialogText
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "deleteProfileCancel"
                label: dialog.t.cancel || ""
                variant: 3
                focus: true
                onPressed: function() { dialog.modalHost.close(dialog.modalId, false) }
            }
            AppActionButton {
                objectName: "deleteProfileConfirm"
                label: dialog.t.delete || ""
                variant: 0
                onPressed: function() { dialog.modalHost.close(dialog.modalId, true) }
            }
        }
    }
}
