import QtQuick
import Kivo
import QtQuick.Controls
import QtQuick.Layouts

// The frame around the six branches: the side rail, a divider, and the
// current branch's navigator. Built branches stay alive in one stack; only
// the current one is visible.
Item {
    id: screen
    objectName: "shellScreen"
    required property QtObject router
    required property QtObject shell
    required property QtObject texts
    readonly property bool extended: shell.isExtended(width)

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
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: "#1F232B"
        }
        StackLayout {
            id: branches
            objectName: "branches"
            Layout.fillWidth: true
            Layout.fillHeight: true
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
}
