import QtQuick
import QtQuick.Controls
import Kivo

// One programme to record with a few minutes before and after it: its title,
// air date, the window that will be fetched and the two steppers.
FocusScope {
    id: dialog
    objectName: "dvrPadDialog"
    required property DvrPadDialogModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 12

        AppText {
            objectName: "dvrPadTitle"
            width: parent.width
            text: dialog.viewModel.dialogTitle
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "dvrPadProgramme"
            width: parent.width
            text: dialog.viewModel.programmeTitle
            style: Theme.bodyStrong
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "dvrPadAirDate"
            width: parent.width
            text: dialog.viewModel.airDate
            style: Theme.small
            color: Theme.textSecondary
        }
        AppText {
            objectName: "dvrPadAbout"
            width: parent.width
            text: dialog.viewModel.aboutLine
            style: Theme.body
            wrapMode: Text.Wrap
        }
        PadStepper {
            objectName: "dvrPadBefore"
            width: parent.width
            label: dialog.viewModel.padBeforeLabel
            value: dialog.viewModel.padBeforeMin
            focus: true
            onChangedTo: function(v) { dialog.viewModel.setPadBefore(v) }
        }
        PadStepper {
            objectName: "dvrPadAfter"
            width: parent.width
            label: dialog.viewModel.padAfterLabel
            value: dialog.viewModel.padAfterMin
            onChangedTo: function(v) { dialog.viewModel.setPadAfter(v) }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "dvrPadCancel"
                variant: 3
                label: dialog.viewModel.cancelLabel
                onPressed: function() { dialog.viewModel.cancel() }
            }
            AppActionButton {
                objectName: "dvrPadDownload"
                variant: 0
                icon: "download"
                label: dialog.viewModel.downloadLabel
                onPressed: function() { dialog.viewModel.accept() }
            }
        }
    }
}
