import QtQuick
import QtQuick.Controls
import Kivo

// The page of the "/library" branch: the app bar with the adds, the My List,
// Downloads and Music entries, and the library's own items. The model reads
// the library and decides; this view lays out.
FocusScope {
    id: screen
    objectName: "libraryScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    readonly property alias model: libraryModel
    readonly property var t: texts.current

    focus: true

    LibraryScreenModel {
        id: libraryModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        actions: screen.actions
        shown: screen.ShellVisibility.active && screen.visible
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    // An app bar action: an icon button on the desktop, a focusable icon in the TV shell.
    component BarAction: Item {
        id: barAction
        property string iconName
        property string tip
        property string badge
        property var onActivated: null
        implicitWidth: 44
        implicitHeight: 44
        function activate() {
            if (typeof barAction.onActivated === "function")
                barAction.onActivated()
        }
        Loader {
            anchors.fill: parent
            sourceComponent: libraryModel.tvShell ? tvAction : deskAction
        }
        Component {
            id: deskAction
            IconButton {
                objectName: barAction.objectName + ":button"
                iconName: barAction.iconName
                tip: barAction.tip
                onClicked: barAction.activate()
            }
        }
        Component {
            id: tvAction
            TvFocusable {
                borderRadius: Theme.radiusStadium
                onSelected: barAction.activate()
                AppIcon {
                    anchors.centerIn: parent
                    name: barAction.iconName
                    size: 24
                    color: Theme.textMain
                }
            }
        }
        Rectangle {
            objectName: barAction.objectName + ":badge"
            visible: barAction.badge.length > 0
            anchors.right: parent.right
            anchors.top: parent.top
            width: Math.max(height, badgeLabel.implicitWidth + 8)
            height: badgeLabel.implicitHeight + 2
            radius: Theme.radiusStadium
            color: Theme.accent
            AppText {
                id: badgeLabel
                anchors.centerIn: parent
                text: barAction.badge
                style: Theme.tinyBold
                color: Theme.white
            }
        }
    }

    // The icon, texts and chevron of an entry.
    component EntryBody: Item {
        property var host

        AppIcon {
            id: entryIcon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: host.iconName
            size: 24
            color: Theme.textSecondary
        }
        Column {
            anchors.left: entryIcon.right
            anchors.leftMargin: 16
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                objectName: host.objectName + ":title"
                width: parent.width
                text: host.title
                style: Theme.bodyBold
                elide: Text.ElideRight
            }
            AppText {
                objectName: host.objectName + ":subtitle"
                width: parent.width
                text: host.subtitle
                color: Theme.textSecondary
                style: Theme.small
                elide: Text.ElideRight
            }
        }
        AppIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 24
            color: Theme.textSecondary
        }
    }

    // One of the three entries above the items.
    component EntryTile: Item {
        id: entry
        property string iconName
        property string title
        property string subtitle
        property var onActivated: null
        width: parent ? parent.width : 0
        height: 68
        function activate() {
            if (typeof entry.onActivated === "function")
                entry.onActivated()
        }
        Loader {
            anchors.fill: parent
            anchors.bottomMargin: 1
            sourceComponent: libraryModel.tvShell ? tvEntry : deskEntry
        }
        Component {
            id: deskEntry
            DesktopHoverTile {
                radius: Theme.radiusMd
                onTap: function() { entry.activate() }
                EntryBody { host: entry; width: parent ? parent.width : 0; height: entry.height - 1 }
            }
        }
        Component {
            id: tvEntry
            TvFocusable {
                borderRadius: Theme.radiusMd
                onSelected: entry.activate()
                EntryBody { host: entry; width: parent ? parent.width : 0; height: entry.height - 1 }
            }
        }
        Divider {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }

    DesktopPane {
        id: pane
        anchors.fill: parent

        Item {
            id: appBar
            objectName: "libraryAppBar"
            width: parent.width
            height: 56

            AppText {
                objectName: "libraryTitle"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: barActions.left
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.navLibrary
                style: Theme.headlineSmall
                elide: Text.ElideRight
            }
            Row {
                id: barActions
                objectName: "libraryAppActions"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                BarAction {
                    objectName: "libraryDownloads"
                    iconName: "download"
                    tip: screen.t.downloads
                    badge: libraryModel.downloadsBadgeShown ? libraryModel.downloadsBadge : ""
                    onActivated: function() { libraryModel.openDownloads() }
                }
                BarAction {
                    objectName: "libraryAddMagnet"
                    visible: libraryModel.canAddMagnet
                    iconName: "hub"
                    tip: screen.t.addMagnet
                    onActivated: function() { libraryModel.addMagnet() }
                }
                BarAction {
                    objectName: "libraryAddUrl"
                    iconName: "link"
                    tip: screen.t.addUrl
                    onActivated: function() { libraryModel.addUrl() }
                }
                BarAction {
                    objectName: "libraryImportFiles"
                    visible: libraryModel.canImport
                    iconName: "folder"
                    tip: screen.t.importFiles
                    onActivated: function() { libraryModel.importFiles() }
                }
            }
        }

        ListView {
            id: list
            objectName: "libraryList"
            anchors.top: appBar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // On TV the arrows move focus between stops, not the list's current row.
            keyNavigationEnabled: !libraryModel.tvShell
            model: libraryModel
            ScrollBar.vertical: ScrollBar {}

            header: Column {
                width: list.width
                EntryTile {
                    objectName: "libraryEntry:mylist"
                    iconName: "bookmark"
                    title: screen.t.myList
                    subtitle: screen.t.savedForLater
                    onActivated: function() { libraryModel.openMyList() }
                }
                EntryTile {
                    objectName: "libraryEntry:downloads"
                    iconName: "download"
                    title: screen.t.downloads
                    subtitle: libraryModel.downloadsSubtitle
                    onActivated: function() { libraryModel.openDownloads() }
                }
                EntryTile {
                    objectName: "libraryEntry:music"
                    iconName: "music_note"
                    title: screen.t.navMusic
                    subtitle: screen.t.musicLibrarySubtitle
                    onActivated: function() { libraryModel.openMusic() }
                }
                Item { width: 1; height: 8 }
            }

            delegate: Item {
                id: tile
                required property int index
                required property var item
                required property string itemId
                required property string tileLabel
                required property bool downloadable
                objectName: "libraryItem:" + itemId
                width: list.width
                height: mediaTile.implicitHeight
                MediaTile {
                    id: mediaTile
                    // On TV the buttons are focus stops of their own beside the tile.
                    width: libraryModel.tvShell ? parent.width - itemButtons.width - 12 : parent.width
                    item: tile.item
                    portrait: libraryModel.portrait
                    sourceLabel: tile.tileLabel
                    library: screen.library
                    texts: screen.texts
                    onTap: function() { libraryModel.open(tile.index) }
                    // Room for the buttons, which sit above the tile so that
                    // the desktop hover area does not take their clicks.
                    trailing: libraryModel.tvShell ? null : buttonRoom
                }
                Component {
                    id: buttonRoom
                    Item { implicitWidth: itemButtons.width; height: 1 }
                }
                Row {
                    id: itemButtons
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    z: 20
                    spacing: libraryModel.tvShell ? 8 : 4
                    Loader {
                        objectName: "libraryDownload:" + tile.itemId
                        visible: tile.downloadable
                        anchors.verticalCenter: parent.verticalCenter
                        width: visible && item ? item.implicitWidth : 0
                        height: item ? item.implicitHeight : 0
                        sourceComponent: libraryModel.tvShell ? tvDownload : deskDownload
                    }
                    Component {
                        id: deskDownload
                        DownloadStatusButton {
                            id: deskDownloadButton
                            viewModel: tile.downloadable ? libraryModel.downloadButton(tile.index, deskDownloadButton) : null
                        }
                    }
                    Component {
                        id: tvDownload
                        TvFocusable {
                            objectName: "libraryDownloadFocus:" + tile.itemId
                            implicitWidth: tvDownloadButton.implicitWidth
                            implicitHeight: tvDownloadButton.implicitHeight
                            borderRadius: Theme.radiusStadium
                            enabled: tile.downloadable
                            onSelected: if (tvDownloadButton.viewModel) tvDownloadButton.viewModel.activate()
                            DownloadStatusButton {
                                id: tvDownloadButton
                                anchors.fill: parent
                                takesFocus: false
                                viewModel: tile.downloadable ? libraryModel.downloadButton(tile.index, tvDownloadButton) : null
                            }
                        }
                    }
                    Loader {
                        objectName: "libraryRemove:" + tile.itemId
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: libraryModel.tvShell ? tvRemove : deskRemove
                    }
                    Component {
                        id: deskRemove
                        IconButton {
                            iconName: "delete"
                            tip: screen.t.remove
                            onClicked: libraryModel.remove(tile.index)
                        }
                    }
                    Component {
                        id: tvRemove
                        TvFocusable {
                            objectName: "libraryRemoveFocus:" + tile.itemId
                            implicitWidth: 44
                            implicitHeight: 44
                            borderRadius: Theme.radiusStadium
                            Accessible.name: screen.t.remove
                            onSelected: libraryModel.remove(tile.index)
                            AppIcon {
                                anchors.centerIn: parent
                                name: "delete"
                                size: 24
                                color: Theme.textMain
                            }
                        }
                    }
                }
            }

            footer: Item {
                width: list.width
                height: libraryModel.empty ? Math.max(emptyState.implicitHeight + 48,
                                                      list.height - (list.headerItem ? list.headerItem.height : 0))
                                           : clearance.height
                MiniPlayerScrollClearance {
                    id: clearance
                    visible: !libraryModel.empty
                }
                Column {
                    id: emptyState
                    objectName: "libraryEmpty"
                    visible: libraryModel.empty
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 480)
                    spacing: 12
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "video_library"
                        size: 64
                        color: Theme.textSecondary
                    }
                    AppText {
                        objectName: "libraryEmptyHint"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: screen.t.emptyLibraryHint
                        color: Theme.textSecondary
                        style: Theme.body
                    }
                    AppActionButton {
                        objectName: "libraryImportVideos"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: libraryModel.canImport
                        label: screen.t.importVideos
                        onPressed: function() { libraryModel.importFiles() }
                    }
                    AppActionButton {
                        objectName: "libraryAddMagnetOrTorrent"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: libraryModel.canAddMagnet
                        variant: 2
                        label: screen.t.addMagnetOrTorrent
                        onPressed: function() { libraryModel.addMagnet() }
                    }
                }
            }
        }
    }
}
