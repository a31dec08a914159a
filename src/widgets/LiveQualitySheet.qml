import QtQuick
import QtQuick.Controls
import Kivo

// The quality sheet: heading, hint, the "remember" switch and one row per
// variant, the variant in use marked.
FocusScope {
    id: sheet
    objectName: "liveQualitySheet"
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
            delegate: LiveQualityRow {
                required property int index
                required property var model
                objectName: "qualityRow" + index
                width: column.width
                focus: model.inUse
                showIcon: true
                title: model.title
                detail: model.detail
                hasCatchup: model.hasCatchup
                inUse: model.inUse
                onPicked: sheet.viewModel.choose(index)
            }
        }
    }
}
