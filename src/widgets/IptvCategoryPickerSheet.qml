import QtQuick
import QtQuick.Controls
import Kivo

// The searchable category sheet: title and match count, the filter field,
// then the rows (the all entry first) or "No categories match".
FocusScope {
    id: sheet
    objectName: "iptvCategoryPicker"
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId

    implicitHeight: Math.max(320, (Window.window ? Window.window.height : 720) * 0.78)
    focus: true

    Item {
        id: header
        x: 20
        y: 8
        width: parent.width - 40
        height: 40
        AppText {
            objectName: "categoryPickerTitle"
            anchors.left: parent.left
            anchors.right: countText.left
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.viewModel.title
            style: Theme.headingBold
            elide: Text.ElideRight
        }
        Text {
            id: countText
            objectName: "categoryPickerCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.viewModel.matchCount
            color: Theme.textSecondary
        }
    }

    IptvSearchBar {
        id: filterField
        objectName: "categoryFilter"
        anchors.top: header.bottom
        anchors.topMargin: 8
        x: 20
        width: parent.width - 40
        hintText: sheet.viewModel.hint
        clearLabel: sheet.viewModel.clearLabel
        onEdited: function(value) { sheet.viewModel.filterText = value }
        Keys.onDownPressed: function(event) {
            if (list.count > 0) {
                list.currentIndex = 0
                list.forceActiveFocus()
            }
        }
    }

    ListView {
        id: list
        objectName: "categoryPickerList"
        ListWheel { view: list; rowHeight: 52 }
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        anchors.top: filterField.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: sheet.viewModel
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Keys.onUpPressed: function(event) {
            if (currentIndex <= 0)
                filterField.forceActiveFocus()
            else
                decrementCurrentIndex()
        }
        Keys.onReturnPressed: sheet.viewModel.pick(currentIndex)
        Keys.onEnterPressed: sheet.viewModel.pick(currentIndex)
        Keys.onSpacePressed: sheet.viewModel.pick(currentIndex)
        delegate: Rectangle {
            id: row
            required property int index
            required property string name
            required property string kindLabel
            required property bool selected
            objectName: "categoryRow:" + index
            width: list.width
            height: 56
            color: selected ? Theme.alpha(Theme.accent, 0.2) : (list.activeFocus && list.currentIndex === index ? Theme.raised : "transparent")
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: check.left
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "categoryRowName"
                    width: parent.width
                    text: row.name
                    color: Theme.textMain
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                AppText {
                    text: row.kindLabel
                    color: Theme.textSecondary
                    style: Theme.caption
                }
            }
            AppIcon {
                id: check
                objectName: "categoryRowCheck"
                visible: row.selected
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                name: "check"
                color: Theme.accent
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.outline
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.viewModel.pick(row.index)
            }
        }
    }

    Text {
        objectName: "categoryPickerEmpty"
        visible: list.count === 0
        anchors.centerIn: list
        text: sheet.viewModel.emptyText
        color: Theme.textSecondary
    }
}
