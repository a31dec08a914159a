import QtQuick
import QtQuick.Controls
import Kivo

// Live channel rows, each 72 high and built on demand: a single column, or a
// grid of up to four columns by the window's content width where the layout
// uses the rail or the TV shell. The delegate sizes itself with `itemWidth`.
// `padding` ({ left, top, right, bottom }) insets the rows; without it the
// TV shell keeps the mini player's inset free at the bottom. `header` and
// `footer` scroll with the rows.
FocusScope {
    id: channels
    property var model
    property Component delegate
    property var padding
    property Component header: null
    property Component footer: null
    // The playback provider, for the mini player's inset; may be unset.
    property QtObject playback: null
    // The view's own arrow keys (off where the rows move the focus themselves).
    property bool keyNavigation: true

    readonly property int columns: layout.liveChannelColumns
    readonly property bool grid: layout.liveChannelColumns > 1
    readonly property real cellWidth: grid
        ? Math.floor((contentWidth + layout.liveChannelColumnSpacing) / layout.liveChannelColumns) : contentWidth
    readonly property real itemWidth: grid ? cellWidth - layout.liveChannelColumnSpacing : contentWidth
    readonly property real itemHeight: layout.liveChannelRowHeight
    readonly property Item view: loader.item
    readonly property real contentWidth: Math.max(0, width - padLeft - padRight)
    readonly property real padLeft: padding ? (padding.left || 0) : 0
    readonly property real padTop: padding ? (padding.top || 0) : 0
    readonly property real padRight: padding ? (padding.right || 0) : 0
    readonly property real padBottom: padding ? (padding.bottom || 0) : layout.defaultBottomInset

    LiveChannelListLayout {
        id: layout
        width: channels.Window.width
        height: channels.Window.height
        miniPlayerShowing: channels.playback ? channels.playback.isMinimized : false
    }

    Loader {
        id: loader
        objectName: "liveChannelListLoader"
        // Unsized, so the views keep their own widths.
        x: channels.padLeft
        focus: true
        sourceComponent: channels.grid ? gridView : listView
    }

    Component {
        id: listView
        ListView {
            id: column
            objectName: "liveChannelColumn"
            ListWheel { view: column; rowHeight: layout.liveChannelRowHeight + layout.liveChannelRowSpacing }
            ScrollBar.vertical: ScrollBar { policy: column.contentHeight > column.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            width: channels.contentWidth
            height: channels.height
            focus: true
            clip: true
            keyNavigationEnabled: channels.keyNavigation
            boundsBehavior: Flickable.StopAtBounds
            topMargin: channels.padTop
            bottomMargin: channels.padBottom
            model: channels.model
            delegate: channels.delegate
            header: channels.header
            footer: channels.footer
        }
    }

    Component {
        id: gridView
        // Directional keys move inside the grid before they leave it.
        GridView {
            id: grid
            objectName: "liveChannelGrid"
            ListWheel { view: grid; rowHeight: grid.cellHeight }
            ScrollBar.vertical: ScrollBar { policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            // Each cell carries one column gap; the last one lies past the right edge.
            width: channels.contentWidth + layout.liveChannelColumnSpacing
            height: channels.height
            focus: true
            clip: true
            keyNavigationEnabled: channels.keyNavigation
            boundsBehavior: Flickable.StopAtBounds
            topMargin: channels.padTop
            bottomMargin: channels.padBottom
            cellWidth: channels.cellWidth
            cellHeight: layout.liveChannelRowHeight + layout.liveChannelRowSpacing
            model: channels.model
            delegate: channels.delegate
            header: channels.header
            footer: channels.footer
        }
    }
}
