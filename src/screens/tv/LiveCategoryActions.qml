import QtQuick
import QtQuick.Controls
import Kivo

// The actions of one live category: open it, star or unstar it.
FocusScope {
    id: sheet
    objectName: "liveCategoryActions"
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId

    implicitHeight: title.height + list.contentHeight + 40
    focus: true

    Text {
        id: title
        x: 20
        y: 16
        width: parent.width - 40
        text: sheet.viewModel.title
        color: "#F4F5F7"
        font.pixelSize: 20
        font.weight: Font.Bold
        elide: Text.ElideRight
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
        model: [
            { action: "open", label: "Open", icon: "folder_open" },
            { action: "favorite", label: sheet.viewModel.favorite ? "Remove favorite category" : "Favorite category",
              icon: sheet.viewModel.favorite ? "star-fill" : "star" }
        ]
        Keys.onReturnPressed: sheet.viewModel.choose(model[currentIndex].action)
        delegate: Rectangle {
            required property int index
            required property var modelData
            objectName: "liveCategoryAction:" + modelData.action
            width: list.width
            height: 48
            color: list.activeFocus && list.currentIndex === index ? "#1C1F28" : "transparent"
            AppIcon {
                id: icon
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                name: parent.modelData.icon
                size: 20
                color: "#9AA3B2"
            }
            Text {
                anchors.left: icon.right
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: parent.modelData.label
                color: "#F4F5F7"
                font.pixelSize: 14
            }
            TapHandler { onTapped: sheet.viewModel.choose(parent.modelData.action) }
        }
    }
}
