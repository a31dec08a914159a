import QtQuick
import QtQuick.Controls
import Kivo

// The PIN dialog's content: the title, the muted message, the PIN fields of
// its mode and the cancel and confirm buttons (both off while busy).
FocusScope {
    id: dialog
    objectName: "pinDialog"
    required property PinEntryModel viewModel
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
            objectName: "pinDialogTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        PinField {
            objectName: "currentPinField"
            visible: dialog.viewModel.asksCurrent
            width: parent.width
            label: dialog.viewModel.currentPinLabel
            text: dialog.viewModel.currentPin
            submitsOnEnter: false
            onEdited: function(value) { dialog.viewModel.currentPin = value }
        }
        PinField {
            objectName: "newPinField"
            width: parent.width
            label: dialog.viewModel.pinLabel
            text: dialog.viewModel.pin
            errorText: dialog.viewModel.error
            submitsOnEnter: dialog.viewModel.pinSubmitsOnEnter
            autoFocus: true
            focus: true
            onEdited: function(value) { dialog.viewModel.pin = value }
            onSubmitted: dialog.viewModel.submit()
        }
        PinField {
            objectName: "confirmPinField"
            visible: dialog.viewModel.asksConfirmation
            width: parent.width
            label: dialog.viewModel.confirmPinLabel
            text: dialog.viewModel.confirmation
            onEdited: function(value) { dialog.viewModel.confirmation = value }
            onSubmitted: dialog.viewModel.submit()
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "pinCancel"
                label: dialog.viewModel.cancelLabel
                variant: 3
                enabled_: !dialog.viewModel.busy
                onPressed: function() { dialog.viewModel.cancel() }
            }
            AppActionButton {
                objectName: "pinConfirm"
                label: dialog.viewModel.confirmLabel
                enabled_: !dialog.viewModel.busy
                busy: dialog.viewModel.busy
                onPressed: function() { dialog.viewModel.submit() }
            }
        }
    }
}
