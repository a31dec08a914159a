import QtQuick
import QtQuick.Controls
import Kivo

// The quality sheet: heading, hint, the "remember" switch and one row per
// variant, the variant in use marked.
FocusScope {
    id: sheet
    objectName: "liveQualitySheet"
    required property LiveQualityChoices viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 32
    focus: true

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 10
        AppText {
            width: parent.width
            text: sheet.viewModel.heading
            style: Theme.emphasisStrong
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            text: sheet.viewModel.hint
            color: Theme.textSecondary
            style: Theme.small
            wrapMode: Text.Wrap
        }
        Switch {
            objectName: "rememberSwitch"
            width: parent.width
            text: sheet.viewModel.rememberLabel
            checked: sheet.viewModel.remember
            palette.highlight: Theme.accent
            onToggled: sheet.viewModel.remember = checked
        }
        Repeater {
            model: sheet.viewModel
            delegate: ChoiceRow {
                required property int index
                required property var model
                objectName: "qualityRow" + index
                width: column.width
                framed: true
                uncheckedGap: 8
                focus: model.inUse
                keepsLeadingPlace: true
                leadingIcon: model.hasCatchup ? "history" : "live_tv"
                leadingColor: model.inUse ? Theme.accent : Theme.textSecondary
                label: model.title
                detail: model.detail
                checked: model.inUse
                readonly property bool inUse: model.inUse
                onActivated: sheet.viewModel.choose(index)
            }
        }
    }
}
