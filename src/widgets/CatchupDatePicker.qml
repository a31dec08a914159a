import QtQuick
import Kivo

// The day the recording window ends: one row per day the archive holds.
FocusScope {
    id: picker
    objectName: "catchupDatePicker"
    required property CatchupDatePickerModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 32
    focus: true

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 4
        AppText {
            width: parent.width
            text: picker.viewModel.title
            style: Theme.emphasisStrong
        }
        Repeater {
            model: picker.viewModel
            delegate: ChoiceRow {
                required property int index
                required property var model
                objectName: "catchupDay:" + index
                width: column.width
                framed: true
                keepsCheckPlace: true
                checked: model.current
                focus: model.current
                label: model.label
                onActivated: picker.viewModel.pick(index)
            }
        }
    }
}
