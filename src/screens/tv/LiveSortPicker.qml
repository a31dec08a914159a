import QtQuick
import QtQuick.Controls
import Kivo

// The sort orders of the live list, the current one checked.
FocusScope {
    id: sheet
    objectName: "liveSortPicker"
    required property LiveSortPickerModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: title.height + list.contentHeight + 40
    focus: true

    AppText {
        id: title
        x: 20
        y: 16
        text: sheet.viewModel.title
        style: Theme.titleBold
    }
    ListView {
        id: list
        anchors.top: title.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        interactive: false
        focus: true
        keyNavigationEnabled: true
        model: sheet.viewModel
        Keys.onReturnPressed: sheet.viewModel.choose(currentIndex)
        delegate: ChoiceRow {
            required property int index
            required label
            required checked
            objectName: "liveSortRow:" + index
            width: list.width
            minimumHeight: 48
            activeFocusOnTab: false
            current: list.activeFocus && list.currentIndex === index
            labelStyle: Theme.body
            sideMargin: 20
            checkSize: 20
            onActivated: sheet.viewModel.choose(index)
        }
    }
}
