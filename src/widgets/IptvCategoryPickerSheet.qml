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
        Text {
            objectName: "categoryPickerTitle"
            anchors.left: parent.left
            anchors.right: countText.left
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.viewModel.title
            color: "#F4F5F7"
            font.pixelSize: 22
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Text {
            id: countText
            objectName: "categoryPickerCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.viewModel.matchCount
            color: "#9AA3B2"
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
            color: selected ? "#33E11D48" : (list.activeFocus && list.currentIndex === index ? "#1C1F28" : "transparent")
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: check.left
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "categoryRowName"
                    width: parent.width
                    text: row.name
                    color: "#F4F5F7"
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    text: row.kindLabel
                    color: "#9AA3B2"
                    font.pixelSize: 11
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
                color: "#E11D48"
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#2A2F3A"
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
        color: "#9AA3B2"
    }
}
