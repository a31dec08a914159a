import QtQuick
import QtQuick.Controls
import Kivo

// A profile row's menu: one 48-high entry per action; an entry closes the
// menu with its value.
FocusScope {
    id: menu
    objectName: "profileRowMenu"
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
            model: menu.viewModel.menuRows
            delegate: ChoiceRow {
                required property var modelData
                required property int index
                objectName: "profileMenu:" + modelData.value
                width: column.width
                height: 48
                focus: index === 0
                label: modelData.label
                labelStyle: Theme.lead
                sideMargin: 16
                Accessible.role: Accessible.MenuItem
                Accessible.name: label
                onActivated: menu.modalHost.close(menu.modalId, modelData.value)
            }
        }
    }
}
