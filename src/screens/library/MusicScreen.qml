import QtQuick
import QtQuick.Controls
import Kivo

// The page of the "/music" branch: the user's own radio stations and the
// radio groups of the sources, with a search, filter chips and an add by
// address. The model loads and filters; this view lays out.
FocusScope {
    id: screen
    objectName: "musicScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    property PlaybackProvider playback: null
    readonly property alias model: musicModel
    readonly property var t: texts.current

    focus: true

    MusicScreenModel {
        id: musicModel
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
        property var onActivated: null
        implicitWidth: 44
        implicitHeight: 44
        function activate() {
            if (typeof barAction.onActivated === "function")
                barAction.onActivated()
        }
        Loader {
            anchors.fill: parent
            sourceComponent: musicModel.tvShell ? tvAction : deskAction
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
    }

    DesktopPane {
        id: pane
        anchors.fill: parent

        Column {
            id: top
            width: parent.width
            spacing: 8

            Item {
                objectName: "musicAppBar"
                width: parent.width
                height: 56
                AppText {
                    objectName: "musicTitle"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: barActions.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.t.navMusic
                    style: Theme.headlineSmall
                    elide: Text.ElideRight
                }
                Row {
                    id: barActions
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    BarAction {
                        objectName: "musicAddStation"
                        iconName: "add"
                        tip: screen.t.addRadioStream
                        onActivated: function() { musicModel.addStation() }
                    }
                    BarAction {
                        objectName: "musicSources"
                        iconName: "dns"
                        tip: screen.t.manageSources
                        onActivated: function() { musicModel.openSources() }
                    }
                }
            }
            IptvSearchBar {
                objectName: "musicSearch"
                x: 16
                width: parent.width - 32
                texts: screen.texts
                hintText: screen.t.searchChannels
                onEdited: (text) => { musicModel.searchText = text }
            }
            FilterChips {
                objectName: "musicChips"
                x: 16
                width: parent.width - 32
                options: musicModel.chips
                selectedValue: musicModel.selectedChip
                onSelected: (value) => musicModel.selectChip(value)
            }
        }

        LiveChannelList {
            id: list
            objectName: "musicList"
            visible: musicModel.body === "list"
            anchors.top: top.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            width: parent.width
            padding: ({ left: 8, top: 0, right: 8, bottom: 88 })
            playback: screen.playback
            model: musicModel
            delegate: Item {
                id: tile
                required property int index
                required property var item
                required property string itemId
                required property string tileLabel
                required property bool removable
                objectName: "musicStation:" + itemId
                width: list.itemWidth
                height: 72
                MediaTile {
                    anchors.fill: parent
                    item: tile.item
                    sourceLabel: tile.tileLabel
                    library: screen.library
                    texts: screen.texts
                    onTap: function() { musicModel.play(tile.index) }
                    // Room for the button, which sits above the tile so that
                    // the desktop hover area does not take its clicks.
                    trailing: tile.removable ? room : null
                    Component {
                        id: room
                        Item { implicitWidth: removeButton.width; height: 1 }
                    }
                }
                IconButton {
                    id: removeButton
                    objectName: "musicRemove:" + tile.itemId
                    visible: tile.removable
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    z: 20
                    iconName: "delete"
                    tip: screen.t.remove
                    onClicked: musicModel.remove(tile.index)
                }
            }
        }

        BusyIndicator {
            objectName: "musicLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            y: top.height + (pane.height - top.height) / 2 - height / 2
            visible: musicModel.body === "loading"
            running: visible
            palette.dark: Theme.accent
        }

        Column {
            objectName: "musicEmpty"
            visible: musicModel.body === "empty"
            anchors.horizontalCenter: parent.horizontalCenter
            y: top.height + Math.max(16, (pane.height - top.height - implicitHeight) / 2)
            width: Math.min(parent.width - 48, 480)
            spacing: 12
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "radio"
                size: 64
                color: Theme.textSecondary
            }
            AppText {
                objectName: "musicEmptyHint"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: screen.t.emptyMusicHint
                color: Theme.textSecondary
                style: Theme.body
            }
            AppActionButton {
                objectName: "musicEmptyAdd"
                anchors.horizontalCenter: parent.horizontalCenter
                label: screen.t.addRadioStream
                onPressed: function() { musicModel.addStation() }
            }
        }
    }
}
