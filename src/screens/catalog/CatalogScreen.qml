import QtQuick
import QtQuick.Controls
import Kivo

// The catalogue page of "/catalog": the app bar, the tabs and the browse bar
// over the shelves or the category grid. The model decides what shows and
// when; this view lays out.
FocusScope {
    id: screen
    objectName: "catalogScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    readonly property alias model: catalog
    readonly property var t: texts.current
    readonly property real viewWidth: Window.window ? Window.window.width : width
    readonly property real viewHeight: Window.window ? Window.window.height : height

    focus: true

    CatalogViewModel {
        id: catalog
        library: screen.library
        router: screen.router
        actions: screen.actions
        texts: screen.texts
        shown: screen.ShellVisibility.active && screen.visible
        scrolling: shelves.moving || grid.moving
        scrollOffset: catalog.gridMode ? 0 : Math.max(0, shelves.contentY - shelves.originY + shelves.topMargin)
        viewWidth: screen.viewWidth
        viewHeight: screen.viewHeight
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    // An action of the top bar: an icon button with its tip, or in the TV
    // layout a focus stop without one.
    component BarAction: Item {
        id: action
        property string name
        property string iconName
        property string tip
        signal activated()
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: catalog.tvShell ? tvAction.width : deskAction.width
        height: catalog.tvShell ? tvAction.height : deskAction.height
        IconButton {
            id: deskAction
            objectName: action.name
            visible: !catalog.tvShell
            iconName: action.iconName
            tip: action.tip
            onClicked: action.activated()
        }
        TvFocusable {
            objectName: action.name + ":tv"
            id: tvAction
            visible: catalog.tvShell
            borderRadius: Theme.radiusSheet
            lift: false
            padding: 10
            onSelected: action.activated()
            AppIcon {
                name: action.iconName
                size: 24
                color: Theme.textMain
            }
        }
    }

    // The shelves' top bar floats away as they scroll down and snaps back
    // into view on any upward scroll; the grid keeps it in place.
    property real barHidden: 0
    property real lastShelvesY: 0
    readonly property bool barFloats: !catalog.gridMode && catalog.body === "content"
    onBarFloatsChanged: if (!barFloats) barHidden = 0
    NumberAnimation {
        id: barSnap
        target: screen
        property: "barHidden"
        to: 0
        duration: AppMotion.of(180)
        easing.type: Easing.OutCubic
    }
    Connections {
        target: shelves
        function onContentYChanged() {
            const y = shelves.contentY - shelves.originY + shelves.topMargin
            const step = y - screen.lastShelvesY
            screen.lastShelvesY = y
            if (!screen.barFloats)
                return
            if (step < 0) {
                if (screen.barHidden > 0 && !barSnap.running)
                    barSnap.start()
            } else if (step > 0 && !barSnap.running) {
                screen.barHidden = Math.max(0, Math.min(top.height, y, screen.barHidden + step))
            }
        }
    }

    Rectangle {
        objectName: "catalogTopBackground"
        anchors.left: parent.left
        anchors.right: parent.right
        y: top.y
        height: top.height
        z: 1
        color: Theme.scaffold
        visible: screen.barFloats
    }

    Column {
        id: top
        objectName: "catalogTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        y: -screen.barHidden
        z: 2

        Item {
            id: appBar
            objectName: "catalogAppBar"
            width: parent.width
            height: 56

            AppText {
                objectName: "catalogTitle"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: actionsRow.left
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.navCatalog
                style: Theme.headlineSmall
                elide: Text.ElideRight
            }

            Row {
                id: actionsRow
                objectName: "catalogAppActions"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                SourceFilterAppBarChip {
                    objectName: "catalogSourceChip"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: catalog.sourceChipShown
                    label: catalog.sourceLabel
                    active: catalog.sourceFilterActive
                    color: catalog.hasSourceAccent ? catalog.sourceAccent : undefined
                    onTapped: catalog.pickSource()
                }
                BarAction {
                    name: "catalogModeToggle"
                    iconName: catalog.gridMode ? "view_list" : "grid_view"
                    tip: catalog.gridMode ? screen.t.navCatalog : screen.t.categories
                    onActivated: catalog.toggleMode()
                }
                BarAction {
                    name: "catalogSearch"
                    iconName: "search"
                    tip: screen.t.search
                    onActivated: catalog.openBar("search")
                }
                BarAction {
                    name: "catalogMyList"
                    iconName: "bookmarks"
                    tip: screen.t.myList
                    onActivated: catalog.openBar("mylist")
                }
            }
        }

        Item {
            id: tabs
            objectName: "catalogTabs"
            width: parent.width
            height: catalog.tvShell ? 56 : 36
            // The TV layout's tab selector.
            TvSegmentBar {
                objectName: "catalogSegments"
                visible: catalog.tvShell
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                labels: [screen.t.movies, screen.t.series]
                selectedIndex: catalog.tab
                onSelect: (index) => catalog.tab = index
            }
            Row {
                visible: !catalog.tvShell
                anchors.left: parent.left
                anchors.leftMargin: 8
                height: parent.height
                Repeater {
                    model: [screen.t.movies, screen.t.series]
                    delegate: Item {
                        id: tab
                        required property string modelData
                        required property int index
                        readonly property bool current: catalog.tab === index
                        objectName: "catalogTab:" + index
                        width: tabLabel.implicitWidth + 32
                        height: tabs.height
                        AppText {
                            id: tabLabel
                            anchors.centerIn: parent
                            text: tab.modelData
                            style: Theme.labelLarge
                            color: tab.current ? Theme.textMain : Theme.textSecondary
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: tabLabel.implicitWidth + 16
                            height: 3
                            radius: Theme.radiusTick
                            color: Theme.accent
                            visible: tab.current
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: catalog.tab = tab.index
                        }
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: Theme.dividerThickness
                color: Theme.divider
            }
        }

        CatalogBrowseBar {
            objectName: "catalogBrowseBar"
            width: parent.width
            height: implicitHeight
            sortOptions: catalog.sortOptions
            sort: catalog.sortValue
            filled: catalog.filtersFilled
            marked: catalog.filtersMarked
            filtersTip: screen.t.filters
            onSortChosen: function(value) { catalog.chooseSort(value) }
            onFiltersRequested: catalog.openFilters()
        }
    }

    Item {
        id: body
        // Under the bar; the shelves scroll beneath it from the top.
        anchors.top: screen.barFloats ? parent.top : top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Column {
            objectName: "catalogBodyMessage"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            visible: catalog.body !== "content"
            spacing: 12
            BusyIndicator {
                objectName: "catalogSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: catalog.body === "loading"
                running: visible
            }
            AppText {
                objectName: "catalogBodyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: catalog.bodyText
                style: Theme.body
                color: Theme.textSecondary
            }
        }

        ListView {
            id: shelves
            objectName: "catalogShelves"
            anchors.fill: parent
            visible: catalog.body === "content" && !catalog.gridMode
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: 600
            model: visible ? catalog.sections : []
            topMargin: screen.barFloats ? top.height : 0
            property real lastTopMargin: 0
            // A list at its top stays at its top when the bar's room changes.
            onTopMarginChanged: {
                if (!moving && contentY <= originY - lastTopMargin + 0.5)
                    contentY = originY - topMargin
                lastTopMargin = topMargin
            }
            footer: Column {
                width: shelves.width
                Item { width: 1; height: 24 }
                MiniPlayerScrollClearance {}
            }
            delegate: Loader {
                required property var modelData
                required property int index
                width: shelves.width
                sourceComponent: modelData.kind === "tmdbNotice" ? tmdbNotice : shelfSection
            }
        }

        Column {
            id: gridPage
            objectName: "catalogGridPage"
            anchors.fill: parent
            visible: catalog.body === "content" && catalog.gridMode
            spacing: 8

            AppText {
                objectName: "catalogGridHeader"
                x: 16
                topPadding: 12
                width: parent.width - 32
                text: catalog.gridHeader
                style: Theme.titleMedium
                color: Theme.textSecondary
            }
            Item {
                x: 16
                visible: !catalog.tvShell
                width: parent.width - 32
                height: 36
                KivoTextField {
                    id: filterField
                    objectName: "catalogCategoryFilter"
                    anchors.fill: parent
                    leftPadding: 36
                    rightPadding: 36
                    text: catalog.categoryFilter
                    placeholderText: screen.t.filterCategoriesHint
                    onTextEdited: catalog.categoryFilter = text
                }
                AppIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    color: Theme.textSecondary
                    size: 18
                }
                IconButton {
                    objectName: "catalogCategoryFilterClear"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: filterField.text.length > 0
                    iconName: "close"
                    iconSize: 18
                    tip: screen.t.clear
                    onClicked: catalog.categoryFilter = ""
                }
            }
            Item {
                width: parent.width
                height: gridPage.height - y
                AppText {
                    objectName: "catalogNoCategoriesMatch"
                    anchors.centerIn: parent
                    visible: catalog.gridNoMatch
                    text: screen.t.noCategoriesMatch
                    style: Theme.body
                    color: Theme.textSecondary
                }
                GridView {
                    id: grid
                    objectName: "catalogGrid"
                    readonly property int columns: catalog.gridColumns(screen.viewWidth, screen.viewHeight)
                    readonly property real spacing: catalog.gridSpacing(screen.viewWidth, screen.viewHeight)
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16 - spacing
                    visible: !catalog.gridNoMatch
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    cellWidth: width / Math.max(1, columns)
                    cellHeight: (cellWidth - spacing) / catalog.gridAspectRatio(screen.viewWidth, screen.viewHeight)
                                + spacing
                    model: visible ? catalog.gridTiles : []
                    footer: MiniPlayerScrollClearance {}
                    delegate: Item {
                        id: cell
                        required property var modelData
                        required property int index
                        objectName: "catalogCategoryTile:" + index
                        width: grid.cellWidth
                        height: grid.cellHeight
                        Rectangle {
                            id: card
                            width: parent.width - grid.spacing
                            height: parent.height - grid.spacing
                            radius: catalog.tvShell ? Theme.radiusSm : Theme.radiusLg
                            color: Theme.raised
                            border.width: 1
                            border.color: Theme.outline
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: catalog.openCategory(cell.modelData.categoryId)
                                onPressAndHold: catalog.toggleFavorite(cell.modelData.categoryId)
                            }
                            Row {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 4
                                spacing: 2
                                HorizontalScrollText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - star.width - chevron.width - 4
                                    text: cell.modelData.name
                                    color: Theme.textMain
                                    font.pixelSize: Theme.itemStrong.size
                                    font.weight: Theme.itemStrong.weight
                                }
                                IconButton {
                                    id: star
                                    objectName: "catalogCategoryStar:" + cell.index
                                    anchors.verticalCenter: parent.verticalCenter
                                    iconName: cell.modelData.favorite ? "star-fill" : "star"
                                    iconColor: cell.modelData.favorite ? Theme.accent : Theme.textSecondary
                                    iconSize: 20
                                    tip: cell.modelData.favorite ? screen.t.favorited : screen.t.favorite
                                    onClicked: catalog.toggleFavorite(cell.modelData.categoryId)
                                }
                                AppIcon {
                                    id: chevron
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron_right"
                                    color: Theme.textSecondary
                                    size: 20
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: tmdbNotice
        Column {
            objectName: "catalogTmdbNotice"
            width: shelves.width
            topPadding: 18
            bottomPadding: 8
            leftPadding: 16
            rightPadding: 16
            spacing: 4
            AppText {
                width: parent.width - 32
                text: screen.t.trendingAndPopular
                style: Theme.titleMedium
                font.weight: Font.Bold
            }
            AppText {
                width: parent.width - 32
                text: screen.t.tmdbDiscoveryEmpty
                style: Theme.body
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
        }
    }

    Component {
        id: shelfSection
        Column {
            id: shelf
            readonly property var entry: parent ? parent.modelData : ({})
            readonly property bool category: shelf.entry.kind === "category"
            objectName: "catalogShelf:" + shelf.entry.key
            width: shelves.width

            SectionHeader {
                objectName: "catalogShelfHeader:" + shelf.entry.key
                actionName: "catalogSeeAll:" + shelf.entry.key
                width: parent.width
                title: shelf.entry.title
                subtitle: shelf.entry.subtitle
                actionLabel: shelf.entry.actionLabel || ""
                onAction: shelf.category ? function() { catalog.openCategory(shelf.entry.categoryId) } : null
                pinned: shelf.entry.favorite === true
                onTogglePin: shelf.category ? function() { catalog.toggleFavorite(shelf.entry.categoryId) } : null
            }
            Item {
                width: parent.width
                height: catalog.shelfHeight(shelf.entry.portrait, screen.viewWidth, screen.viewHeight)

                HoverScrollRow {
                    objectName: "catalogShelfRow:" + shelf.entry.key
                    anchors.fill: parent
                    visible: shelf.entry.items.length > 0
                    cacheExtent: shelf.category ? 360 : 720
                    model: shelf.entry.items
                    delegate: MediaTile {
                        required property var modelData
                        required property int index
                        objectName: "catalogTile:" + shelf.entry.key + ":" + index
                        compact: true
                        item: modelData.item
                        portrait: modelData.portrait
                        sourceLabel: modelData.sourceLabel
                        variantCount: modelData.variantCount > 1 ? modelData.variantCount : undefined
                        library: screen.library
                        texts: screen.texts
                        viewWidth: screen.viewWidth
                        viewHeight: screen.viewHeight
                        onTap: function() { catalog.tap(shelf.entry.key, index) }
                    }
                }
                Row {
                    objectName: "catalogShelfEmpty:" + shelf.entry.key
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    visible: shelf.entry.items.length === 0
                    spacing: 10
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: shelf.entry.loading === true
                        running: visible
                        width: 24
                        height: 24
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: shelf.entry.loading ? screen.t.loadingEllipsis : (shelf.entry.emptyText || "")
                        style: Theme.body
                        color: Theme.textSecondary
                    }
                }
            }
        }
    }

    Component.onCompleted: Qt.callLater(catalog.refresh)
}
