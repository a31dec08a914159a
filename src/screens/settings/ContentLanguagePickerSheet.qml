import QtQuick
import QtQuick.Controls
import Kivo

// The content language picker: Follow device languages, then a check box
// per supported language; each change goes to the locale controller at
// once and the sheet shows it. Only dismissing closes it.
FocusScope {
    id: sheet
    objectName: "contentLanguagePickerSheet"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    implicitHeight: column.implicitHeight + 16
    focus: true

    Column {
        id: column
        width: parent.width
        y: 8
        AppText {
            x: 24
            width: parent.width - 48
            bottomPadding: 8
            text: sheet.t.preferredContentLanguagesSubtitle || ""
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        ChoiceRow {
            objectName: "contentLanguageFollowDevice"
            width: column.width
            focus: true
            label: sheet.t.preferredContentLanguagesFollowDevice || ""
            checked: sheet.viewModel.contentFollowsDevice
            labelStyle: Theme.lead
            sideMargin: 24
            Accessible.role: Accessible.Button
            Accessible.name: label
            Accessible.checked: checked
            onActivated: sheet.viewModel.followDeviceLanguages()
        }
        Repeater {
            model: sheet.viewModel.contentLanguageRows
            delegate: ChoiceRow {
                required property var modelData
                objectName: "contentLanguageRow:" + modelData.code
                width: column.width
                label: modelData.name
                checked: modelData.selected
                multiple: true
                boxName: "contentLanguageBox"
                labelStyle: Theme.lead
                sideMargin: 24
                Accessible.role: Accessible.CheckBox
                Accessible.name: label
                Accessible.checked: checked
                onActivated: sheet.viewModel.toggleContentLanguage(modelData.code)
            }
        }
    }
}
