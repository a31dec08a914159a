import QtQuick
import QtQuick.Controls
import Kivo

// The library screens' dialogs: a title, an optional message, up to two text
// fields and a row of buttons that each close the dialog with their answer.
FocusScope {
    id: dialog
    objectName: "libraryDialog"
    required property LibraryDialogModel viewModel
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
            objectName: "libraryDialogTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "libraryDialogMessage"
            visible: text.length > 0
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textSecondary
            style: Theme.small
            wrapMode: Text.Wrap
        }
        Repeater {
            model: dialog.viewModel.fields
            delegate: Column {
                id: fieldBox
                required property var modelData
                required property int index
                width: column.width
                spacing: 6
                AppText {
                    text: fieldBox.modelData.label
                    color: Theme.textSecondary
                    style: Theme.small
                }
                KivoTextField {
                    id: field
                    objectName: "libraryDialogField:" + fieldBox.index
                    width: parent.width
                    maxLines: fieldBox.modelData.lines
                    keyboard: fieldBox.modelData.url ? 5 : 0
                    autocorrect: !fieldBox.modelData.url
                    suggestions: !fieldBox.modelData.url
                    placeholderText: fieldBox.modelData.hint
                    text: fieldBox.modelData.text
                    focus: fieldBox.index === 0
                    onTextEdited: dialog.viewModel.setFieldText(fieldBox.index, text)
                    Component.onCompleted: if (fieldBox.index === 0) forceActiveFocus()
                }
            }
        }
        Flow {
            anchors.right: parent.right
            layoutDirection: Qt.RightToLeft
            width: parent.width
            spacing: 8
            Repeater {
                // Right to left: the last button stands at the right edge.
                model: dialog.viewModel.buttons.length
                delegate: AppActionButton {
                    required property int index
                    readonly property int button: dialog.viewModel.buttons.length - 1 - index
                    readonly property var spec: dialog.viewModel.buttons[button]
                    objectName: "libraryDialogButton:" + button
                    label: spec.label
                    variant: spec.filled ? 0 : 3
                    focus: dialog.viewModel.fields.length === 0 && spec.filled
                    onPressed: function() { dialog.viewModel.press(button) }
                }
            }
        }
    }
}
