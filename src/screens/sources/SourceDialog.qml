import QtQuick
import QtQuick.Controls
import Kivo

// The sources screen's small dialogs: a title, a message or a one-line name
// field (Enter saves), and cancel and confirm.
FocusScope {
    id: dialog
    objectName: "sourceDialog"
    required property SourceDialogModel viewModel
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
            objectName: "sourceDialogTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "sourceDialogMessage"
            horizontalAlignment: Text.AlignLeft
            visible: text.length > 0
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        KivoTextField {
            id: field
            objectName: "sourceDialogField"
            visible: dialog.viewModel.hasField
            width: parent.width
            placeholderText: dialog.viewModel.fieldLabel
            text: dialog.viewModel.text
            focus: dialog.viewModel.hasField
            onTextEdited: dialog.viewModel.text = text
            onAccepted: dialog.viewModel.confirm()
            Component.onCompleted: {
                if (dialog.viewModel.hasField) {
                    forceActiveFocus()
                    selectAll()
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "sourceDialogCancel"
                label: dialog.viewModel.cancelLabel
                variant: 3
                onPressed: function() { dialog.viewModel.cancel() }
            }
            AppActionButton {
                objectName: "sourceDialogConfirm"
                label: dialog.viewModel.confirmLabel
                focus: !dialog.viewModel.hasField
                onPressed: function() { dialog.viewModel.confirm() }
            }
        }
    }
}
