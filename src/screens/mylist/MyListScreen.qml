import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/mylist": the saved titles and tracker lists in one tab, the
// starred channels in the other. The models decide every row and text; this
// view lays out. A tab that is not shown is not kept.
FocusScope {
    id: screen
    objectName: "myListScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    // The route's extra argument.
    property var item
    readonly property alias model: screenModel
    readonly property var t: texts.current
    readonly property Item tab: tabLoader.item

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    MyListScreenModel {
        id: screenModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        args: screen.item
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            screenModel.leave()
            return
        }
        // The remote's first arrow, while the page itself holds focus, lands on its first stop.
        const arrow = event.key === Qt.Key_Up || event.key === Qt.Key_Down
                      || event.key === Qt.Key_Left || event.key === Qt.Key_Right
        if (screenModel.tvShell && arrow && screen.activeFocus && Window.activeFocusItem === screen
                && SpatialNavigator.next(screen, true))
            event.accepted = true
    }

    AppBackdrop {
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: screenModel.leave()
    }

    Item {
        id: bar
        objectName: "myListBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: back
            objectName: "myListBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: screenModel.leave()
        }
        AppText {
            objectName: "myListTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: screenModel.title
            style: Theme.subtitleStrong
        }
    }

    Item {
        id: tabStrip
        objectName: "myListTabs"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: screenModel.tvShell ? 56 : 36

        TvSegmentBar {
            objectName: "myListSegments"
            visible: screenModel.tvShell
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            labels: screenModel.tabLabels
            selectedIndex: screenModel.tabIndex
            onSelect: (index) => screenModel.selectTab(index)
        }

        Row {
            visible: !screenModel.tvShell
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.bottom: parent.bottom
            spacing: 8
            Repeater {
                model: screenModel.tabLabels
                Item {
                    id: tabButton
                    required property int index
                    required property string modelData
                    readonly property bool chosen: index === screenModel.tabIndex
                    objectName: "myListTab:" + index
                    width: tabLabel.implicitWidth + 24
                    height: 32
                    AppText {
                        id: tabLabel
                        anchors.centerIn: parent
                        text: tabButton.modelData
                        color: tabButton.chosen ? Theme.textMain : Theme.textSecondary
                        style: Theme.bodyBold
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 2
                        visible: tabButton.chosen
                        color: Theme.accent
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screenModel.selectTab(tabButton.index)
                    }
                }
            }
        }
        Divider {
            visible: !screenModel.tvShell
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }

    Loader {
        id: tabLoader
        objectName: "myListTabBody"
        anchors.top: tabStrip.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        sourceComponent: screenModel.tabIndex === 0 ? watchlistTab : favoritesTab
    }

    Component {
        id: watchlistTab
        Item {
            id: tabRoot
            objectName: "myListWatchlistTab"
            readonly property alias model: listModel

            MyListWatchlistModel {
                id: listModel
                library: screen.library
                router: screen.router
                texts: screen.texts
                actions: screen.actions
                initialSource: screenModel.initialSource
                portrait: screenModel.portrait
                revision: screenModel.revision
                viewWidth: tabRoot.width
            }

            Column {
                id: head
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: listModel.pageLeft
                anchors.rightMargin: listModel.pageRight
                spacing: 0
                IptvSearchBar {
                    objectName: "myListSearch"
                    width: parent.width
                    texts: screen.texts
                    hintText: listModel.searchHint
                    onEdited: (text) => listModel.setQuery(text)
                    onCleared: listModel.setQuery("")
                }
                Item { width: 1; height: 8 }
                FilterChips {
                    objectName: "myListKinds"
                    width: parent.width
                    tvShell: listModel.tvShell
                    options: listModel.kindOptions
                    selectedValue: listModel.kind
                    onSelected: (value) => listModel.chooseKind(value)
                }
                Item { width: 1; height: 6 }
                FilterChips {
                    objectName: "myListSources"
                    width: parent.width
                    tvShell: listModel.tvShell
                    options: listModel.sourceOptions
                    selectedValue: listModel.source
                    onSelected: (value) => listModel.chooseSource(value)
                }
                Item { width: 1; height: 6 }
                FilterChips {
                    objectName: "myListSorts"
                    width: parent.width
                    tvShell: listModel.tvShell
                    options: listModel.sortOptions
                    selectedValue: listModel.sort
                    onSelected: (value) => listModel.chooseSort(value)
                }
                Item { width: 1; height: 4 }
            }

            MyListEmptyPane {
                objectName: "myListEmpty"
                visible: listModel.body === "empty"
                anchors.top: head.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                icon: listModel.emptyIcon
                title: listModel.emptyTitle
                message: listModel.emptyMessage
            }

            PosterGrid {
                objectName: "myListGrid"
                pageLeft: screenModel.pageLeft
                pageTop: screenModel.pageTop
                pageRight: screenModel.pageRight
                pageBottom: screenModel.pageBottom
                rowSpacing: screenModel.rowSpacing
                columnSpacing: screenModel.columnSpacing
                tvShell: screenModel.tvShell
                visible: listModel.body === "grid"
                anchors.top: head.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                listModel: listModel
                namePrefix: "myListCell"
            }
        }
    }

    Component {
        id: favoritesTab
        Item {
            id: favRoot
            objectName: "myListFavoritesTab"
            readonly property alias model: favModel

            MyListFavoritesModel {
                id: favModel
                library: screen.library
                router: screen.router
                texts: screen.texts
                actions: screen.actions
                revision: screenModel.revision
                viewWidth: favRoot.width
            }

            MyListEmptyPane {
                objectName: "myListFavoritesEmpty"
                visible: favModel.body === "empty"
                anchors.top: favModel.hasFavorites ? favHead.bottom : parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                icon: favModel.emptyIcon
                title: favModel.emptyTitle
                message: favModel.emptyMessage
            }

            Column {
                id: favHead
                visible: favModel.hasFavorites
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: screenModel.pageLeft
                anchors.rightMargin: screenModel.pageRight
                IptvSearchBar {
                    objectName: "myListFavoritesSearch"
                    width: parent.width
                    texts: screen.texts
                    hintText: favModel.searchHint
                    onEdited: (text) => favModel.setQuery(text)
                    onCleared: favModel.setQuery("")
                }
                Item { width: 1; height: 8 }
            }

            PosterGrid {
                objectName: "myListFavoritesGrid"
                pageLeft: screenModel.pageLeft
                pageTop: screenModel.pageTop
                pageRight: screenModel.pageRight
                pageBottom: screenModel.pageBottom
                rowSpacing: screenModel.rowSpacing
                columnSpacing: screenModel.columnSpacing
                tvShell: screenModel.tvShell
                visible: favModel.body === "grid"
                anchors.top: favHead.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                listModel: favModel
                namePrefix: "myListFavorite"
            }
        }
    }
}
