import QtQuick
import QtQuick.Controls
import Kivo

// The actions of one live category (the modal draws the drag handle): its name behind a folder
// icon, then open, pin or unpin, and hide or show behind the parental lock,
// each with its help line below the label.
FocusScope {
    id: sheet
    objectName: "liveCategoryActions"
    required property LiveCategoryActionsModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight
    focus: true
    // The modal's frame does not hand its focus on: the first tile takes it,
    // so the select and arrow keys work at once.
    Component.onCompleted: Qt.callLater(function() {
        if (tiles.count > 0)
            tiles.itemAt(0).forceActiveFocus()
    })

    Column {
        id: column
        width: parent.width
        Item {
            width: parent.width
            height: Math.max(folder.height, title.implicitHeight) + 20
            AppIcon {
                id: folder
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                name: "folder"
                size: 24
                color: Theme.textSecondary
            }
            AppText {
                id: title
                objectName: "liveCategoryActionsTitle"
                anchors.left: folder.right
                anchors.leftMargin: 14
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.viewModel.title
                style: Theme.subtitleStrong
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Repeater {
            id: tiles
            model: sheet.viewModel.actions
            delegate: FocusScope {
                id: tile
                required property int index
                required property var modelData
                objectName: "liveCategoryAction:" + modelData.action
                width: column.width
                height: Math.max(52, labels.implicitHeight + 16)
                focus: index === 0
                activeFocusOnTab: true
                readonly property color tint: modelData.active ? Theme.accent : Theme.textMain

                function activate() { sheet.viewModel.choose(tile.modelData.action) }
                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                            || event.key === Qt.Key_Space) {
                        event.accepted = true
                        tile.activate()
                    } else if (event.key === Qt.Key_Down && tile.index + 1 < tiles.count) {
                        event.accepted = true
                        tiles.itemAt(tile.index + 1).forceActiveFocus()
                    } else if (event.key === Qt.Key_Up && tile.index > 0) {
                        event.accepted = true
                        tiles.itemAt(tile.index - 1).forceActiveFocus()
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    radius: Theme.radiusLg
                    color: pointer.containsMouse ? Theme.raised : "transparent"
                    border.width: tile.activeFocus ? 2 : 0
                    border.color: Theme.accent
                }
                // Takes the press itself, so the tap that closes the sheet reaches nothing beneath.
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tile.activate()
                }

                AppIcon {
                    id: glyph
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: tile.modelData.icon
                    size: 22
                    color: tile.modelData.active ? Theme.accent : Theme.textSecondary
                }
                Column {
                    id: labels
                    anchors.left: glyph.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    AppText {
                        width: parent.width
                        text: tile.modelData.label
                        color: tile.tint
                        style: Theme.itemStrong
                        elide: Text.ElideRight
                    }
                    AppText {
                        width: parent.width
                        visible: text.length > 0
                        text: tile.modelData.help
                        color: Theme.textSecondary
                        style: Theme.small
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: 8
        }
    }
}
