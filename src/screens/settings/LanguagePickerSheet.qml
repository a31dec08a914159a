import QtQuick
import QtQuick.Controls
import Kivo

// The app language picker: System default, then the supported languages by
// their own names; a row closes the sheet with its code ("system").
FocusScope {
    id: sheet
    objectName: "languagePickerSheet"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    implicitHeight: column.implicitHeight + 16
    focus: true

    Column {
        id: column
        width: parent.width
        y: 8
        Repeater {
            model: sheet.viewModel.uiLanguageRows
            delegate: ChoiceRow {
                required property var modelData
                required property int index
                objectName: "languageRow:" + modelData.code
                width: column.width
                focus: index === 0
                label: modelData.name
                checked: modelData.selected
                labelStyle: Theme.lead
                sideMargin: 24
                onActivated: sheet.modalHost.close(sheet.modalId, modelData.code)
            }
        }
    }
}
