import QtQuick
import QtQuick.Controls
import Kivo

// The sports page of "/sports": today's fixtures of the followed leagues and
// teams, each with the live channel that carries it. The model reads the
// sports provider; this view lays out.
FocusScope {
    id: screen
    objectName: "sportsScreen"
    required property KivoRouter router
    required property Texts texts
    property SportsProvider sports: null
    property LibraryProvider library: null
    property ItemActions actions: null
    readonly property alias model: sportsModel
    readonly property var t: texts.current
    // The TV layout: every control is a stop of the remote.
    readonly property bool tv: sportsModel.tvShell

    focus: true
    Component.onCompleted: {
        Qt.callLater(function() { screen.forceActiveFocus() })
        // After the first frame.
        Qt.callLater(sportsModel.start)
    }

    SportsScreenModel {
        id: sportsModel
        sports: screen.sports
        library: screen.library
        actions: screen.actions
        router: screen.router
        texts: screen.texts
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            sportsModel.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    // An app bar button: an icon button on the desktop, a stop of the remote on TV.
    component BarButton: Loader {
        id: barButton
        property string name
        property string iconName
        property string tip
        property bool active: true
        signal activated()
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        sourceComponent: screen.tv ? tvButton : deskButton
        Component {
            id: deskButton
            IconButton {
                objectName: barButton.name
                iconName: barButton.iconName
                tip: barButton.tip
                enabled: barButton.active
                iconColor: enabled ? Theme.textMain : Theme.muted
                onClicked: barButton.activated()
            }
        }
        Component {
            id: tvButton
            TvFocusable {
                objectName: barButton.name
                implicitWidth: 44
                implicitHeight: 44
                borderRadius: Theme.radiusStadium
                Accessible.name: barButton.tip
                // Stays a stop while inactive, so the focus does not drop off it.
                onSelected: if (barButton.active) barButton.activated()
                AppIcon {
                    anchors.centerIn: parent
                    name: barButton.iconName
                    size: 24
                    color: barButton.active ? Theme.textMain : Theme.muted
                }
            }
        }
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            BarButton {
                name: "sportsBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onActivated: sportsModel.leave()
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.sportsTitle
                style: Theme.titleStrong
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            BarButton {
                name: "sportsSettings"
                iconName: "tune"
                tip: screen.t.sports
                onActivated: sportsModel.openSettings()
            }
            BarButton {
                name: "sportsRefresh"
                iconName: "refresh"
                tip: screen.t.retry
                active: !sportsModel.loading
                onActivated: sportsModel.refresh()
            }
        }
    }

    // The prompt to follow teams and leagues; it opens the sports settings.
    component FollowPromptCard: Rectangle {
        radius: Theme.radiusField
        color: Theme.raised
        AppIcon {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "sports_soccer"
            size: 28
            color: Theme.accent
        }
        Column {
            x: 60
            width: parent.width - 110
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                width: parent.width
                text: screen.t.sportsFollowPrompt
                style: Theme.itemStrong
                elide: Text.ElideRight
            }
            AppText {
                width: parent.width
                text: screen.t.sportsFollowPromptSubtitle
                color: Theme.textSecondary
                style: Theme.detail
                elide: Text.ElideRight
            }
        }
        AppIcon {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 22
            color: Theme.textSecondary
        }
    }
    Component {
        id: deskPrompt
        FollowPromptCard {
            MouseArea {
                anchors.fill: parent
                onClicked: sportsModel.openSettings()
            }
        }
    }
    Component {
        id: tvPrompt
        TvFocusable {
            objectName: "sportsFollowPromptFocus"
            borderRadius: Theme.radiusField
            onSelected: sportsModel.openSettings()
            FollowPromptCard {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
            }
        }
    }

    // One fixture: its league, title and line, and the channel to watch it on.
    component FixtureCard: Rectangle {
        id: tile
        property int index
        property var modelData
        width: parent ? parent.width : 0
        height: tileContent.implicitHeight + 28
        radius: Theme.radiusField
        color: Theme.raised
        Column {
            id: tileContent
            x: 16
            y: 14
            width: parent.width - 32
            spacing: 6
            AppText {
                width: parent.width
                text: tile.modelData.league
                color: Theme.textSecondary
                style: Theme.smallStrong
                elide: Text.ElideRight
            }
            AppText {
                width: parent.width
                text: tile.modelData.title
                style: Theme.subtitleBold
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "sportsFixtureLine:" + tile.index
                width: parent.width
                text: tile.modelData.line
                color: Theme.textSecondary
                style: Theme.body
            }
            AppText {
                visible: !tile.modelData.matched
                width: parent.width
                text: screen.t.sportsNoChannelMatch
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            Rectangle {
                objectName: "sportsWatch:" + tile.index
                visible: tile.modelData.matched
                property string label: tile.modelData.watchLabel
                width: Math.min(parent.width, watchRow.implicitWidth + 28)
                height: 40
                radius: height / 2
                color: Theme.alpha(Theme.accent, 0.2)
                Row {
                    id: watchRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: "play_arrow"; size: 20; color: Theme.textMain; anchors.verticalCenter: parent.verticalCenter }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.modelData.watchLabel
                        style: Theme.bodyStrong
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sportsModel.watch(tile.index)
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "sportsList"
        // A centred column: ListView does not move its content when a
        // side margin changes, so the width changes instead.
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 760) + 2 * tvInset
        // On TV the rows keep room for the focused card's scale inside the clip.
        readonly property real tvInset: screen.tv
            ? Math.ceil(Math.min(parent.width - 32, 760) * (Theme.tv.focusScale - 1) / 2 + Theme.tv.focusRing) : 0
        clip: true
        spacing: 10
        boundsBehavior: Flickable.DragOverBounds
        // On TV the arrows move between the stops, not the current row.
        keyNavigationEnabled: !screen.tv
        topMargin: 8
        bottomMargin: 24
        readonly property real rowWidth: width - 2 * tvInset
        model: sportsModel.body === "list" ? sportsModel.fixtures : []
        ScrollBar.vertical: ScrollBar {}

        // Pull to refresh: a drag past the top by 72 px.
        property bool pulled: false
        onContentYChanged: if (dragging && contentY < -topMargin - 72) pulled = true
        onDraggingChanged: {
            if (!dragging && pulled) {
                pulled = false
                sportsModel.pullRefresh()
            }
        }

        header: Column {
            x: list.tvInset
            width: list.rowWidth
            spacing: 12
            bottomPadding: 10
            AppText {
                objectName: "sportsBlurb"
                width: parent.width
                text: screen.t.sportsBlurb
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
            Loader {
                objectName: "sportsFollowPrompt"
                visible: !sportsModel.hasFollows
                width: parent.width
                height: visible ? 72 : 0
                sourceComponent: screen.tv ? tvPrompt : deskPrompt
            }
            Item {
                visible: sportsModel.body === "loading"
                width: parent.width
                height: visible ? 80 : 0
                BusyIndicator {
                    objectName: "sportsLoading"
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }
            AppText {
                objectName: "sportsError"
                visible: sportsModel.body === "error"
                width: parent.width
                text: sportsModel.errorText
                color: Theme.accentSoft
                style: Theme.body
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "sportsEmptyDay"
                visible: sportsModel.body === "empty"
                width: parent.width
                text: screen.t.sportsEmptyDay
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
        }

        delegate: Loader {
            id: slot
            required property int index
            required property var modelData
            x: list.tvInset
            width: list.rowWidth
            sourceComponent: screen.tv ? tvFixture : deskFixture
            Component {
                id: deskFixture
                FixtureCard {
                    objectName: "sportsFixture:" + slot.index
                    index: slot.index
                    modelData: slot.modelData
                }
            }
            // On TV the whole card is the stop, so the remote reaches every
            // fixture; OK watches a matched one.
            Component {
                id: tvFixture
                TvFocusable {
                    objectName: "sportsFixture:" + slot.index
                    borderRadius: Theme.radiusField
                    selectable: slot.modelData.matched === true
                    onSelected: sportsModel.watch(slot.index)
                    FixtureCard {
                        width: parent ? parent.width : 0
                        index: slot.index
                        modelData: slot.modelData
                    }
                }
            }
        }
    }
}
