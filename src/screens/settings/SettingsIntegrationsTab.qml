import QtQuick
import QtQuick.Controls
import Kivo

// The integrations tab; for now it holds the Discord presence panel, which
// exists only with the desktop UI (the TV layout shows the tab's title).
Item {
    id: tab
    objectName: "settingsIntegrationsTab"
    required property KivoRouter router
    required property Texts texts
    required property QtObject app

    Flickable {
        id: scroller
        objectName: "settingsIntegrationsList"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 24
            y: 24
            width: scroller.width - 48
            DiscordPresenceSettings {
                id: discord
                width: parent.width
                visible: discord.model.desktopUi
                focus: visible
                texts: tab.texts
            }
        }
    }
    AppText {
        objectName: "settingsIntegrationsEmpty"
        visible: !discord.model.desktopUi
        anchors.centerIn: parent
        text: tab.texts.current.settingsIntegrations
        color: Theme.textSecondary
        style: Theme.subtitle
    }
}
