import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/history": what was played on this device, by day, with a
// search, removal of entries and a clear of the whole list. The model
// reads the library; this view lays out.
FocusScope {
    id: screen
    objectName: "historyScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property AppModalHost modals: null
    property ItemActions actions: null
    readonly property alias model: historyModel
    readonly property var t: texts.current
    readonly property bool tv: historyModel.tvShell

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    HistoryScreenModel {
        id: historyModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        modals: screen.modals
        actions: screen.actions
        onFocusSearch: Qt.callLater(function() {
            if (searchField.visible)
                searchField.forceActiveFocus()
        })
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            if (historyModel.back())
                screen.forceActiveFocus()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: historyModel.back()
    }

    Item {
        id: bar
        objectName: "historyBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                objectName: "historyBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: historyModel.back()
            }
            AppText {
                objectName: "historyTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.history
                style: Theme.titleStrong
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: screen.tv ? tvSearchAction : searchAction
            }
            IconButton {
                objectName: "historyClear"
                visible: !historyModel.historyEmpty
                iconName: "delete"
                tip: screen.t.clearHistory
                onClicked: historyModel.confirmClear()
            }
        }
    }

    Component {
        id: searchAction
        IconButton {
            objectName: "historySearchAction"
            iconName: historyModel.searchOpen ? "close" : "search"
            tip: historyModel.searchOpen ? screen.t.close : screen.t.search
            onClicked: historyModel.toggleSearch()
        }
    }

    Component {
        id: tvSearchAction
        TvFocusable {
            objectName: "historySearchAction"
            borderRadius: Theme.radiusSheet
            lift: false
            padding: 10
            onSelected: historyModel.toggleSearch()
            AppIcon {
                name: historyModel.searchOpen ? "close" : "search"
                size: 24
                color: Theme.textMain
            }
        }
    }

    DesktopPane {
        id: pane
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        IptvSearchBar {
            id: searchField
            objectName: "historySearchField"
            visible: historyModel.searchOpen
            x: 16
            width: parent.width - 32
            height: visible ? implicitHeight : 0
            texts: screen.texts
            hintText: screen.t.searchHistoryHint
            // Only a shown field takes the keys (a hidden one is 0 high).
            autofocus: historyModel.searchOpen
            onEdited: (text) => historyModel.query = text
            onCleared: historyModel.query = ""
        }

        Column {
            objectName: "historyEmpty"
            visible: historyModel.body === "empty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "history"
                size: 56
                color: Theme.textSecondary
            }
            Item { width: 1; height: 14 }
            AppText {
                objectName: "historyEmptyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.t.noWatchHistoryYet
                style: Theme.headlineSmall
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "historyEmptyHelp"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.t.historyHelp
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
        }

        AppText {
            objectName: "historyNoMatches"
            visible: historyModel.body === "noMatch"
            anchors.centerIn: parent
            text: screen.t.noMatches
            style: Theme.headlineSmall
        }

        ListView {
            id: list
            objectName: "historyList"
            visible: historyModel.body === "list"
            anchors.top: searchField.bottom
            anchors.bottom: parent.bottom
            x: 16
            width: parent.width - 32
            clip: true
            topMargin: 4
            bottomMargin: 88
            boundsBehavior: Flickable.StopAtBounds
            model: visible ? historyModel.rows : []
            ScrollBar.vertical: ScrollBar {}

            header: AppText {
                objectName: "historyLocalOnlyHelp"
                width: list.width
                bottomPadding: 8
                text: screen.t.historyLocalOnlyHelp
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }

            delegate: Item {
                id: entry
                required property int index
                required property var modelData
                readonly property bool day: modelData.day === true
                objectName: day ? "historyDay:" + modelData.label : "historyRow:" + modelData.id
                width: list.width
                height: day ? dayLabel.implicitHeight + 20 : tileBody.height + 8

                AppText {
                    id: dayLabel
                    visible: entry.day
                    y: 12
                    width: parent.width
                    text: entry.day ? entry.modelData.label : ""
                    style: Theme.leadBold
                }

                // Behind the tile while it is swiped toward the start.
                Rectangle {
                    visible: !entry.day && tileBody.x < 0
                    y: 4
                    width: parent.width
                    height: tileBody.height
                    radius: Theme.radiusMd
                    color: Theme.alpha(Theme.accent, 0.85)
                    AppIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        name: "delete"
                        size: 24
                        color: Theme.white
                    }
                }

                Item {
                    id: tileBody
                    visible: !entry.day
                    y: 4
                    width: parent.width
                    height: entry.day ? 0 : Math.max(64, rowContent.implicitHeight + 20)

                    DragHandler {
                        id: swipe
                        enabled: !entry.day
                        target: tileBody
                        yAxis.enabled: false
                        xAxis.minimum: -tileBody.width
                        xAxis.maximum: 0
                        onActiveChanged: {
                            if (active)
                                return
                            if (tileBody.x < -tileBody.width * 0.4)
                                historyModel.remove(entry.index)
                            else
                                tileBody.x = 0
                        }
                    }

                    Loader {
                        anchors.fill: parent
                        sourceComponent: screen.tv ? tvWrap : desktopWrap
                    }

                    Component {
                        id: desktopWrap
                        DesktopHoverTile {
                            objectName: entry.day ? "" : "historyTile:" + entry.modelData.id
                            radius: Theme.radiusMd
                            onTap: function() { historyModel.open(entry.index) }
                            onLongPress: function() { historyModel.showActions(entry.index, false, 0, 0, screen.width, screen.height) }
                            onSecondaryTap: function(position) {
                                historyModel.showActions(entry.index, true, position.x, position.y, screen.width, screen.height)
                            }
                        }
                    }

                    Component {
                        id: tvWrap
                        TvFocusable {
                            objectName: entry.day ? "" : "historyTile:" + entry.modelData.id
                            borderRadius: Theme.radiusMd
                            hasLongPress: true
                            onSelected: historyModel.open(entry.index)
                            onLongPressed: historyModel.showActions(entry.index, false, 0, 0, screen.width, screen.height)
                        }
                    }

                    Rectangle {
                        id: badge
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: width / 2
                        color: Theme.raised
                        AppIcon {
                            anchors.centerIn: parent
                            name: entry.modelData.badge === "live" ? "sensors"
                                : (entry.modelData.badge === "episode" ? "playlist_play" : "play_arrow")
                            size: 22
                            color: Theme.accent
                        }
                    }

                    Column {
                        id: rowContent
                        anchors.left: badge.right
                        anchors.leftMargin: 12
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        AppText {
                            objectName: entry.day ? "" : "historyRowTitle:" + entry.modelData.id
                            width: parent.width
                            text: entry.day ? "" : entry.modelData.title
                            style: Theme.itemStrong
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                        }
                        AppText {
                            objectName: entry.day ? "" : "historyRowSubtitle:" + entry.modelData.id
                            width: parent.width
                            text: entry.day ? "" : entry.modelData.subtitle
                            color: Theme.textSecondary
                            style: Theme.detail
                            elide: Text.ElideRight
                        }
                    }

                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        DownloadStatusButton {
                            visible: viewModel !== null
                            anchors.verticalCenter: parent.verticalCenter
                            viewModel: !entry.day && entry.modelData.downloadable === true
                                       ? historyModel.downloadButton(entry.index) : null
                        }
                        IconButton {
                            objectName: entry.day ? "" : "historyRemove:" + entry.modelData.id
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "close"
                            iconSize: 20
                            iconColor: Theme.textSecondary
                            tip: screen.t.remove
                            onClicked: historyModel.remove(entry.index)
                        }
                    }
                }
            }
        }
    }
}
