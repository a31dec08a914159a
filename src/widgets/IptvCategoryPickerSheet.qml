import QtQuick
import QtQuick.Controls
import Kivo

// The searchable category sheet: title and match count, the filter field,
// then the rows (the all entry first) or "No categories match".
FocusScope {
    id: sheet
    objectName: "iptvCategoryPicker"
    required property IptvCategoryPickerModel viewModel
    required property AppModalHost modalHost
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
            horizontalAlignment: Text.AlignLeft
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
        delegate: ChoiceRow {
            required property int index
            required property string name
            required property string kindLabel
            required property bool selected
            objectName: "categoryRow:" + index
            labelName: "categoryRowName"
            checkName: "categoryRowCheck"
            width: list.width
            height: 56
            label: name
            detail: kindLabel
            checked: selected
            activeFocusOnTab: false
            current: list.activeFocus && list.currentIndex === index
            checkedColor: Theme.alpha(Theme.accent, 0.2)
            labelStyle: Theme.smallStrong
            detailStyle: Theme.caption
            lineSpacing: 0
            sideMargin: 20
            keepsCheckPlace: true
            trailingGap: 0
            divided: true
            dividerColor: Theme.outline
            onActivated: sheet.viewModel.pick(index)
        }
    }

    Text {
        objectName: "categoryPickerEmpty"
        horizontalAlignment: Text.AlignLeft
        visible: list.count === 0
        anchors.centerIn: list
        text: sheet.viewModel.emptyText
        color: Theme.textSecondary
    }
}
