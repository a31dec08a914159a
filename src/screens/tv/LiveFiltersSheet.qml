import QtQuick
import QtQuick.Controls
import Kivo

// The live filters sheet: a chip per filter (the sheet stays open), the
// sort and category rows that open their pickers, and "Back to For you".
FocusScope {
    id: sheet
    objectName: "liveFiltersSheet"
    required property LiveFiltersSheetModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: content.implicitHeight + 32
    focus: true

    Column {
        id: content
        x: 20
        y: 16
        width: parent.width - 40
        spacing: 12

        AppText {
            text: sheet.viewModel.title
            style: Theme.titleBold
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: sheet.viewModel.filterLabels
                Rectangle {
                    required property int index
                    required property string modelData
                    readonly property bool selected: sheet.viewModel.currentFilter === index
                    objectName: "liveFilterChip:" + index
                    width: chipText.implicitWidth + 28
                    height: 34
                    radius: height / 2
                    color: selected ? Theme.accent : Theme.raised
                    border.color: selected ? Theme.accent : Theme.outline
                    activeFocusOnTab: true
                    AppText {
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        color: parent.selected ? Theme.white : Theme.textMain
                        style: Theme.smallStrong
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.viewModel.chooseFilter(parent.index)
                    }
                    Keys.onReturnPressed: sheet.viewModel.chooseFilter(index)
                }
            }
        }
        Repeater {
            model: [
                { key: "sort", icon: "sort", label: sheet.viewModel.sortLabel },
                { key: "category", icon: "folder", label: sheet.viewModel.browseLabel }
            ]
            Rectangle {
                required property var modelData
                objectName: "liveFiltersRow:" + modelData.key
                width: content.width
                height: 48
                radius: Theme.radiusLg
                color: activeFocus ? Theme.outline : Theme.raised
                activeFocusOnTab: true
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    AppIcon { name: modelData.icon; color: Theme.textSecondary; size: 20; anchors.verticalCenter: parent.verticalCenter }
                    AppText { text: modelData.label; style: Theme.body; anchors.verticalCenter: parent.verticalCenter }
                }
                function act() {
                    if (modelData.key === "sort")
                        sheet.viewModel.openSort()
                    else
                        sheet.viewModel.openCategory()
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: parent.act()
                }
                Keys.onReturnPressed: act()
            }
        }
        AppActionButton {
            objectName: "liveFiltersBack"
            visible: sheet.viewModel.backShown
            variant: 3
            label: sheet.viewModel.backLabel
            onPressed: function() { sheet.viewModel.backToForYou() }
        }
    }
}
