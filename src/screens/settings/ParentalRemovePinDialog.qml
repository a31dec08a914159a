import QtQuick
import QtQuick.Controls
import Kivo

// "Remove PIN": the current PIN; Save (or Enter) closes with the field's
// text, also an empty one, Cancel without a value.
FocusScope {
    id: dialog
    objectName: "parentalRemovePinDialog"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    property string pin: ""
    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 12
        AppText {
            width: parent.width
            text: dialog.t.parentalRemovePin || ""
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            text: dialog.t.parentalRemovePinHelp || ""
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        PinField {
            objectName: "parentalRemovePinField"
            width: parent.width
            label: dialog.t.parentalPinLabel || ""
            text: dialog.pin
            autoFocus: true
            focus: true
            onEdited: (value) => dialog.pin = value
            onSubmitted: dialog.modalHost.close(dialog.modalId, dialog.pin)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "parentalRemovePinCancel"
                label: dialog.t.cancel || ""
                variant: 3
                onPressed: function() { dialog.modalHost.close(dialog.modalId) }
            }
            AppActionButton {
                objectName: "parentalRemovePinSave"
                label: dialog.t.save || ""
                variant: 0
                onPressed: function() { dialog.modalHost.close(dialog.modalId, dialog.pin) }
            }
        }
    }
}
