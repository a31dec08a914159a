import QtQuick
import Kivo

// The TV layout's shell: a 112-wide rail of focusable items on the left and
// the current branch's page on the right, both driven by the arrow keys of a
// remote, a keyboard or a gamepad (TvShellFocus decides the crossings).
Rectangle {
    id: shell
    objectName: "tvShell"
    color: Theme.scaffold

    // The rail's entries (ShellViewModel.tvRailEntries).
    required property var entries
    required property int selectedIndex
    required property int destinationCount
    property bool miniPlayerOpen: false
    property string nowPlayingLabel: "Now playing"
    property bool animationsDisabled: AppMotion.disabled
    property PlaybackProvider playback: null
    property KivoRouter router: null
    // The page side, where the branches go, and the corner the docked mini
    // player is placed in over it.
    readonly property Item contentArea: contentHolder
    readonly property Item miniPlayerHost: miniPlayer.host
    readonly property alias focusModel: shellFocus

    signal destinationChosen(int index)
    signal linkChosen(string location)

    readonly property var railModel: miniPlayerOpen
        ? [{ kind: "nowPlaying", node: -2, icon: "play_arrow", selectedIcon: "play_arrow", label: nowPlayingLabel }]
              .concat(entries)
        : entries

    TvShellFocus {
        id: shellFocus
        objectName: "tvShellFocus"
        railScope: rail
        contentScope: content
        railList: railList
        selectedIndex: shell.selectedIndex
        destinationCount: shell.destinationCount
        playback: shell.playback
        router: shell.router
    }

    function choose(entry) {
        if (entry.kind === "destination") {
            shell.destinationChosen(entry.visibleIndex)
            shellFocus.pinRailFocusAfterDestinationChange()
        } else if (entry.kind === "link") {
            shell.linkChosen(entry.location)
        } else if (entry.kind === "nowPlaying") {
            shellFocus.restoreNowPlaying()
        }
    }

    FocusScope {
        id: rail
        objectName: "tvRail"
        TvFocus.scope: true
        anchors.left: parent.left
        anchors.leftMargin: 24
        y: 24
        width: 112
        height: shell.height - 48
        Keys.onPressed: (event) => {
            if (shellFocus.railKey(event.key, event.isAutoRepeat))
                event.accepted = true
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusXl
            color: Theme.surface
        }
        ListView {
            id: railList
            objectName: "tvRailList"
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            interactive: contentHeight > height
            keyNavigationEnabled: false
            cacheBuffer: 2000
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            model: shell.railModel
            header: Item {
                width: ListView.view.width
                height: 44
                AppText {
                    anchors.centerIn: parent
                    text: "KIVO"
                    style: Theme.leadHeavy
                    font.letterSpacing: 1.1
                }
            }
            delegate: Loader {
                id: entry
                required property var modelData
                required property int index
                // Narrower by the focus scale: the focused item stays inside the rail.
                width: ListView.view.width / Theme.tv.focusScale
                x: (ListView.view.width - width) / 2
                sourceComponent: modelData.kind === "divider" ? divider : railItem
                Component {
                    id: divider
                    Item {
                        height: 17
                        Divider {
                            anchors.centerIn: parent
                            width: parent.width - 24
                        }
                    }
                }
                Component {
                    id: railItem
                    TvRailItem {
                        iconName: entry.modelData.icon
                        selectedIconName: entry.modelData.selectedIcon
                        label: entry.modelData.label
                        railNode: entry.modelData.node
                        current: entry.modelData.kind === "nowPlaying"
                                  || (entry.modelData.kind === "destination"
                                      && entry.modelData.visibleIndex === shell.selectedIndex)
                        hasLongPress: entry.modelData.kind === "nowPlaying"
                        animationsDisabled: shell.animationsDisabled
                        onSelected: shell.choose(entry.modelData)
                        onLongPressed: shellFocus.stopMiniPlayer()
                        onActiveFocusChanged: {
                            if (activeFocus && railNode === 0)
                                shellFocus.revealScrollTop(railList)
                        }
                        // Home takes focus by itself when it is the destination,
                        // once the page that holds the shell has been placed.
                        Component.onCompleted: {
                            if (railNode === 0 && shell.selectedIndex === 0) {
                                forceActiveFocus()
                                Qt.callLater(function() {
                                    if (shell.visible && !content.activeFocus)
                                        forceActiveFocus()
                                })
                            }
                        }
                    }
                }
            }
        }
    }

    FocusScope {
        id: content
        objectName: "tvContent"
        TvFocus.scope: true
        anchors.left: rail.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 24
        y: 24
        height: shell.height - 48
        Keys.onPressed: (event) => {
            if (shellFocus.contentKey(event.key, event.isAutoRepeat))
                event.accepted = true
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusXl
            color: Theme.sunken
        }
        Item {
            id: contentHolder
            objectName: "tvContentArea"
            anchors.fill: parent
            clip: true
        }
        TvCornerMiniPlayer {
            id: miniPlayer
            anchors.fill: parent
            margin: 8
            visible: shell.miniPlayerOpen
            animationsDisabled: shell.animationsDisabled
        }
    }
}
