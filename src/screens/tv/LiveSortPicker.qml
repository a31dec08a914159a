import QtQuick
import QtQuick.Controls
import Kivo

// The sort orders of the live list, the current one checked.
FocusScope {
    id: sheet
    objectName: "liveSortPicker"
    required property QtObject viewModel
    required property QtObject modalHost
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
        delegate: Rectangle {
            required property int index
            required property string label
            required property bool checked
            objectName: "liveSortRow:" + index
            width: list.width
            height: 48
            color: list.activeFocus && list.currentIndex === index ? Theme.raised : "transparent"
            AppText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: parent.label
                style: Theme.body
            }
            AppIcon {
                visible: parent.checked
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                name: "check"
                size: 20
                color: Theme.accent
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: sheet.viewModel.choose(parent.index)
            }
        }
    }
}
