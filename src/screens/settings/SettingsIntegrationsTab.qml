import QtQuick
import QtQuick.Controls
import Kivo

// The integrations tab: the metadata source and media-server enrichment,
// the integration cards, and the Discord presence panel, which exists only
// with the desktop UI.
FocusScope {
    id: tab
    objectName: "settingsIntegrationsTab"
    required property KivoRouter router
    required property Texts texts
    property QtObject app: ApplicationWindow.window
    readonly property var t: texts.current
    readonly property alias model: vm
    readonly property alias discordModel: discord.model
    focus: true

    SettingsIntegrationsTabModel {
        id: vm
        texts: tab.texts
        library: tab.app && tab.app.library ? tab.app.library : null
    }

    Flickable {
        id: scroller
        objectName: "settingsIntegrationsList"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 8 + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ListWheel { view: scroller; rowHeight: 64 }

        function reveal(item) {
            if (!item || !column.contains(column.mapFromItem(item, 0, 0)))
                return
            const top = item.mapToItem(column, 0, 0).y + column.y
            const bottom = top + item.height
            if (top < contentY + 8)
                contentY = Math.max(0, top - 8)
            else if (bottom > contentY + height - 8)
                contentY = Math.min(Math.max(0, contentHeight - height), bottom - height + 8)
        }
        Connections {
            target: tab.Window.window
            function onActiveFocusItemChanged() { scroller.reveal(tab.Window.activeFocusItem) }
        }

        Column {
            id: column
            x: 16
            y: 8
            width: scroller.width - 32

            AppText {
                width: parent.width
                text: tab.t.metadata
                style: Theme.titleStrong
            }
            Item { width: 1; height: 6 }
            AppText {
                width: parent.width
                text: tab.t.metadataTakeoverHelp
                color: Theme.textSecondary
                style: Theme.body
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 12 }
            FilterChips {
                objectName: "metadataProviderChips"
                width: parent.width
                focus: true
                options: vm.providerOptions.map((o, i) => ({ value: i, label: o.label }))
                selectedValue: vm.provider
                onSelected: (value) => vm.chooseProvider(value)
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "metadataProviderHelp"
                width: parent.width
                text: vm.providerHelp
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            SettingsSwitchListTile {
                objectName: "metadataEnrichMediaServers"
                width: parent.width
                contentPadding: 0
                title: tab.t.alsoEnrichMediaServers
                subtitle: tab.t.replaceServerArtwork
                value: vm.enrichMediaServers
                readonly property bool selected: effectiveValue
                onChanged: (v) => vm.setEnrich(v)
            }
            AppText {
                objectName: "metadataTmdbWarning"
                visible: vm.showTmdbWarning
                width: parent.width
                text: tab.t.tmdbNeedsApiKey
                color: Theme.accentLabel
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "metadataTraktWarning"
                visible: vm.showTraktWarning
                width: parent.width
                text: tab.t.traktNeedsClientId
                color: Theme.accentLabel
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 20 }
            AppText {
                width: parent.width
                text: tab.t.settingsIntegrations
                style: Theme.titleStrong
            }
            Item { width: 1; height: 10 }
            Column {
                objectName: "integrationCards"
                width: parent.width
                spacing: 12
                Repeater {
                    model: ["simkl", "trakt", "betaseries"]
                    TrackerCard {
                        required property string modelData
                        width: parent.width
                        service: modelData
                        texts: tab.texts
                        library: tab.app && tab.app.library ? tab.app.library : null
                        messenger: tab.app && tab.app.messenger ? tab.app.messenger : null
                    }
                }
                SerializdCard {
                    width: parent.width
                    texts: tab.texts
                    library: tab.app && tab.app.library ? tab.app.library : null
                }
                LetterboxdCard {
                    width: parent.width
                    texts: tab.texts
                    library: tab.app && tab.app.library ? tab.app.library : null
                }
                TmdbCard {
                    width: parent.width
                    texts: tab.texts
                    library: tab.app && tab.app.library ? tab.app.library : null
                    modals: tab.app && tab.app.modals ? tab.app.modals : null
                }
            }
            Item { visible: vm.desktopUi; width: 1; height: 20 }
            DiscordPresenceSettings {
                id: discord
                width: parent.width
                visible: vm.desktopUi
                texts: tab.texts
            }
        }
    }
}
