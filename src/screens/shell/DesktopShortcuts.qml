import QtQuick
import Kivo

// Around the routed pages of the desktop layout: the keys a page leaves
// unhandled open the search (Ctrl+K, Ctrl+F) or the settings (Ctrl+comma),
// or go back (Escape, Alt+Left). In the TV layout it only holds its content.
Item {
    id: shortcuts
    objectName: "desktopShortcuts"
    property KivoRouter router: null
    property AppScaffoldMessenger messenger: null
    property AppModalHost modals: null
    default property alias content: holder.data
    readonly property bool active: keys.active

    DesktopShortcutKeys {
        id: keys
        root: shortcuts
        router: shortcuts.router
        messenger: shortcuts.messenger
        modals: shortcuts.modals
    }
    Keys.onPressed: (event) => {
        if (keys.active && keys.handleKey(event.key, event.modifiers))
            event.accepted = true
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
