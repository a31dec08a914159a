import QtQuick
import QtQuick.Controls
import Kivo

// The time the recording window ends: hour and minute, each stepping round.
FocusScope {
    id: picker
    objectName: "catchupTimePicker"
    required property CatchupTimePickerModel viewModel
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
            text: picker.viewModel.title
            style: Theme.titleBold
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 24
            Column {
                IconButton { objectName: "catchupHourUp"; iconName: "keyboard_arrow_down"; rotation: 180; focus: true; onClicked: picker.viewModel.stepHour(1) }
                AppText { objectName: "catchupHour"; anchors.horizontalCenter: parent.horizontalCenter; text: ("0" + picker.viewModel.hour).slice(-2); style: Theme.headlineBold }
                IconButton { objectName: "catchupHourDown"; iconName: "keyboard_arrow_down"; onClicked: picker.viewModel.stepHour(-1) }
            }
            AppText { anchors.verticalCenter: parent.verticalCenter; text: ":"; style: Theme.headlineBold }
            Column {
                IconButton { objectName: "catchupMinuteUp"; iconName: "keyboard_arrow_down"; rotation: 180; onClicked: picker.viewModel.stepMinute(1) }
                AppText { objectName: "catchupMinute"; anchors.horizontalCenter: parent.horizontalCenter; text: ("0" + picker.viewModel.minute).slice(-2); style: Theme.headlineBold }
                IconButton { objectName: "catchupMinuteDown"; iconName: "keyboard_arrow_down"; onClicked: picker.viewModel.stepMinute(-1) }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "catchupTimeCancel"
                variant: 3
                label: picker.viewModel.cancelLabel
                onPressed: function() { picker.viewModel.cancel() }
            }
            AppActionButton {
                objectName: "catchupTimeOk"
                variant: 0
                label: picker.viewModel.okLabel
                onPressed: function() { picker.viewModel.accept() }
            }
        }
    }
}
