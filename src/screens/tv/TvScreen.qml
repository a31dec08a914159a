import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The Live TV destination: the app bar with the source filter and the
// Categories, Channels and Guide tabs; on Channels the toolbar, the browse
// chips and the list (For-you shelves or a flat list). The view model
// decides what is listed; this view lays out and reports what is on screen.
FocusScope {
    id: screen
    objectName: "tvScreen"
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    property PlaybackProvider playback: null
    property KivoRouter router: null
    readonly property alias viewModel: tv
    readonly property var t: texts.current

    focus: true

    LiveTvViewModel {
        id: tv
        library: screen.library
        actions: screen.actions
        texts: screen.texts
        // Hidden branches and covered pages keep their list and start no work.
        active: screen.ShellVisibility.active && screen.visible
    }

    Rectangle {
        id: bar
        objectName: "tvAppBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44 + tabs.height
        color: Theme.scaffold

        Item {
            id: titleRow
            anchors.left: parent.left
            anchors.right: parent.right
            height: 44
            AppText {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.navTv
                style: Theme.subtitleStrong
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                SourceFilterAppBarChip {
                    objectName: "tvSourceChip"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tv.sourceChipShown
                    label: tv.sourceLabel
                    active: tv.sourceFilterActive
                    color: tv.hasSourceAccent ? tv.sourceAccent : undefined
                    onTapped: tv.pickSource()
                }
                BusyIndicator {
                    objectName: "tvBusy"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    visible: tv.busy
                    running: visible
                }
                Repeater {
                    model: [
                        { name: "sports", path: "/sports", icon: "sports_soccer", tip: screen.t.sportsTitle },
                        { name: "search", path: "/search", icon: "search", tip: screen.t.search },
                        { name: "sources", path: "/sources", icon: "settings", tip: screen.t.manageSources }
                    ]
                    IconButton {
                        required property var modelData
                        objectName: "tvAction:" + modelData.name
                        iconName: modelData.icon
                        tip: modelData.tip
                        onClicked: tv.openRoute(modelData.path)
                    }
                }
            }
        }

        TabBar {
            id: tabs
            objectName: "tvTabs"
            anchors.top: titleRow.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 32
            currentIndex: tv.tabIndex
            onCurrentIndexChanged: tv.tabIndex = currentIndex
            // Tabs on the bar's ground: the current one in the main text colour.
            palette.window: Theme.scaffold
            palette.dark: Theme.scaffold
            palette.mid: Theme.raised
            palette.windowText: Theme.textMain
            palette.brightText: Theme.textSecondary
            Repeater {
                model: [screen.t.categories, screen.t.channels, screen.t.guide]
                TabButton {
                    id: tabButton
                    required property string modelData
                    required property int index
                    objectName: "tvTab:" + index
                    text: modelData
                    height: 32
                    // On a remote each tab is a focus stop that OK opens.
                    TvFocus.stop: tv.tvShell
                    focusPolicy: tv.tvShell ? Qt.StrongFocus : Qt.TabFocus
                    Keys.onPressed: (event) => {
                        if (tv.tvShell && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                           || event.key === Qt.Key_Select)) {
                            event.accepted = true
                            tv.tabIndex = index
                        }
                    }
                    Rectangle {
                        objectName: "tvFocusRing"
                        anchors.fill: parent
                        visible: tv.tvShell && tabButton.activeFocus
                        radius: Theme.radiusSm
                        color: "transparent"
                        border.width: 3
                        border.color: Theme.white
                    }
                }
            }
        }
        Rectangle {
            objectName: "tvTabAccent"
            // The accent under the current tab. The bar shares its width
            // equally; its currentItem is not notified when the index moves.
            // A mirrored bar counts its tabs from the right.
            anchors.bottom: tabs.bottom
            readonly property int place: Math.max(0, tabs.currentIndex)
            x: tabs.x + (LayoutMirroring.enabled ? tabs.count - 1 - place : place) * width
            width: tabs.count > 0 ? tabs.width / tabs.count : 0
            height: 2
            color: Theme.accent
        }
    }

    Rectangle {
        id: syncStrip
        objectName: "tvSyncStrip"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? 28 : 0
        visible: tv.syncStatusText.length > 0
        color: Theme.surface
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            BusyIndicator { width: 14; height: 14; running: syncStrip.visible }
            AppText {
                width: parent.width - 40
                text: tv.syncStatusText
                color: Theme.textSecondary
                style: Theme.small
                elide: Text.ElideRight
            }
        }
    }

    StackLayout {
        anchors.top: syncStrip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tv.tabIndex

        Item {
            objectName: "tvCategoriesTab"
            TvCategoriesTab {
                anchors.fill: parent
                screenModel: tv
                texts: screen.texts
                rowComponent: channelRow
            }
        }

        Item {
            id: channelsTab
            objectName: "tvChannelsTab"

            IptvToolbar {
                id: toolbar
                anchors.top: parent.top
                anchors.topMargin: 8
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                texts: screen.texts
                hintText: screen.t.searchChannels
                countText: tv.countText
                filtersActive: tv.filtersActive
                onEdited: function(value) { tv.searchText = value }
                onCleared: tv.clearSearch()
                onFilters: tv.showFilters()
                openPhoneRemote: screen.router ? function(onSearch) { PhoneRemoteEntry.open(screen.router, onSearch) }
                                               : null
            }

            FilterChips {
                id: chips
                objectName: "tvChips"
                anchors.top: toolbar.bottom
                anchors.topMargin: 8
                anchors.left: parent.left
                anchors.right: parent.right
                visible: tv.chipsShown && tv.chipValues.length > 0
                height: visible ? 34 : 0
                options: {
                    const out = []
                    for (let i = 0; i < tv.chipValues.length; ++i)
                        out.push({ value: tv.chipValues[i], label: tv.chipLabels[i] })
                    return out
                }
                selectedValue: tv.selectedChip
                tvShell: tv.tvShell
                onSelected: function(value) { tv.selectChip(value) }
            }

            Item {
                id: body
                anchors.top: chips.bottom
                anchors.topMargin: 8
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                BusyIndicator {
                    objectName: "tvLoading"
                    anchors.centerIn: parent
                    visible: tv.bodyMode === "loading"
                    running: visible
                }
                Text {
                    objectName: "tvEmpty"
                    anchors.fill: parent
                    anchors.margins: 28
                    visible: tv.bodyMode === "empty"
                    text: tv.emptyText
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                }
                Loader {
                    id: listLoader
                    anchors.fill: parent
                    visible: tv.bodyMode === "list"
                    active: visible
                    sourceComponent: tv.shelvesShown ? shelvesList : flatList
                }
            }
        }

        Item {
            objectName: "tvGuideTab"
            // Built only while shown: the tab starts afresh each time.
            Loader {
                id: guideLoader
                anchors.fill: parent
                active: tv.tabIndex === 2
                sourceComponent: TvGuideTab {
                    id: guideTab
                    texts: screen.texts
                    screenModel: tv

                    EpgGuideGrid {
                        parent: guideTab.gridSlot
                        anchors.fill: parent
                        texts: screen.texts
                        library: screen.library
                        channelSource: tv
                        active: guideTab.gridSlot.visible
                        onPlayChannel: (row) => guideTab.model.playChannel(model.channelValue(row))
                        onPlayProgram: (row, i) => guideTab.model.playProgramme(model.channelValue(row), model.programmeValue(row, i))
                        onOpenProgram: (row, i) => guideTab.model.openProgramme(model.channelValue(row), model.programmeValue(row, i))
                        onNearEnd: tv.nearListEnd()
                    }
                }
            }
        }
    }

    // Reports the rows on screen and the approach of the list's end.
    function followView(view) {
        if (!view)
            return
        const top = view.contentY - view.originY
        const first = Math.max(0, view.indexAt(0, view.contentY))
        let last = view.indexAt(0, view.contentY + view.height - 1)
        if (last < 0)
            last = view.count - 1
        tv.setVisibleRows(first, last)
        if (top + view.height > view.contentHeight - 900)
            tv.nearListEnd()
    }

    Component {
        id: flatList
        LiveChannelList {
            id: list
            objectName: "tvChannelList"
            model: tv.rows
            playback: screen.playback
            keyNavigation: !tv.tvShell
            delegate: Loader {
                required property int index
                required property var model
                width: list.itemWidth
                height: 72
                // Rows are built between frames, a few at a time, so a new
                // list never holds the window while all of its rows are made.
                asynchronous: true
                sourceComponent: channelRow
                // Rows above may go while this one stays: the index follows.
                onLoaded: {
                    item.index = Qt.binding(function() { return index })
                    item.rowModel = model
                }
            }
            Connections {
                target: list.view
                function onContentYChanged() { screen.followView(list.view) }
                function onHeightChanged() { screen.followView(list.view) }
            }
        }
    }

    Component {
        id: shelvesList
        ListView {
            id: shelves
            objectName: "tvShelves"
            clip: true
            ListWheel { view: shelves; rowHeight: 72 }
            ScrollBar.vertical: ScrollBar { policy: shelves.contentHeight > shelves.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            model: tv.rows
            boundsBehavior: Flickable.StopAtBounds
            // On a remote the rows move the focus, never the view's current item.
            keyNavigationEnabled: !tv.tvShell
            // Room for the mini player after the last shelf.
            footer: MiniPlayerScrollClearance {}
            delegate: Loader {
                required property int index
                required property var model
                width: shelves.width
                // Sized before its row is built, so the view lays out no more
                // rows than it shows.
                height: model.kind === "header" ? 52 : 72
                asynchronous: true
                sourceComponent: model.kind === "header" ? shelfHeader : channelRow
                // Rows above may go while this one stays: the index follows.
                onLoaded: {
                    item.index = Qt.binding(function() { return index })
                    item.rowModel = model
                }
            }
            onContentYChanged: screen.followView(shelves)
        }
    }

    Component {
        id: shelfHeader
        Item {
            property int index: -1
            property var rowModel: null
            objectName: "tvShelfHeader"
            width: parent ? parent.width : 0
            height: 52
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                AppText {
                    text: rowModel ? rowModel.headerTitle : ""
                    style: Theme.leadHeavy
                }
                AppText {
                    visible: text.length > 0
                    text: rowModel ? rowModel.headerSubtitle : ""
                    color: Theme.textSecondary
                    style: Theme.small
                }
            }
            AppText {
                objectName: "tvSeeAll"
                visible: rowModel ? rowModel.seeAll : false
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                text: screen.t.seeAll
                color: Theme.accentLabel
                style: Theme.detail
            }
            TapHandler {
                enabled: rowModel ? rowModel.seeAll : false
                onTapped: tv.openLocaleBrowse()
            }
        }
    }

    Component {
        id: channelRow
        Item {
            id: row
            // Set by the loader that shows the row.
            property int index: -1
            property var rowModel: null
            // What the row's taps act on: the screen's list, or the Categories tab's.
            property QtObject owner: tv
            readonly property var rowData: rowModel
            objectName: "tvChannelRow:" + index
            width: parent ? parent.width : 400
            height: 72

            function takeFocus() { rowTile.takeFocus() }
            // The arrows go from tile to tile, past the rows' buttons and the
            // shelves' headings; a row still being built takes the focus once built.
            function focusRow(step) {
                const owner = row.parent
                const view = owner ? (owner.ListView.view || owner.GridView.view) : null
                if (!view)
                    return false
                let found = false
                for (let i = row.index + step; i >= 0 && i < view.count; i += step) {
                    view.positionViewAtIndex(i, GridView.Contain)
                    const next = view.itemAtIndex(i)
                    if (!next || (next.model && next.model.kind === "header"))
                        continue
                    found = true
                    if (next.item) {
                        next.item.takeFocus()
                    } else {
                        const once = function() {
                            next.loaded.disconnect(once)
                            if (next.item)
                                next.item.takeFocus()
                        }
                        next.loaded.connect(once)
                    }
                    break
                }
                // Past the first or last row the arrow goes on to the toolbar, chips or tabs.
                if (!found && step < 0)
                    view.positionViewAtBeginning()
                return found
            }
            readonly property int columns: {
                const owner = row.parent
                const grid = owner ? owner.GridView.view : null
                return grid ? Math.max(1, Math.floor(grid.width / grid.cellWidth)) : 1
            }
            readonly property int forward: LayoutMirroring.enabled ? -1 : 1
            readonly property bool tvShell: tv.tvShell
            Keys.onDownPressed: function(event) { event.accepted = row.focusRow(row.columns) }
            Keys.onUpPressed: function(event) { event.accepted = row.focusRow(-row.columns) }
            Keys.onRightPressed: function(event) { event.accepted = row.columns > 1 && row.focusRow(row.forward) }
            Keys.onLeftPressed: function(event) { event.accepted = row.columns > 1 && row.focusRow(-row.forward) }

            MediaTile {
                id: rowTile
                anchors.fill: parent
                // Room for the focused tile's 1.05 scale inside the list's bounds.
                anchors.leftMargin: row.tvShell ? Math.ceil(row.width * (Theme.tv.focusScale - 1) / 2) : 0
                anchors.rightMargin: anchors.leftMargin
                anchors.topMargin: row.tvShell ? 2 : 0
                anchors.bottomMargin: anchors.topMargin
                item: row.rowData ? row.rowData.item : null
                compact: false
                library: screen.library
                texts: screen.texts
                sourceLabel: row.rowData ? row.rowData.sourceLabel : undefined
                variantCount: row.rowData ? row.rowData.variantCount : undefined
                programImageUrl: (row.rowData && row.rowData.programImageUrl) || ""
                progress: row.rowData ? row.rowData.progress : undefined
                onTap: function() { row.owner.activateRow(row.index) }
                onLongPress: function(position) {
                    const w = Window.window
                    row.owner.showRowActions(row.index, position || Qt.point(0, 0),
                                      Qt.size(w ? w.width : 0, w ? w.height : 0))
                }
                // Room for the buttons, which sit above the tile so that the
                // desktop hover area does not take their clicks.
                trailing: Component { Item { implicitWidth: buttons.width; height: 1 } }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                z: 20
                IconButton {
                    objectName: "tvRestart"
                    visible: !!(row.rowData && row.rowData.canRestart)
                    iconName: "restart_alt"
                    iconColor: Theme.accentBright
                    tip: screen.t.startOver
                    onClicked: row.owner.startOverRow(row.index)
                }
                IconButton {
                    objectName: "tvStar"
                    readonly property bool on: !!(row.rowData && row.rowData.favorite)
                    iconName: on ? "star-fill" : "star"
                    iconColor: on ? Theme.accentBright : Theme.textSecondary
                    tip: on ? screen.t.removeFavorite : screen.t.favoriteChannel
                    onClicked: row.owner.toggleFavoriteRow(row.index)
                }
            }
        }
    }
}
