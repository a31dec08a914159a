import QtQuick
import Kivo
import QtQuick.Controls
import QtQuick.Layouts

// The frame around the six branches: on the desktop the side rail, a divider
// and the current branch's navigator; in the TV layout the TV shell's rail
// and content. Built branches stay alive in one stack; only the current one
// is visible.
Item {
    id: screen
    objectName: "shellScreen"
    required property KivoRouter router
    required property QtObject shell
    required property Texts texts
    readonly property bool extended: shell.isExtended(width)
    readonly property bool tv: shell.tvShell === true
    readonly property PlaybackProvider playback: ApplicationWindow.window && ApplicationWindow.window.playback
                                         ? ApplicationWindow.window.playback : null

    Loader {
        id: desktopFrame
        anchors.fill: parent
        active: !screen.tv
        sourceComponent: Item {
            readonly property Item slot: branchHost
            AppBackdrop {
                anchors.fill: parent
            }
            RowLayout {
                anchors.fill: parent
                spacing: 0

                RailNav {
                    Layout.fillHeight: true
                    Layout.preferredWidth: screen.shell.railWidth(screen.extended)
                    shell: screen.shell
                    extended: screen.extended
                }
                Divider {
                    vertical: true
                    Layout.fillHeight: true
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Item {
                        id: branchHost
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: shellMiniPlayer.top
                    }
                    // The minimised session under the tab pages.
                    MiniPlayerBar {
                        id: shellMiniPlayer
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: implicitHeight
                        playback: screen.playback
                        router: screen.router
                        texts: screen.texts
                        placement: "shell"
                    }
                }
            }
        }
    }

    Loader {
        id: tvFrame
        anchors.fill: parent
        active: screen.tv
        sourceComponent: TvShell {
            entries: screen.shell.tvRailEntries
            selectedIndex: screen.shell.selectedIndex
            destinationCount: screen.shell.destinations.length
            miniPlayerOpen: !!screen.playback && screen.playback.isMinimized
            nowPlayingLabel: screen.texts.current.nowPlaying || ""
            onDestinationChosen: (index) => screen.shell.select(index)
            onLinkChosen: (location) => screen.router.pushLocation(location)
            playback: screen.playback
            router: screen.router
            AppBackdrop {
                parent: contentArea
                anchors.fill: parent
            }
        }
    }

    StackLayout {
        id: branches
        objectName: "branches"
        parent: screen.tv ? (tvFrame.item ? tvFrame.item.contentArea : screen)
                          : (desktopFrame.item ? desktopFrame.item.slot : screen)
        anchors.fill: parent
        currentIndex: screen.router.currentBranch

        Repeater {
            model: 6
            Loader {
                id: branchLoader
                required property int index
                // Pages inside ask ShellVisibility.active; hidden branches
                // neither paint nor take input.
                ShellVisibility.scope: true
                ShellVisibility.index: index
                ShellVisibility.active: screen.router.currentBranch === index
                // Built when first shown, then kept.
                active: false
                function buildIfShown() {
                    if (screen.router.currentBranch === index)
                        active = true
                }
                Component.onCompleted: buildIfShown()
                Connections {
                    target: screen.router
                    function onCurrentBranchChanged() { branchLoader.buildIfShown() }
                }
                sourceComponent: RouteStack {
                    router: screen.router
                    shell: screen.shell
                    texts: screen.texts
                    scope: branchLoader.index
                    clip: true
                }
            }
        }
    }
}
