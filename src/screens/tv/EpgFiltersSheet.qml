import QtQuick
import QtQuick.Controls
import Kivo

// The guide filters: "Catchup only" and the category the list is filtered by.
FocusScope {
    id: sheet
    objectName: "epgFiltersSheet"
    required property EpgFiltersSheetModel viewModel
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
        Item {
            width: parent.width
            height: 48
            AppText {
                anchors.left: parent.left
                anchors.right: toggle.left
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.viewModel.catchupOnlyLabel
                style: Theme.itemStrong
                elide: Text.ElideRight
            }
            Switch {
                id: toggle
                objectName: "epgCatchupOnly"
                focus: true
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: sheet.viewModel.catchupOnly
                palette.highlight: Theme.accent
                onToggled: sheet.viewModel.setCatchupOnly(checked)
            }
        }
        Rectangle {
            objectName: "epgCategoryRow"
            width: parent.width
            height: 48
            radius: Theme.radiusLg
            color: activeFocus ? Theme.outline : Theme.raised
            activeFocusOnTab: true
            AppIcon {
                id: categoryIcon
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "category"
                color: Theme.textSecondary
                size: 20
            }
            AppText {
                anchors.left: categoryIcon.right
                anchors.leftMargin: 12
                anchors.right: clearButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.viewModel.categoryLabel
                style: Theme.body
                elide: Text.ElideRight
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: sheet.viewModel.pickCategory()
            }
            Keys.onReturnPressed: sheet.viewModel.pickCategory()
            AppActionButton {
                id: clearButton
                objectName: "epgCategoryClear"
                anchors.right: chevron.left
                anchors.verticalCenter: parent.verticalCenter
                visible: sheet.viewModel.clearShown
                width: visible ? implicitWidth : 0
                variant: 3
                label: sheet.viewModel.clearLabel
                onPressed: function() { sheet.viewModel.clearCategory() }
            }
            AppIcon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                color: Theme.textSecondary
                size: 20
            }
        }
    }
}
