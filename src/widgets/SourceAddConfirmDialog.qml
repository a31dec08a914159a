import QtQuick
import QtQuick.Controls
import Kivo

// The source confirmation: title, message, the progress line while the
// operation runs, the error line, then back, edit (when offered) and confirm.
FocusScope {
    id: dialog
    objectName: "sourceAddConfirm"
    required property SourceAddConfirmModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 48
    focus: true
    Keys.onEscapePressed: function(event) { dialog.viewModel.backAction(); event.accepted = true }
    Keys.onBackPressed: function(event) { dialog.viewModel.backAction(); event.accepted = true }

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16
        AppText {
            objectName: "sourceAddConfirmTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "sourceAddConfirmMessage"
            horizontalAlignment: Text.AlignLeft
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textMain
            wrapMode: Text.Wrap
        }
        Row {
            objectName: "sourceAddConfirmProgress"
            visible: dialog.viewModel.running
            spacing: 12
            BusyIndicator {
                width: 20
                height: 20
                running: parent.visible
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.viewModel.busyLabel
                color: Theme.textSecondary
            }
        }
        Text {
            objectName: "sourceAddConfirmError"
            horizontalAlignment: Text.AlignLeft
            visible: text.length > 0
            width: parent.width
            text: dialog.viewModel.errorText
            color: Theme.accentLabel
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "sourceAddConfirmBack"
                label: dialog.viewModel.backLabel
                variant: 3
                enabled_: !dialog.viewModel.running
                onPressed: function() { dialog.viewModel.back() }
            }
            AppActionButton {
                objectName: "sourceAddConfirmEdit"
                visible: dialog.viewModel.allowEdit
                label: dialog.viewModel.editLabel
                variant: 3
                enabled_: !dialog.viewModel.running
                onPressed: function() { dialog.viewModel.edit() }
            }
            AppActionButton {
                objectName: "sourceAddConfirmButton"
                label: dialog.viewModel.running ? dialog.viewModel.busyLabel : dialog.viewModel.confirmLabel
                busy: dialog.viewModel.running
                focus: true
                onPressed: function() { dialog.viewModel.confirm() }
            }
        }
    }
}
