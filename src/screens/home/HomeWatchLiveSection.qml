import QtQuick
import QtQuick.Controls
import Kivo

// The home screen's live sections: in the TV shell the watch-live call to
// action and the recent live row, then, in every layout, the on-now row of
// programmes airing on the user's channels. The models read the library and
// play; this view lays out.
Column {
    id: section
    objectName: "homeWatchLiveSection"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    // The home screen's tiles per shelf.
    property int tileCap: 18
    // The on-now row shows from the home screen's second reveal phase.
    property bool onNowShown: true
    // The channel to watch (a live item) and the recent live row; the
    // library's own row when not given.
    property var channelToWatch: null
    property var recentLive: undefined
    // Called when the watch-live button gains focus: the home screen shows its top.
    property var onRevealTop: null
    readonly property alias watchLiveButton: watchButton
    readonly property alias onNow: onNowModel
    readonly property alias watchLive: watchModel
    readonly property var t: texts.current
    readonly property real viewWidth: Window.window ? Window.window.width : width
    readonly property real viewHeight: Window.window ? Window.window.height : height

    spacing: 16

    OnNowShelfModel {
        id: onNowModel
        library: section.library
        actions: section.actions
        router: section.router
        texts: section.texts
        tileCap: section.tileCap
    }

    WatchLiveSectionModel {
        id: watchModel
        library: section.library
        actions: section.actions
        router: section.router
        texts: section.texts
        channel: section.channelToWatch
        recentLive: section.recentLive
    }

    // The home's shelf header, with the TV link.
    component RowHeader: SectionHeader {
        width: section.width
        // The same literal in every language.
        actionLabel: "TV"
    }

    // Watch live: the TV shell only.
    Column {
        id: watchLive
        objectName: "watchLiveSection"
        visible: watchModel.tvShell
        width: section.width
        spacing: 16
        Column {
            x: 16
            width: parent.width - 32
            spacing: 0
            AppText {
                objectName: "watchLiveHeading"
                width: parent.width
                text: section.t.watchLive
                style: Theme.headlineBold
            }
            AppText {
                objectName: "watchLiveSubtitle"
                width: parent.width
                text: watchModel.subtitle
                style: Theme.body
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Item { width: 1; height: 14 }
            AppActionButton {
                id: watchButton
                objectName: "watchLiveButton"
                icon: "live_tv"
                label: section.t.watchLive
                variant: 0
                onPressed: function() { watchModel.playPreferred() }
                onActiveFocusChanged: if (activeFocus && typeof section.onRevealTop === "function") section.onRevealTop()
            }
        }
        RowHeader {
            objectName: "recentLiveHeader"
            visible: recentList.count > 0
            title: section.t.recentLive
            subtitle: section.t.recentLiveSubtitle
            actionName: "recentLiveTv"
            onAction: function() { watchModel.openTv() }
        }
        ListView {
            id: recentList
            objectName: "recentLiveRow"
            visible: count > 0
            width: section.width
            height: visible ? watchModel.recentRowHeight(section.viewWidth, section.viewHeight) : 0
            orientation: ListView.Horizontal
            leftMargin: 16
            rightMargin: 16
            spacing: 10
            cacheBuffer: 160
            clip: true
            model: watchModel.tvShell ? watchModel.recentTiles : []
            delegate: MediaTile {
                required property int index
                required property var modelData
                objectName: "recentLiveTile:" + index
                item: modelData.item
                compact: true
                portrait: false
                sourceLabel: modelData.sourceLabel
                variantCount: modelData.variantCount
                library: section.library
                texts: section.texts
                onTap: function() { watchModel.playTile(index) }
            }
        }
    }

    // On now: every layout.
    Column {
        id: onNowBlock
        objectName: "onNowSection"
        visible: section.onNowShown && onNowModel.count > 0
        width: section.width
        height: visible ? implicitHeight : 0
        spacing: 8
        RowHeader {
            objectName: "onNowHeader"
            title: section.t.onNow
            subtitle: section.t.onNowSubtitle
            actionName: "onNowTv"
            onAction: function() { onNowModel.openTv() }
        }
        ListView {
            id: onNowList
            objectName: "onNowRow"
            width: section.width
            height: onNowModel.rowHeight
            orientation: ListView.Horizontal
            leftMargin: 16
            rightMargin: 16
            spacing: 12
            cacheBuffer: 160
            clip: true
            model: onNowModel
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Item {
                id: slot
                required property int index
                required property string channelLabel
                required property string title
                required property string metaLine
                required property string pictureUrl
                required property string logoUrl
                required property real progress
                required property bool canStartOver
                width: nowCard.width
                height: nowCard.implicitHeight
                NowOnCard {
                    id: nowCard
                    objectName: "onNowCard:" + slot.index
                    cardWidth: onNowModel.cardWidth
                    channelLabel: slot.channelLabel
                    title: slot.title
                    metaLine: slot.metaLine
                    pictureUrl: slot.pictureUrl
                    logoUrl: slot.logoUrl
                    progress: slot.progress
                    tvShell: onNowModel.tvShell
                    desktopUi: onNowModel.desktopUi
                    startOverTip: section.t.watchFromStart
                    onPlay: function() { onNowModel.playLive(slot.index) }
                    onMenu: onNowModel.tvShell ? null : function(position) {
                        onNowModel.showMenu(nowCard, slot.index, position,
                                            Qt.size(section.viewWidth, section.viewHeight))
                    }
                    onStartOver: slot.canStartOver ? function() { onNowModel.playFromStart(slot.index) } : null
                }
            }
        }
    }
}
