import QtQuick
import Kivo

// A column of action rows (icon or poster, title, optional subtitle); a row
// closes the sheet with its action, which runs once it has closed.
FocusScope {
    id: sheet
    objectName: "downloadSheet"
    required property DownloadSheetModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 8
    focus: true

    Column {
        id: column
        width: parent.width
        spacing: 0
        Repeater {
            model: sheet.viewModel
            delegate: FocusScope {
                id: row
                required property int index
                required property string action
                required property string icon
                required property string title
                required property string subtitle
                required property string art
                objectName: "downloadSheetRow:" + action
                width: column.width
                height: subtitle.length > 0 || art.length > 0 ? 64 : 52
                focus: index === 0
                activeFocusOnTab: true
                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                            || event.key === Qt.Key_Space) {
                        event.accepted = true
                        sheet.viewModel.pick(row.index)
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 4
                    radius: Theme.radiusLg
                    color: pointer.containsMouse ? Theme.raised : "transparent"
                    border.width: row.activeFocus ? 2 : 0
                    border.color: Theme.accent
                }
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.viewModel.pick(row.index)
                }
                Item {
                    id: lead
                    x: 16
                    width: 40
                    height: row.art.length > 0 ? 56 : 24
                    anchors.verticalCenter: parent.verticalCenter
                    AppIcon {
                        visible: row.art.length === 0
                        anchors.centerIn: parent
                        name: row.icon
                        size: 22
                        color: Theme.textMain
                    }
                    KivoArt {
                        visible: row.art.length > 0
                        anchors.fill: parent
                        url: row.art
                        cacheWidth: 96
                    }
                }
                Column {
                    anchors.left: lead.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    AppText {
                        width: parent.width
                        text: row.title
                        style: Theme.itemStrong
                        elide: Text.ElideRight
                    }
                    AppText {
                        visible: row.subtitle.length > 0
                        width: parent.width
                        text: row.subtitle
                        color: Theme.textSecondary
                        style: Theme.small
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
