import QtQuick
import QtQuick.Controls
import Kivo

// The Sports tab: the TheSportsDB key, the followed leagues and teams and
// the team search. Every value and change goes through the view model.
FocusScope {
    id: tab
    objectName: "sportsSettingsTab"
    required property KivoRouter router
    required property Texts texts
    property QtObject app: ApplicationWindow.window
    readonly property var t: texts.current
    readonly property alias model: vm
    focus: true

    SportsSettingsTabModel {
        id: vm
        texts: tab.texts
        sports: tab.app && tab.app.sports ? tab.app.sports : null
        messenger: tab.app && tab.app.messenger ? tab.app.messenger : null
    }

    // One team: its name and, at the end, the row's action.
    component TeamRow: Item {
        id: teamRow
        property string name
        default property alias action: actionSlot.data
        width: parent ? parent.width : 0
        implicitHeight: 48
        AppText {
            anchors.left: parent.left
            anchors.right: actionSlot.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: teamRow.name
            style: Theme.item
            elide: Text.ElideRight
        }
        Item {
            id: actionSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Flickable {
        id: list
        objectName: "sportsSettingsList"
        anchors.fill: parent
        clip: true
        contentHeight: content.implicitHeight + 8 + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ListWheel { view: list; rowHeight: 64 }

        function reveal(item) {
            if (!item || !content.contains(content.mapFromItem(item, 0, 0)))
                return
            const top = item.mapToItem(content, 0, 0).y + content.y
            const bottom = top + item.height
            if (top < contentY + 8)
                contentY = Math.max(0, top - 8)
            else if (bottom > contentY + height - 8)
                contentY = Math.min(Math.max(0, contentHeight - height), bottom - height + 8)
        }
        Connections {
            target: tab.Window.window
            function onActiveFocusItemChanged() { list.reveal(tab.Window.activeFocusItem) }
        }

        Column {
            id: content
            x: 16
            y: 8
            width: list.width - 32

            AppText {
                width: parent.width
                text: tab.t.sportsSettingsBlurb
                color: Theme.textSecondary
                style: Theme.body
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            AppText {
                text: tab.t.sportsApiKey
                style: Theme.bodyBold
            }
            Item { width: 1; height: 6 }
            Text {
                objectName: "sportsApiKeyHelp"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                font.pixelSize: Theme.detail.size
                color: Theme.textSecondary
                linkColor: Theme.accentLabel
                readonly property var runs: vm.helpRuns
                function escaped(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
                text: runs.link.length > 0
                      ? escaped(runs.before) + "<a href=\"site\">" + escaped(runs.link) + "</a>" + escaped(runs.after)
                      : escaped(runs.before)
                onLinkActivated: vm.openSite()
                HoverHandler { cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor }
            }
            Item { width: 1; height: 8 }
            KivoTextField {
                objectName: "sportsApiKeyField"
                width: parent.width
                obscure: true
                autocorrect: false
                placeholderText: tab.t.sportsApiKeyHint
                text: vm.apiKey
                onTextEdited: vm.apiKey = text
            }
            Item { width: 1; height: 8 }
            AppActionButton {
                objectName: "sportsApiKeySave"
                variant: 0
                label: tab.t.save
                onPressed: () => vm.saveApiKey()
            }
            Item { width: 1; height: 24 }
            AppText {
                text: tab.t.sportsFollowedLeagues
                style: Theme.bodyBold
            }
            Item { width: 1; height: 8 }
            Repeater {
                model: vm.leagues
                delegate: SettingsSwitchListTile {
                    required property var modelData
                    required property int index
                    objectName: "sportsLeague:" + modelData.id
                    width: parent.width
                    title: modelData.name
                    subtitle: modelData.country
                    value: modelData.followed
                    readonly property bool selected: effectiveValue
                    onChanged: (v) => vm.toggleLeague(index, v)
                }
            }
            Item { width: 1; height: 24 }
            AppText {
                text: tab.t.sportsFollowedTeams
                style: Theme.bodyBold
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "sportsNoTeams"
                visible: vm.followedTeams.length === 0
                text: tab.t.sportsNoTeamsFollowed
                color: Theme.textSecondary
                style: Theme.body
            }
            Repeater {
                model: vm.followedTeams
                delegate: TeamRow {
                    required property var modelData
                    objectName: "sportsFollowedTeam:" + modelData.id
                    name: modelData.name
                    IconButton {
                        objectName: "sportsUnfollow:" + modelData.id
                        iconName: "close"
                        tip: tab.t.remove
                        onClicked: vm.unfollowTeam(modelData.id)
                    }
                }
            }
            Item { width: 1; height: 12 }
            Item {
                width: parent.width
                height: searchField.implicitHeight
                KivoTextField {
                    id: searchField
                    objectName: "sportsTeamSearch"
                    anchors.left: parent.left
                    anchors.right: searchButton.left
                    anchors.rightMargin: 8
                    autocorrect: false
                    placeholderText: tab.t.sportsSearchTeamsHint
                    text: vm.teamQuery
                    onTextEdited: vm.teamQuery = text
                    onAccepted: vm.searchTeams()
                }
                IconButton {
                    id: searchButton
                    objectName: "sportsSearchButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !vm.searching
                    iconName: "search"
                    tip: tab.t.sportsSearchTeamsHint
                    onClicked: vm.searchTeams()
                }
                BusyIndicator {
                    anchors.centerIn: searchButton
                    visible: vm.searching
                    running: vm.searching
                    width: 18
                    height: 18
                }
            }
            Item { visible: vm.searchError.length > 0; width: 1; height: 8 }
            AppText {
                objectName: "sportsSearchError"
                visible: text.length > 0
                width: parent.width
                text: vm.searchError
                color: Theme.accentLabel
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            Repeater {
                model: vm.results
                delegate: TeamRow {
                    required property var modelData
                    required property int index
                    objectName: "sportsResult:" + modelData.id
                    name: modelData.name
                    AppActionButton {
                        objectName: "sportsFollow:" + modelData.id
                        variant: 3
                        label: tab.t.sportsFollow
                        onPressed: () => vm.followResult(index)
                    }
                }
            }
        }
    }
}
