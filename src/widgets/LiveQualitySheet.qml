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
        Text {
            width: parent.width
            text: sheet.viewModel.heading
            color: "#F4F5F7"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: sheet.viewModel.hint
            color: "#9AA3B2"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Switch {
            objectName: "rememberSwitch"
            width: parent.width
            text: sheet.viewModel.rememberLabel
            checked: sheet.viewModel.remember
            palette.highlight: "#E11D48"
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
