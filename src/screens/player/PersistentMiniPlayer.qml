import QtQuick
import Kivo

// Around the whole routed UI: while a minimised session is left on a page
// the shell does not host (a detail page, a list), the page ends above a
// mini player bar along the window's bottom. On the players, the cast
// remote and the shell's tab pages the content fills the window alone.
Item {
    id: persistent
    objectName: "persistentMiniPlayer"
    property KivoRouter router: null
    property PlaybackProvider playback: null
    property Texts texts: null
    default property alias content: contentArea.data
    // The keyboard's height as the pages above the dock see it.
    readonly property real contentKeyboardInset: dockModel.contentKeyboardInset
    readonly property alias model: dockModel

    PersistentMiniPlayerModel {
        id: dockModel
        router: persistent.router
        playback: persistent.playback
        keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    }

    Item {
        id: contentArea
        objectName: "persistentMiniPlayerContent"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(0, persistent.height - dockModel.dockHeight)
    }

    Loader {
        id: dock
        objectName: "persistentMiniPlayerDock"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: dockModel.dockHeight
        active: dockModel.dockShown
        sourceComponent: MiniPlayerBar {
            playback: persistent.playback
            router: persistent.router
            texts: persistent.texts
            placement: "dock"
        }
    }
}
