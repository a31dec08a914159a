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
            IconButton {
                objectName: "sportsBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: sportsModel.leave()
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
            IconButton {
                objectName: "sportsSettings"
                iconName: "tune"
                tip: screen.t.sports
                onClicked: sportsModel.openSettings()
            }
            IconButton {
                objectName: "sportsRefresh"
                iconName: "refresh"
                tip: screen.t.retry
                enabled: !sportsModel.loading
                iconColor: enabled ? Theme.textMain : Theme.muted
                onClicked: sportsModel.refresh()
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
        width: Math.min(parent.width - 32, 760)
        clip: true
        spacing: 10
        boundsBehavior: Flickable.DragOverBounds
        topMargin: 8
        bottomMargin: 24
        readonly property real rowWidth: width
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
            Rectangle {
                objectName: "sportsFollowPrompt"
                visible: !sportsModel.hasFollows
                width: parent.width
                height: visible ? 72 : 0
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
                MouseArea {
                    anchors.fill: parent
                    onClicked: sportsModel.openSettings()
                }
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

        delegate: Rectangle {
            id: tile
            required property int index
            required property var modelData
            objectName: "sportsFixture:" + index
            width: list.rowWidth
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
    }
}
