import QtQuick
import Kivo

// Around every page of the TV layout: arrows that nothing handled move focus
// by direction, Ctrl+S opens the search, and a remote key finds something
// focused. Outside the TV layout it only holds its content.
Item {
    id: shortcuts
    objectName: "tvShellShortcuts"
    property KivoRouter router: null
    property PlaybackProvider playback: null
    default property alias content: holder.data
    readonly property bool active: keys.active

    TvShellKeys {
        id: keys
        root: shortcuts
        playback: shortcuts.playback
    }
    Keys.onPressed: (event) => {
        if (keys.active && keys.unhandledKey(event.key, event.modifiers))
            event.accepted = true
    }
    Shortcut {
        sequence: "Ctrl+S"
        enabled: keys.active && !!shortcuts.router
        onActivated: shortcuts.router.pushLocation("/search")
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
