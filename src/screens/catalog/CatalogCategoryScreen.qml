import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/catalog/category": a poster grid of one on-demand category.
// The model loads growing pages and decides every text; this view lays out.
FocusScope {
    id: screen
    objectName: "catalogCategoryScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    // The route's extra argument.
    property var item
    readonly property alias model: gridModel
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    CategoryGridModel {
        id: gridModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        actions: screen.actions
        args: screen.item
        viewWidth: screen.width
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            gridModel.leave()
        }
    }

    AppBackdrop {
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: gridModel.leave()
    }

    Item {
        id: bar
        objectName: "categoryBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: back
            objectName: "categoryBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: gridModel.leave()
        }
        HorizontalScrollText {
            objectName: "categoryTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: star.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: gridModel.title
            font.pixelSize: Theme.titleStrong.size
            font.weight: Theme.titleStrong.weight
        }
        IconButton {
            id: star
            objectName: "categoryFavorite"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: gridModel.favorite ? "star-fill" : "star"
            iconColor: gridModel.favorite ? Theme.accentBright : Theme.textSecondary
            tip: gridModel.favorite ? screen.t.favorited : screen.t.favorite
            onClicked: gridModel.toggleFavorite()
        }
    }

    CatalogBrowseBar {
        id: browseBar
        objectName: "categoryBrowseBar"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        sortOptions: gridModel.sortOptions
        sort: gridModel.sortValue
        filled: gridModel.filtersFilled
        marked: gridModel.filtersMarked
        filtersTip: screen.t.filters
        onSortChosen: function(value) { gridModel.chooseSort(value) }
        onFiltersRequested: gridModel.openFilters()
    }

    Column {
        objectName: "categoryLoading"
        visible: gridModel.body === "loading"
        anchors.centerIn: parent
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: gridModel.bodyText
            color: Theme.textSecondary
            style: Theme.body
        }
    }

    AppText {
        objectName: "categoryMessage"
        visible: gridModel.body === "error" || gridModel.body === "empty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: gridModel.bodyText
        color: Theme.textSecondary
        style: Theme.body
    }

    GridView {
        id: grid
        objectName: "categoryGrid"
        visible: gridModel.body === "grid"
        anchors.top: browseBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: gridModel.pageLeft
        // The last column's spacing lies in the right inset.
        anchors.rightMargin: gridModel.pageRight - gridModel.columnSpacing
        topMargin: gridModel.pageTop
        bottomMargin: gridModel.pageBottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Rounded down, so the view fits every column.
        cellWidth: Math.floor(width / gridModel.columns * 100) / 100
        cellHeight: (cellWidth - gridModel.columnSpacing) / gridModel.cellAspect + gridModel.rowSpacing
        model: gridModel
        ScrollBar.vertical: ScrollBar {}
        function reportScroll() {
            gridModel.onScroll(contentY - originY + topMargin,
                               Math.max(0, contentHeight + topMargin + bottomMargin - height))
        }
        onContentYChanged: reportScroll()
        onContentHeightChanged: reportScroll()
        onHeightChanged: reportScroll()

        delegate: Item {
            id: slot
            required property int index
            required property string title
            required property string artUrl
            required property bool trailing
            width: grid.cellWidth
            height: grid.cellHeight

            Item {
                objectName: "categoryMore"
                visible: slot.trailing
                width: parent.width - gridModel.columnSpacing
                height: parent.height - gridModel.rowSpacing
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    running: parent.visible
                }
            }

            Loader {
                objectName: "categoryCell:" + slot.index
                active: !slot.trailing
                width: parent.width - gridModel.columnSpacing
                height: parent.height - gridModel.rowSpacing
                sourceComponent: gridModel.tvShell ? tvCell : desktopCell
            }

            Component {
                id: desktopCell
                DesktopHoverTile {
                    radius: Theme.radiusLg
                    lift: true
                    onTap: function() { gridModel.open(slot.index) }
                    onLongPress: function() { gridModel.showActions(slot.index) }
                    onSecondaryTap: function(position) {
                        const w = Window.window
                        gridModel.showActionsAt(slot.index, position || Qt.point(0, 0),
                                                Qt.size(w ? w.width : 0, w ? w.height : 0))
                    }
                    PosterBody {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                        hovered: parent && parent.parent ? parent.parent.hovered === true : false
                    }
                }
            }
            Component {
                id: tvCell
                TvFocusable {
                    borderRadius: Theme.radiusLg
                    lift: true
                    onSelected: gridModel.open(slot.index)
                    onLongPressed: gridModel.showActions(slot.index)
                    PosterBody {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                    }
                }
            }

            component PosterBody: PosterCardShell {
                id: shell
                property bool hovered: false
                radius: Theme.radiusLg
                expand: true
                art: Component {
                    Item {
                        Rectangle {
                            anchors.fill: parent
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: Theme.previewTop }
                                GradientStop { position: 1; color: Theme.previewBottom }
                            }
                        }
                        KivoArt {
                            objectName: "categoryArt:" + slot.index
                            anchors.fill: parent
                            visible: slot.artUrl.length > 0
                            url: slot.artUrl
                            cacheWidth: gridModel.artDecodeWidth
                            fadeIn: true
                        }
                    }
                }
                caption: Component {
                    HoverMarqueeText {
                        objectName: "categoryName:" + slot.index
                        width: parent ? parent.width : 0
                        text: slot.title
                        hovered: shell.hovered
                        maxLines: 2
                        font.pixelSize: Theme.detailBold.size
                        font.weight: Theme.detailBold.weight
                    }
                }
            }
        }
    }
}
