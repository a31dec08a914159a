import QtQuick
import Kivo

// A pick from a short list (the playlists): a title and one row per choice.
FocusScope {
    id: picker
    objectName: "mediaActionPicker"
    required property QtObject viewModel
    required property QtObject modalHost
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
            delegate: LiveQualityRow {
                required property int index
                required property var model
                objectName: "pickRow" + index
                width: column.width
                focus: index === 0
                title: model.label
                detail: model.detail
                onPicked: picker.viewModel.pick(index)
            }
        }
    }
}
