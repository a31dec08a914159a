import QtQuick
import QtQuick.Controls
import Kivo

// The Categories tab: a title line with the counts, the category search and
// the tiles of the screen's categories; when no category exists or none
// matches the search, the channels that match, paged as the list nears its
// end. `rowComponent` builds the screen's live channel row.
FocusScope {
    id: tab
    objectName: "tvCategoriesBody"
    required property LiveTvViewModel screenModel
    required property Texts texts
    property Component rowComponent: null
    readonly property alias model: categories
    readonly property bool tvShell: categories.tvShell

    LiveTvCategories {
        id: categories
        screen: tab.screenModel
    }
    readonly property var gridInfo: categories.gridLayout(tab.Window.width, tab.Window.height)
    readonly property bool compact: gridInfo.compact
    readonly property int columns: gridInfo.columns
    readonly property real spacing: compact ? 6 : 8
    readonly property real sideMargin: tvShell ? 10 : 12

    AppText {
        id: title
        objectName: "tvCategoriesTitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: tab.sideMargin + 4
        anchors.rightMargin: tab.sideMargin
        y: 10
        text: categories.title
        style: Theme.itemBold
        elide: Text.ElideRight
    }

    // In the TV shell the selected tile, else the first, takes the focus
    // when the tab shows or its first tiles arrive.
    function focusFirstTile() {
        if (!tab.tvShell || !tab.visible || tiles.count === 0 || !tiles.visible)
            return
        tiles.currentIndex = categories.focusRow
        tiles.forceActiveFocus()
    }
    onVisibleChanged: if (visible) Qt.callLater(focusFirstTile)
    property int shownTiles: 0
    Connections {
        target: tiles
        function onCountChanged() {
            if (tab.shownTiles === 0 && tiles.count > 0)
                Qt.callLater(tab.focusFirstTile)
            tab.shownTiles = tiles.count
        }
    }

    IptvSearchBar {
        id: search
        objectName: "tvCategorySearch"
        anchors.top: title.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: tab.sideMargin
        anchors.rightMargin: tab.sideMargin
        height: 36
        topPadding: 0
        bottomPadding: 0
        texts: tab.texts
        hintText: categories.hint
        countText: categories.counterText
        text: categories.searchText
        onEdited: function(value) { categories.searchText = value }
        onCleared: categories.clearSearch()
    }

    Item {
        id: body
        anchors.top: search.bottom
        anchors.topMargin: tab.tvShell ? 4 : 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "tvCategoriesLoading"
            anchors.centerIn: parent
            visible: categories.bodyMode === "loading" || categories.bodyMode === "channelsLoading"
            running: visible
        }
        Text {
            objectName: "tvCategoriesEmpty"
            anchors.fill: parent
            anchors.margins: 28
            visible: categories.bodyMode === "empty"
            text: categories.emptyText
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }

        GridView {
            id: tiles
            objectName: "tvCategoryGrid"
            visible: categories.bodyMode === "grid"
            anchors.fill: parent
            anchors.leftMargin: tab.sideMargin
            // Each cell carries one gap; the last one lies past the right edge.
            anchors.rightMargin: tab.sideMargin - tab.spacing
            bottomMargin: 16
            clip: true
            focus: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            ListWheel { view: tiles; rowHeight: tiles.cellHeight }
            ScrollBar.vertical: ScrollBar { policy: tiles.contentHeight > tiles.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            model: categories
            currentIndex: categories.focusRow
            cellWidth: Math.floor(width / Math.max(1, tab.columns))
            cellHeight: Math.round((cellWidth - tab.spacing) / Math.max(0.5, tab.gridInfo.aspectRatio)) + tab.spacing
            delegate: FocusScope {
                id: cell
                required property int index
                required property string categoryId
                required property string name
                required property string label
                required property string detail
                required property bool favorite
                required property bool selected
                required property string starTip
                width: tiles.cellWidth
                height: tiles.cellHeight
                // The grid's arrows move on from the tile the focus is on.
                onActiveFocusChanged: if (activeFocus) tiles.currentIndex = cell.index

                TvFocusable {
                    id: focusable
                    objectName: "tvCategoryTile:" + cell.index
                    // Room for the focused tile's scale inside the clipped grid.
                    readonly property real insetX: tab.tvShell ? Math.ceil((cell.width - tab.spacing) * (Theme.tv.focusScale - 1) / 2) : 0
                    readonly property real insetY: tab.tvShell ? Math.ceil((cell.height - tab.spacing) * (Theme.tv.focusScale - 1) / 2) : 0
                    // The cell's gap lies on the side its row runs towards.
                    x: (LayoutMirroring.enabled ? tab.spacing : 0) + insetX
                    y: insetY
                    width: cell.width - tab.spacing - 2 * insetX
                    height: cell.height - tab.spacing - 2 * insetY
                    borderRadius: Theme.radiusMd
                    hasLongPress: true
                    focus: true
                    onSelected: categories.openCategory(cell.index)
                    onLongPressed: categories.categoryActions(cell.index)

                    // Compact: one row of name and count, star and mark.
                    ChoiceRow {
                        objectName: "tvCategoryFill"
                        visible: tab.compact
                        width: focusable.width
                        height: focusable.height
                        focus: false
                        activeFocusOnTab: false
                        current: false
                        hasSecondary: true
                        label: cell.label
                        labelScrolls: true
                        scrollingLabelName: "tvCategoryLabel"
                        labelStyle: tab.tvShell ? Theme.smallStrong : Theme.detailStrong
                        checked: cell.selected
                        checkedColor: Theme.alpha(Theme.accent, 0.16)
                        restColor: Theme.raised
                        highlightColor: Theme.raised
                        fillRadius: Theme.radiusMd
                        fillFadeMs: AppMotion.disabled ? 0 : 200
                        sideMargin: 12
                        trailingMargin: 8
                        trailingGap: 4
                        checkSize: 20
                        checkBadge: true
                        uncheckedIcon: "chevron_right"
                        onActivated: categories.openCategory(cell.index)
                        onSecondaryActivated: categories.categoryActions(cell.index)
                        extras: IconButton {
                            objectName: "tvCategoryStar:" + cell.index
                            width: 32
                            height: 32
                            iconSize: 18
                            focusPolicy: Qt.NoFocus
                            iconName: cell.favorite ? "star-fill" : "star"
                            iconColor: cell.favorite ? Theme.accent : Theme.textSecondary
                            tip: cell.starTip
                            onClicked: categories.toggleFavorite(cell.index)
                        }
                    }

                    // Wide: the name and a larger star, below it the count.
                    Rectangle {
                        objectName: "tvCategoryFill"
                        visible: !tab.compact
                        width: focusable.width
                        height: focusable.height
                        radius: Theme.radiusXl
                        color: cell.selected ? Theme.alpha(Theme.accent, 0.16) : Theme.raised
                        Behavior on color { ColorAnimation { duration: AppMotion.disabled ? 0 : 200 } }

                        // Pointer: a click opens, a held press or the right button the actions.
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: function(mouse) {
                                if (mouse.button === Qt.RightButton)
                                    categories.categoryActions(cell.index)
                                else
                                    categories.openCategory(cell.index)
                            }
                            onPressAndHold: categories.categoryActions(cell.index)
                        }

                        Item {
                            anchors.fill: parent
                            anchors.margins: 12
                            AppText {
                                anchors.left: parent.left
                                anchors.right: wideStar.left
                                anchors.top: parent.top
                                text: cell.name
                                style: Theme.detailBold
                                elide: Text.ElideRight
                            }
                            IconButton {
                                id: wideStar
                                objectName: "tvCategoryWideStar:" + cell.index
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.topMargin: -8
                                iconSize: 22
                                focusPolicy: Qt.NoFocus
                                iconName: cell.favorite ? "star-fill" : "star"
                                iconColor: cell.favorite ? Theme.accent : Theme.textSecondary
                                tip: cell.starTip
                                onClicked: categories.toggleFavorite(cell.index)
                            }
                            AppText {
                                anchors.left: parent.left
                                anchors.bottom: parent.bottom
                                text: cell.detail
                                color: Theme.textSecondary
                                style: Theme.small
                            }
                            AppIcon {
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                name: cell.selected ? "check" : "chevron_right"
                                size: 20
                                color: cell.selected ? Theme.accent : Theme.textSecondary
                            }
                        }
                    }
                }
            }
        }

        Loader {
            id: fallback
            anchors.fill: parent
            visible: categories.bodyMode === "channels"
            active: visible
            sourceComponent: LiveChannelList {
                id: list
                objectName: "tvCategoryChannels"
                model: categories.channelRows
                keyNavigation: !tab.tvShell
                delegate: Loader {
                    required property int index
                    required property var model
                    width: list.itemWidth
                    height: 72
                    sourceComponent: tab.rowComponent
                    onLoaded: {
                        item.owner = categories
                        item.index = Qt.binding(function() { return index })
                        item.rowModel = model
                    }
                }
                Connections {
                    target: list.view
                    function onContentYChanged() {
                        const v = list.view
                        categories.channelScrolled(v.contentY - v.originY + v.topMargin,
                                                   Math.max(0, v.contentHeight + v.topMargin + v.bottomMargin - v.height))
                    }
                }
            }
        }
    }
}
