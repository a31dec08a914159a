import QtQuick
import QtQuick.Controls
import Kivo

// The titles of one collection; choosing one closes with its index.
FocusScope {
    id: sheet
    objectName: "collectionTitlesSheet"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    implicitHeight: Math.max(column.implicitHeight + 24, 48)
    focus: true

    Column {
        id: column
        y: 12
        width: parent.width
        Repeater {
            model: sheet.viewModel.titles
            delegate: DesktopHoverTile {
                id: row
                required property int index
                required property var modelData
                objectName: "collectionTitle:" + index
                x: 8
                width: column.width - 16
                height: 52
                radius: Theme.radiusMd
                onTap: function() { sheet.modalHost.close(sheet.modalId, row.index) }
                AppText {
                    x: 16
                    width: row.width - 32
                    height: row.height
                    verticalAlignment: Text.AlignVCenter
                    text: row.modelData.title
                    style: Theme.item
                    elide: Text.ElideRight
                }
            }
        }
    }
}
