import QtQuick
import QtQuick.Controls
import Kivo

// A grid of PosterCell over a list model with the poster cell roles and
// `columns`, `cellAspect`, `open(row)`, `showActions(row)` and
// `showActionsAt(row, anchor, screen)`.
GridView {
    id: grid
    property var listModel
    property string namePrefix: "posterCell"
    property real pageLeft: 0
    property real pageTop: 0
    property real pageRight: 0
    property real pageBottom: 0
    property real rowSpacing: 0
    property real columnSpacing: 0
    property bool tvShell: false

    // The page padding is the view's margins, so a hovered poster's lift is
    // not cut at the first column; the last column's spacing lies in the
    // right inset.
    leftMargin: pageLeft
    rightMargin: pageRight - columnSpacing
    topMargin: pageTop
    bottomMargin: pageBottom
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // On TV the arrows move focus between the cells' stops, not the grid's current cell.
    keyNavigationEnabled: !tvShell
    cellWidth: Math.floor((width - leftMargin - rightMargin) / Math.max(1, listModel ? listModel.columns : 1) * 100) / 100
    cellHeight: (cellWidth - columnSpacing) / (listModel ? listModel.cellAspect : 1) + rowSpacing
    model: listModel
    ScrollBar.vertical: ScrollBar {}

    delegate: Item {
        id: slot
        required property int index
        required property string title
        required property string artUrl
        required property string corner
        required property string cornerText
        required property string badge
        required property string subtitle
        required property int decodeWidth
        required property int titleLines
        required property bool hasMenu
        width: grid.cellWidth
        height: grid.cellHeight

        PosterCell {
            width: parent.width - grid.columnSpacing
            height: parent.height - grid.rowSpacing
            index: slot.index
            namePrefix: grid.namePrefix
            tvShell: grid.tvShell
            title: slot.title
            artUrl: slot.artUrl
            corner: slot.corner
            cornerText: slot.cornerText
            badge: slot.badge
            subtitle: slot.subtitle
            decodeWidth: slot.decodeWidth
            titleLines: slot.titleLines
            hasMenu: slot.hasMenu
            onTapped: grid.listModel.open(slot.index)
            onMenuRequested: (anchor) => {
                if (anchor === null) {
                    grid.listModel.showActions(slot.index)
                    return
                }
                const w = Window.window
                grid.listModel.showActionsAt(slot.index, anchor, Qt.size(w ? w.width : 0, w ? w.height : 0))
            }
        }
    }
}
