import QtQuick
import QtQuick.Controls
import Kivo

// The profile name dialog: Cancel closes without a result, Save (or Enter)
// with the field's text; the model trims it.
FocusScope {
    id: dialog
    objectName: "profileNameDialog"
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
        KivoTextField {
            id: nameField
            objectName: "profileNameField"
            width: parent.width
            placeholderText: dialog.t.name || ""
            text: dialog.viewModel.dialogText
            autocorrect: false
            focus: true
            Component.onCompleted: Qt.callLater(function() { nameField.forceActiveFocus() })
            onAccepted: dialog.modalHost.close(dialog.modalId, nameField.text)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "profileNameCancel"
                label: dialog.t.cancel || ""
                variant: 3
                onPressed: function() { dialog.modalHost.close(dialog.modalId) }
            }
            AppActionButton {
                objectName: "profileNameSave"
                label: dialog.t.save || ""
                variant: 0
                onPressed: function() { dialog.modalHost.close(dialog.modalId, nameField.text) }
            }
        }
    }
}
