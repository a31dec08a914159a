import QtQuick
import QtQuick.Controls
import Kivo

// The home page of "/home": the app bar over one vertical list of shelves.
// The model decides what shows and when; this view lays out.
FocusScope {
    id: screen
    objectName: "homeScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    property ProfileProvider profiles: null
    readonly property alias model: home
    readonly property var t: texts.current
    readonly property real viewWidth: Window.window ? Window.window.width : width
    readonly property real viewHeight: Window.window ? Window.window.height : height
    // At start the shelves come a frame after the rest of the page.
    readonly property bool shelvesHeld: !!Window.window && Window.window.laterContentHeld === true

    focus: true

    // The TV shell's top focus node: the watch-live button when it stands first.
    property Item topFocusNode: null

    function jumpTop() {
        if (screen.visible && page.visible)
            page.positionViewAtBeginning()
    }

    // Shows the page's top now and again over the next two frames, while
    // the shelves above may still be settling.
    function revealHomeTop() {
        if (!home.tvShell || !home.topActionReachable)
            return
        jumpTop()
        const w = Window.window
        if (!w)
            return
        let frames = 2
        const again = function() {
            screen.jumpTop()
            if (--frames <= 0)
                w.afterAnimating.disconnect(again)
            else
                w.update()
        }
        w.afterAnimating.connect(again)
        w.update()
    }

    // Up on the top call to action brings the page's top back into view.
    Keys.onPressed: function(event) {
        event.accepted = false
        if (!home.tvShell || event.key !== Qt.Key_Up)
            return
        const node = screen.topFocusNode
        if (!node || !node.activeFocus || !home.topActionReachable || !page.visible || page.atYBeginning)
            return
        screen.revealHomeTop()
        event.accepted = true
    }

    HomeViewModel {
        id: home
        library: screen.library
        profiles: screen.profiles
        router: screen.router
        actions: screen.actions
        texts: screen.texts
        shown: screen.ShellVisibility.active && screen.visible
        scrolling: page.moving
    }

    HomeCastButton {
        id: cast
        library: screen.library
        actions: screen.actions
        router: screen.router
        texts: screen.texts
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    Item {
        id: appBar
        objectName: "homeAppBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        z: 2

        Row {
            objectName: "homeAppTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "play_circle"
                color: Theme.accent
                size: 28
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "KIVO"
                style: Theme.headlineSmall
                font.weight: Font.ExtraBold
                font.letterSpacing: -0.5
            }
        }

        Row {
            objectName: "homeAppActions"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            IconButton {
                id: downloadsButton
                objectName: "homeDownloads"
                iconName: "download"
                iconColor: home.downloadsBusy ? Theme.accentBright : Theme.textMain
                tip: home.downloadsTooltip
                onClicked: home.openBar("downloads")
                Rectangle {
                    objectName: "homeDownloadsBadge"
                    visible: home.downloadsBadge
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    height: Math.max(8, badgeText.implicitHeight)
                    width: Math.max(height, badgeText.implicitWidth + 8)
                    radius: height / 2
                    color: Theme.accent
                    AppText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: home.downloadsBadgeText
                        visible: text.length > 0
                        style: Theme.labelSmall
                        color: Theme.white
                    }
                }
            }
            IconButton {
                objectName: "homeCast"
                visible: cast.available
                iconName: cast.iconName
                tip: cast.tooltip
                onClicked: cast.open()
            }
            IconButton {
                objectName: "homeSearch"
                iconName: "search"
                tip: screen.t.search
                onClicked: home.openBar("search")
            }
            IconButton {
                objectName: "homeHistory"
                iconName: "history"
                tip: screen.t.history
                onClicked: home.openBar("history")
            }
            IconButton {
                objectName: "homeAddSource"
                iconName: "add"
                tip: screen.t.addSource
                onClicked: home.openBar("sources")
            }
        }
    }

    ListView {
        id: page
        objectName: "homeScroll"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: home.body === "content"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: home.libraryRevealSettled ? 360 : 100
        model: visible && !screen.shelvesHeld ? home.shelves : []
        header: Item {
            width: page.width
            height: banner.visible ? banner.implicitHeight + 8 : 0
            HomeFirstSyncNotice {
                id: banner
                objectName: "homeFirstSyncBanner"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 16
                visible: home.firstSyncBanner
                texts: screen.texts
                compact: true
                detail: home.syncStatusText
            }
        }
        footer: Column {
            width: page.width
            Item { width: 1; height: 24 }
            MiniPlayerScrollClearance {}
        }
        delegate: Loader {
            id: section
            required property var modelData
            required property int index
            width: page.width
            sourceComponent: modelData.kind === "shelf" ? shelfSection
                             : modelData.kind === "liveSlot" ? liveSlot : tmdbNotice
        }
    }

    // Where the watch-live section or the on-now shelf stands.
    Component {
        id: liveSlot
        Loader {
            objectName: "homeWatchLiveSlot"
            width: page.width
            height: item ? item.implicitHeight : 0
            sourceComponent: HomeWatchLiveSection {
                width: page.width
                router: screen.router
                texts: screen.texts
                library: screen.library
                actions: screen.actions
                tileCap: home.tilesPerShelf
                channelToWatch: home.watchLiveChannel
                recentLive: home.tvShell ? home.recentLiveRow : undefined
                onRevealTop: function() { screen.revealHomeTop() }
                Component.onCompleted: if (home.watchLiveBefore === 0) screen.topFocusNode = watchLiveButton
                Component.onDestruction: if (screen.topFocusNode === watchLiveButton) screen.topFocusNode = null
            }
        }
    }

    Component {
        id: tmdbNotice
        Column {
            objectName: "homeTmdbNotice"
            width: page.width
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
            objectName: "homeShelf:" + shelf.entry.key
            width: page.width

            SectionHeader {
                objectName: "homeShelfHeader:" + shelf.entry.key
                width: parent.width
                title: shelf.entry.title
                subtitle: shelf.entry.subtitle
                actionLabel: shelf.entry.actionLabel
                actionName: "homeShelfAction:" + shelf.entry.key
                onAction: function() { home.shelfAction(shelf.entry.key) }
            }
            HoverScrollRow {
                objectName: "homeShelfRow:" + shelf.entry.key
                width: parent.width
                height: home.shelfHeight(shelf.entry.portrait, shelf.entry.withProgress, screen.viewWidth,
                                         screen.viewHeight)
                cacheExtent: home.libraryRevealSettled ? 320 : 120
                model: shelf.entry.items
                delegate: MediaTile {
                    required property var modelData
                    required property int index
                    objectName: "homeTile:" + shelf.entry.key + ":" + index
                    compact: true
                    item: modelData.item
                    portrait: modelData.portrait
                    sourceLabel: modelData.sourceLabel
                    variantCount: modelData.variantCount
                    library: screen.library
                    texts: screen.texts
                    viewWidth: screen.viewWidth
                    viewHeight: screen.viewHeight
                    onTap: function() { home.tap(shelf.entry.key, index) }
                    onLongPress: function(position) {
                        const w = Window.window
                        home.showActions(shelf.entry.key, index, position || Qt.point(0, 0),
                                         Qt.size(w ? w.width : 0, w ? w.height : 0))
                    }
                }
            }
        }
    }

    BusyIndicator {
        objectName: "homeSpinner"
        anchors.centerIn: page
        visible: home.body === "spinner"
        running: visible
    }

    HomeFirstSyncNotice {
        objectName: "homeFirstSyncFull"
        anchors.centerIn: page
        width: Math.min(parent.width - 32, 520)
        visible: home.body === "firstSync"
        texts: screen.texts
        compact: false
        detail: home.syncStatusText
    }

    Column {
        objectName: "homeEmpty"
        anchors.centerIn: page
        width: Math.min(parent.width - 32, 480)
        visible: home.body === "empty"
        spacing: 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "playlist_add"
            color: Theme.textHint
            size: 56
        }
        Item { width: 1; height: 16 }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.t.yourShelfIsEmpty
            style: Theme.headlineSmall
        }
        Item { width: 1; height: 8 }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: screen.t.emptyShelfHint
            style: Theme.body
            color: Theme.textSecondary
        }
        Item { width: 1; height: 20 }
        AppButton {
            objectName: "homeEmptyPair"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: home.tvShell
            focus: visible && home.body === "empty"
            icon: "qr_code_2"
            label: screen.t.devicePairTitle
            onPressed: function() { TvPairingEntry.open(screen.router) }
            onActiveFocusChanged: if (activeFocus) screen.revealHomeTop()
        }
        AppButton {
            objectName: "homeEmptyAdd"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !home.tvShell
            icon: "add"
            label: screen.t.addMediaSource
            onPressed: function() { home.addSource() }
        }
    }

    // The cast device sheet over the page while it is open.
    Loader {
        id: castLoader
        objectName: "homeCastSheet"
        anchors.fill: parent
        z: 3
        readonly property QtObject current: cast.sheet
        // The sheet being shown; kept while the closed one is torn down.
        property QtObject held: null
        onCurrentChanged: if (current) held = current
        active: current !== null && held === current
        sourceComponent: CastDeviceSheet {
            model: castLoader.held
        }
    }

    Component.onCompleted: Qt.callLater(home.refresh)
}
