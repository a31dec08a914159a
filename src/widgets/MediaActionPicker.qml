import QtQuick
import Kivo

// A pick from a short list (the playlists): a title and one row per choice.
FocusScope {
    id: picker
    objectName: "mediaActionPicker"
    required property MediaActionChoice viewModel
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
                objectName: "pickRow" + index
                width: column.width
                framed: true
                keepsLeadingPlace: true
                uncheckedGap: 8
                focus: index === 0
                label: model.label
                detail: model.detail
                onActivated: picker.viewModel.pick(index)
            }
        }
    }
}
