import QtQuick
import QtQuick.Controls
import Kivo

// Names the other device's address and asks before the first request.
FocusScope {
    id: dialog
    objectName: "pairHostQuestion"
    required property var viewModel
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
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "pairHostQuestionText"
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "pairHostCancel"
                label: dialog.viewModel.cancelLabel
                variant: 3
                onPressed: function() { dialog.viewModel.answer(false) }
            }
            AppActionButton {
                objectName: "pairHostConnect"
                label: dialog.viewModel.confirmLabel
                focus: true
                onPressed: function() { dialog.viewModel.answer(true) }
            }
        }
    }
}
