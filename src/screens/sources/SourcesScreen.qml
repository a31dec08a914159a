import QtQuick
import QtQuick.Controls
import Kivo

// The sources page: every source the parental lock lets through, with add,
// edit, rename, enable, sync, remove and reorder. The model decides; this
// view lays out.
FocusScope {
    id: screen
    objectName: "sourcesScreen"
    required property KivoRouter router
    required property Texts texts
    required property LibraryProvider library
    required property ParentalLockProvider parental
    required property AppModalHost modals
    required property AppScaffoldMessenger messenger
    readonly property alias viewModel: sources
    readonly property var t: texts.current
    readonly property bool tv: sources.tvShell

    focus: true

    SourcesScreenModel {
        id: sources
        library: screen.library
        parental: screen.parental
        modals: screen.modals
        messenger: screen.messenger
        texts: screen.texts
        router: screen.router
    }

    Keys.onBackPressed: sources.leave()
    Keys.onEscapePressed: sources.leave()

    // The app bar.
    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Theme.scaffold
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                objectName: "sourcesBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: sources.leave()
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.sources
                style: Theme.titleStrong
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            // The TV shell's add tile takes the place of the floating button.
            Rectangle {
                id: tvAdd
                objectName: "sourcesTvAdd"
                visible: screen.tv && sources.canAdd
                width: tvAddText.implicitWidth + 32
                height: 40
                radius: height / 2
                color: Theme.accent
                border.width: activeFocus ? 2 : 0
                border.color: Theme.textMain
                activeFocusOnTab: visible
                focus: visible && sources.empty
                Keys.onReturnPressed: sources.add()
                Keys.onEnterPressed: sources.add()
                Row {
                    id: tvAddText
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: "add"; size: 20; color: Theme.white; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.t.addSource
                        color: Theme.white
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sources.add()
                }
            }
            IconButton {
                objectName: "reorderSources"
                visible: sources.canReorder
                iconName: sources.reordering ? "check" : "swap_vert"
                tip: sources.reordering ? screen.t.doneReordering : screen.t.reorderSources
                onClicked: sources.toggleReordering()
            }
        }
    }

    component ErrorBanner: Rectangle {
        property string message
        visible: message.length > 0
        width: parent ? parent.width : 0
        height: visible ? bannerText.implicitHeight + 24 : 0
        radius: Theme.radiusLg
        color: Theme.alpha(Theme.accent, 0.2)
        border.color: Theme.alpha(Theme.accent, 0.4)
        Text {
            id: bannerText
            objectName: "sourcesErrorText"
            horizontalAlignment: Text.AlignLeft
            x: 12
            y: 12
            width: parent.width - 24
            text: parent.message
            color: Theme.textMain
            wrapMode: Text.Wrap
        }
    }

    component Blurb: Text {
        width: parent ? parent.width : 0
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    DesktopPane {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // No source shown: the blurb, the error and the empty box.
        Flickable {
            id: emptyFlick
            objectName: "sourcesEmpty"
            visible: sources.empty
            anchors.fill: parent
            ListWheel { view: emptyFlick; rowHeight: 48 }
            ScrollBar.vertical: ScrollBar { policy: emptyFlick.contentHeight > emptyFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            contentHeight: emptyColumn.implicitHeight + 108
            Column {
                id: emptyColumn
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 12
                Blurb { text: screen.t.sourcesBlurb }
                ErrorBanner { message: sources.error }
                Rectangle {
                    width: parent.width
                    height: noSources.implicitHeight + 32
                    radius: Theme.radiusXl
                    color: "transparent"
                    border.color: Theme.outline
                    Text {
                        id: noSources
                        objectName: "noSourcesYet"
                        horizontalAlignment: Text.AlignLeft
                        x: 16
                        y: 16
                        width: parent.width - 32
                        text: screen.t.noSourcesYet
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "sourcesList"
            ListWheel { view: list; rowHeight: 96 }
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            visible: !sources.empty
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            topMargin: 8
            bottomMargin: 100
            spacing: 10
            clip: true
            model: sources
            keyNavigationEnabled: true
            header: Column {
                objectName: "sourcesHeader"
                width: list.width
                spacing: 8
                bottomPadding: 12
                Blurb { text: screen.t.sourcesBlurb }
                AppText {
                    objectName: "sourcesOrderHint"
                    visible: sources.reordering
                    width: parent.width
                    text: screen.t.sourcesOrderHint
                    color: Theme.textSecondary
                    style: Theme.small
                    wrapMode: Text.Wrap
                }
                ErrorBanner { message: sources.error }
            }
            delegate: cardComponent
        }
    }

    Component {
        id: cardComponent
        Item {
            id: card
            required property int index
            required property string sourceId
            required property string name
            required property string typeIcon
            required property var sourceColor
            required property bool sourceEnabled
            required property bool syncing
            required property string subtitle
            required property bool subtitleAccent
            required property string guideError
            required property bool canMoveUp
            required property bool canMoveDown
            readonly property bool hasColor: sourceColor !== undefined && sourceColor !== null
            objectName: "sourceCard:" + sourceId
            width: ListView.view ? ListView.view.width : 0
            height: face.height

            Rectangle {
                id: face
                width: parent.width
                height: content.implicitHeight + 24
                radius: Theme.radiusField
                color: Theme.raised
                opacity: card.sourceEnabled ? 1 : 0.55
                border.width: card.hasColor ? 1.5 : 1
                border.color: card.hasColor ? Qt.rgba(card.sourceColor.r, card.sourceColor.g, card.sourceColor.b, 0.7)
                                            : Theme.outline

                MouseArea {
                    anchors.fill: parent
                    enabled: !screen.tv && !sources.reordering && sources.canEdit
                    onClicked: sources.edit(card.sourceId)
                }

                Column {
                    id: content
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Row {
                        width: parent.width
                        spacing: 12
                        // The drag handle: dropping moves the source to where it lands.
                        AppIcon {
                            id: handle
                            objectName: "sourceDragHandle"
                            visible: sources.reordering && !screen.tv && sources.count > 1
                            anchors.verticalCenter: parent.verticalCenter
                            name: "drag_indicator"
                            color: Theme.textSecondary
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -8
                                cursorShape: Qt.SizeVerCursor
                                // The list must not take the drag over as a flick.
                                preventStealing: true
                                onReleased: function(mouse) {
                                    const p = mapToItem(list.contentItem, mouse.x, mouse.y)
                                    let to = list.indexAt(list.width / 2, p.y)
                                    if (to < 0)
                                        to = p.y < card.y ? 0 : list.count - 1
                                    sources.moveTo(card.sourceId, to)
                                }
                            }
                        }
                        AppIcon {
                            id: typeIcon
                            objectName: "sourceTypeIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            size: 26
                            color: card.hasColor ? card.sourceColor : Theme.accentBright
                            name: ({
                                "playlist": "playlist_play", "cloud": "cloud", "router": "router",
                                "dataObject": "data_object", "dashboardCustomize": "dashboard_customize",
                                "liveTv": "live_tv", "gridView": "grid_view", "eventNote": "event_note"
                            })[card.typeIcon] || "fiber_manual_record"
                        }
                        Column {
                            // Not from x: in a mirrored row x follows the width.
                            width: parent.width - (handle.visible ? handle.width + parent.spacing : 0)
                                   - typeIcon.width - parent.spacing - trailing.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                objectName: "sourceName"
                                horizontalAlignment: Text.AlignLeft
                                width: parent.width
                                text: card.name
                                color: Theme.textMain
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            AppText {
                                objectName: "sourceSubtitle"
                                width: parent.width
                                text: card.subtitle
                                color: card.subtitleAccent ? Theme.accentLabel : Theme.textSecondary
                                font.weight: card.syncing ? Font.DemiBold : Font.Normal
                                style: Theme.detail
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                            }
                            AppText {
                                objectName: "sourceGuideError"
                                width: parent.width
                                visible: text.length > 0
                                text: card.guideError
                                color: Theme.warning
                                style: Theme.small
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        Row {
                            id: trailing
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Switch {
                                id: enabledSwitch
                                objectName: "sourceEnabledSwitch"
                                visible: !screen.tv && !sources.reordering
                                checked: card.sourceEnabled
                                onToggled: {
                                    const wanted = checked
                                    // The switch shows the library's value; a refused change snaps back.
                                    checked = Qt.binding(function() { return card.sourceEnabled })
                                    sources.setSourceEnabled(card.sourceId, wanted)
                                }
                            }
                            IconButton {
                                objectName: "sourceMenuButton"
                                visible: !screen.tv && !sources.reordering
                                iconName: "more_vert"
                                Accessible.name: card.name
                                onClicked: menu.popup()
                                Menu {
                                    id: menu
                                    MenuItem {
                                        objectName: "sourceMenuEdit"
                                        height: 48
                                        visible: sources.canEdit
                                        text: screen.t.edit
                                        onTriggered: sources.edit(card.sourceId)
                                    }
                                    MenuItem {
                                        objectName: "sourceMenuRename"
                                        height: 48
                                        text: screen.t.rename
                                        onTriggered: sources.rename(card.sourceId)
                                    }
                                    MenuItem {
                                        objectName: "sourceMenuSync"
                                        height: 48
                                        enabled: !card.syncing
                                        text: card.syncing ? screen.t.syncing : screen.t.syncNow
                                        onTriggered: sources.syncNow(card.sourceId)
                                    }
                                    MenuItem {
                                        objectName: "sourceMenuRemove"
                                        height: 48
                                        text: screen.t.remove
                                        onTriggered: sources.remove(card.sourceId)
                                    }
                                }
                            }
                            IconButton {
                                objectName: "sourceMoveUp"
                                visible: screen.tv && sources.reordering && card.canMoveUp
                                iconName: "arrow_upward"
                                tip: screen.t.moveSourceUp
                                onClicked: sources.moveUp(card.sourceId)
                            }
                            IconButton {
                                objectName: "sourceMoveDown"
                                visible: screen.tv && sources.reordering && card.canMoveDown
                                iconName: "arrow_downward"
                                tip: screen.t.moveSourceDown
                                onClicked: sources.moveDown(card.sourceId)
                            }
                        }
                    }
                    ProgressBar {
                        objectName: "sourceSyncProgress"
                        visible: card.syncing
                        width: parent.width
                        height: 3
                        indeterminate: true
                    }
                    // The TV shell's action tiles.
                    Flow {
                        visible: screen.tv && !sources.reordering
                        anchors.right: parent.right
                        spacing: 8
                        AppActionButton {
                            objectName: "sourceTvEdit"
                            visible: sources.canEdit
                            label: screen.t.edit
                            variant: 1
                            onPressed: function() { sources.edit(card.sourceId) }
                        }
                        AppActionButton {
                            objectName: "sourceTvSync"
                            label: card.syncing ? screen.t.syncing : screen.t.sync
                            variant: 1
                            enabled_: !card.syncing
                            onPressed: function() { sources.syncNow(card.sourceId) }
                        }
                        AppActionButton {
                            objectName: "sourceTvToggle"
                            label: card.sourceEnabled ? screen.t.disableSource : screen.t.enableSource
                            variant: 1
                            onPressed: function() { sources.setSourceEnabled(card.sourceId, !card.sourceEnabled) }
                        }
                        AppActionButton {
                            objectName: "sourceTvRemove"
                            label: screen.t.remove
                            onPressed: function() { sources.remove(card.sourceId) }
                        }
                    }
                }
            }
        }
    }

    // The floating add button outside the TV shell.
    AppActionButton {
        objectName: "sourcesAdd"
        visible: !screen.tv && sources.canAdd
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        icon: "add"
        label: screen.t.addSource
        onPressed: function() { sources.add() }
    }
}
