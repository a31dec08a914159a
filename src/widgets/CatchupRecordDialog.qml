import QtQuick
import QtQuick.Controls
import Kivo

// A free window of a channel's archive to record: the title, where it ends,
// how long it is, and what will really be fetched.
FocusScope {
    id: dialog
    objectName: "catchupRecordDialog"
    required property CatchupRecordDialogModel viewModel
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
            objectName: "catchupRecordTitle"
            width: parent.width
            text: dialog.viewModel.dialogTitle
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "catchupRecordChannel"
            width: parent.width
            text: dialog.viewModel.channelTitle
            style: Theme.bodyStrong
            elide: Text.ElideRight
        }
        AppText {
            objectName: "catchupRecordInfo"
            width: parent.width
            text: dialog.viewModel.infoLine
            style: Theme.small
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        KivoTextField {
            id: titleField
            objectName: "catchupRecordTitleField"
            width: parent.width
            placeholderText: dialog.viewModel.titleLabel
            text: dialog.viewModel.titleText
            focus: true
            onTextEdited: dialog.viewModel.titleText = text
        }
        ChoiceRow {
            objectName: "catchupRecordEnd"
            width: parent.width
            label: dialog.viewModel.endLabel
            detail: dialog.viewModel.endText
            leadingIcon: "calendar_month"
            framed: true
            onActivated: dialog.viewModel.pickEnd()
        }
        AppText {
            objectName: "catchupRecordDurationHeading"
            width: parent.width
            text: dialog.viewModel.durationLabel
            style: Theme.smallStrong
            color: Theme.textSecondary
        }
        FilterChips {
            objectName: "catchupRecordDurations"
            width: parent.width
            options: dialog.viewModel.durations
            selectedValue: dialog.viewModel.durationMin
            onSelected: function(value) { dialog.viewModel.setDuration(value) }
        }
        AppText {
            objectName: "catchupRecordEstimate"
            width: parent.width
            text: dialog.viewModel.estimateLine
            style: Theme.body
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "catchupRecordCancel"
                variant: 3
                label: dialog.viewModel.cancelLabel
                onPressed: function() { dialog.viewModel.cancel() }
            }
            AppActionButton {
                objectName: "catchupRecordDownload"
                variant: 0
                icon: "download"
                label: dialog.viewModel.downloadLabel
                onPressed: function() { dialog.viewModel.accept() }
            }
        }
    }
}
