import QtQuick
import QtQuick.Controls
import Kivo

// The app language picker: System default, then the supported languages by
// their own names; a row closes the sheet with its code ("system").
FocusScope {
    id: sheet
    objectName: "languagePickerSheet"
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId
    implicitHeight: column.implicitHeight + 16
    focus: true

    Column {
        id: column
        width: parent.width
        y: 8
        Repeater {
            model: sheet.viewModel.uiLanguageRows
            delegate: PickerRow {
                required property var modelData
                required property int index
                objectName: "languageRow:" + modelData.code
                width: column.width
                focus: index === 0
                label: modelData.name
                checked: modelData.selected
                onActivated: sheet.modalHost.close(sheet.modalId, modelData.code)
            }
        }
    }

    component PickerRow: FocusScope {
        id: row
        property string label
        property bool checked
        signal activated()
        implicitHeight: 52
        activeFocusOnTab: true
        Keys.onReturnPressed: row.activated()
        Keys.onEnterPressed: row.activated()
        Keys.onSpacePressed: row.activated()
        Rectangle {
            anchors.fill: parent
            color: hover.hovered || row.activeFocus ? Theme.raised : "transparent"
        }
        AppText {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            style: Theme.lead
        }
        AppIcon {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            visible: row.checked
            name: "check"
            color: Theme.accent
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: row.activated() }
    }
}
