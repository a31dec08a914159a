import QtQuick
import Kivo

// The Discord presence panel: presence on or off and, while on, whether the
// title of what plays stays private.
Column {
    id: panel
    objectName: "discordPresenceSettings"
    required property Texts texts
    readonly property var t: texts.current
    readonly property alias model: presence

    DiscordPresenceSettingsModel {
        id: presence
    }

    SettingsSwitchListTile {
        id: toggle
        objectName: "discordPresenceToggle"
        width: panel.width
        contentPadding: 0
        focus: true
        secondary: "sensors"
        title: panel.t.discordRichPresenceToggle
        subtitle: panel.t.discordRichPresenceToggleSubtitle
        value: presence.enabled
        onChangedImmediate: (v) => presence.showEnabled(v)
        onChanged: (v) => presence.commitEnabled(v)
        KeyNavigation.down: hideTitle.visible ? hideTitle : null
    }
    SettingsSwitchListTile {
        id: hideTitle
        objectName: "discordPresenceHideTitle"
        visible: presence.enabled
        width: panel.width
        contentPadding: 0
        secondary: "visibility_off"
        secondaryColor: Theme.textSecondary
        title: panel.t.discordRichPresenceHideTitle
        subtitle: panel.t.discordRichPresenceHideTitleSubtitle
        value: presence.hideTitle
        onChangedImmediate: (v) => presence.showHideTitle(v)
        onChanged: (v) => presence.commitHideTitle(v)
        KeyNavigation.up: toggle
    }
}
