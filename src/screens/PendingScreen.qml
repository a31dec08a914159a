import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// A destination whose screen is not built yet: the shell's frame with its
// rail (for a page over the shell) and the destination's title. Escape,
// Backspace, Alt+Left, the mouse's back button and the back arrow leave it.
FocusScope {
    id: page
    objectName: "pendingScreen"
    required property KivoRouter router
    required property QtObject shell
    required property string title
    property string backLabel
    property bool rail: true
    // A shell model that lays out the rail (test windows may hand a bare object).
    readonly property bool railShown: rail && !!shell && typeof shell.railWidth === "function" && shell.tvShell !== true
    readonly property bool extended: railShown ? shell.isExtended(width) : false
    focus: true
    // Once its navigator has placed it: the keys come here. A branch's page of
    // the TV shell leaves the focus on the rail.
    Component.onCompleted: {
        if (page.rail || !page.shell || page.shell.tvShell !== true)
            Qt.callLater(function() { page.forceActiveFocus() })
    }

    function leave() {
        if (!page.router.pop())
            page.router.goBranch(0, true)
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back
                || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            page.leave()
        }
    }

    AppBackdrop {
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: page.leave()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            active: page.railShown
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: active ? page.shell.railWidth(page.extended) : 0
            sourceComponent: RailNav {
                shell: page.shell
                extended: page.extended
            }
        }
        Divider {
            visible: page.railShown
            vertical: true
            Layout.fillHeight: true
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Row {
                x: 8
                y: 8
                spacing: 8
                IconButton {
                    objectName: "pendingBack"
                    visible: page.rail
                    iconName: "arrow_back"
                    tip: page.backLabel
                    focusPolicy: Qt.NoFocus
                    onClicked: page.leave()
                }
                AppText {
                    objectName: "pendingTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.title
                    style: Theme.titleStrong
                }
            }
        }
    }
}
