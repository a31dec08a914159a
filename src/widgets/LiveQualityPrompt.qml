import QtQuick
import Kivo

// The one-time quality question on the way to live playback: the title, the
// hint, one row per variant and a cancel action.
FocusScope {
    id: dialog
    objectName: "liveQualityPrompt"
    required property LiveQualityChoices viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 12
        AppText {
            width: parent.width
            text: dialog.viewModel.heading
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            text: dialog.viewModel.hint
            color: Theme.textSecondary
            style: Theme.small
            wrapMode: Text.Wrap
        }
        Repeater {
            model: dialog.viewModel
            delegate: ChoiceRow {
                required property int index
                required property var model
                objectName: "qualityRow" + index
                width: column.width
                framed: true
                keepsLeadingPlace: true
                uncheckedGap: 8
                focus: index === 0
                label: model.title
                detail: model.detail
                onActivated: dialog.viewModel.choose(index)
            }
        }
        AppActionButton {
            objectName: "liveQualityCancel"
            anchors.right: parent.right
            label: dialog.viewModel.cancelLabel
            variant: 3
            onPressed: function() { dialog.viewModel.cancel() }
        }
    }
}
