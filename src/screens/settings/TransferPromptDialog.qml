import QtQuick
import QtQuick.Controls
import Kivo

// A confirmation or a passphrase prompt of the sources transfer: the title,
// a muted body, up to two obscured fields, Cancel and a filled accept button.
FocusScope {
    id: dialog
    objectName: "transferPromptDialog"
    required property QtObject viewModel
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
            objectName: "transferPromptTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            text: dialog.viewModel.body
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        PlainTextField {
            id: first
            objectName: "transferPromptFirst"
            visible: dialog.viewModel.fields > 0
            width: parent.width
            obscure: true
            echoMode: TextInput.Password
            placeholderText: dialog.viewModel.firstLabel
            focus: visible
        }
        PlainTextField {
            id: second
            objectName: "transferPromptSecond"
            visible: dialog.viewModel.fields > 1
            width: parent.width
            obscure: true
            echoMode: TextInput.Password
            placeholderText: dialog.viewModel.secondLabel
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "transferPromptCancel"
                variant: 3
                label: dialog.viewModel.cancelLabel
                onPressed: () => dialog.viewModel.cancel()
            }
            AppActionButton {
                objectName: "transferPromptAccept"
                label: dialog.viewModel.acceptLabel
                onPressed: () => dialog.viewModel.accept(first.text, second.text)
            }
        }
    }
}
