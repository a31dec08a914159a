import QtQuick
import Kivo

// The versions or quality tiers of one episode, the remembered one checked.
FocusScope {
    id: picker
    objectName: "episodeVersionPicker"
    required property EpisodeVersionChoice viewModel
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
            objectName: "episodeVersionTitle"
            width: parent.width
            text: picker.viewModel.title
            style: Theme.emphasisStrong
        }
        Repeater {
            model: picker.viewModel
            delegate: ChoiceRow {
                required property int index
                required property var model
                objectName: "episodeVersion:" + index
                width: column.width
                framed: true
                keepsCheckPlace: true
                checked: model.current
                focus: index === 0
                label: model.label
                detail: model.subtitle
                onActivated: picker.viewModel.pick(index)
            }
        }
    }
}
