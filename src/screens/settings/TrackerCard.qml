import QtQuick
import QtQuick.Controls
import Kivo

// A tracker sign-in card (SIMKL, Trakt or BetaSeries): the status check,
// Connect with the code box while a code waits, Disconnect and Sync now
// when linked, and a collapsible Developer section with the app
// credentials and a token field.
Rectangle {
    id: card
    objectName: service + "Card"
    required property Texts texts
    required property string service
    property QtObject library: null
    property QtObject messenger: null
    readonly property var t: texts.current
    readonly property alias model: vm
    property bool developerOpen: false
    readonly property bool simkl: service === "simkl"
    readonly property bool trakt: service === "trakt"
    readonly property bool betaseries: service === "betaseries"

    implicitHeight: body.implicitHeight + 32
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    TrackerCardModel {
        id: vm
        service: card.service
        texts: card.texts
        library: card.library
        messenger: card.messenger
    }

    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, check.implicitHeight)
            Column {
                id: heading
                anchors.left: parent.left
                anchors.right: check.left
                anchors.rightMargin: 12
                spacing: 2
                AppText {
                    text: vm.title
                    style: Theme.subtitleStrong
                }
                AppText {
                    width: parent.width
                    text: card.simkl ? card.t.simklMetadataSyncBlurb
                                     : card.trakt ? card.t.traktMetadataOptionalBlurb
                                                  : card.t.betaseriesMetadataOptionalBlurb
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: check
                objectName: card.service + "StatusCheck"
                readonly property bool on: vm.checkOn
                readonly property string label: vm.checkLabel
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: vm.checkOn ? "check" : "fiber_manual_record"
                    size: 18
                    color: vm.checkOn ? Theme.success : Theme.textSecondary
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: check.label
                    color: vm.checkOn ? Theme.success : Theme.textSecondary
                    style: Theme.detail
                }
            }
        }

        AppText {
            objectName: "betaseriesNeedsApiKey"
            visible: card.betaseries && !vm.configured
            width: parent.width
            text: card.t.betaseriesNeedsApiKey
            color: Theme.accentLabel
            style: Theme.detail
            wrapMode: Text.Wrap
        }

        Flow {
            width: parent.width
            spacing: 8
            AppActionButton {
                objectName: card.service + "Connect"
                visible: !vm.linked
                variant: 0
                label: vm.busy ? card.t.waiting : card.t.connect
                enabled_: vm.connectEnabled
                onPressed: () => vm.connectAccount()
            }
            AppActionButton {
                objectName: card.service + "Disconnect"
                visible: vm.linked
                variant: 2
                label: card.t.disconnect
                enabled_: !vm.busy
                onPressed: () => vm.disconnectAccount()
            }
            AppActionButton {
                objectName: card.service + "SyncNow"
                visible: vm.linked
                variant: 1
                label: vm.syncLabel
                enabled_: !vm.syncing
                onPressed: () => vm.syncNow()
            }
            AppActionButton {
                objectName: card.service + "Cancel"
                visible: vm.busy
                variant: 2
                label: card.t.cancel
                onPressed: () => vm.cancel()
            }
        }

        SettingsSwitchListTile {
            objectName: "simklScrobble"
            visible: card.simkl && vm.linked
            width: parent.width
            contentPadding: 0
            title: card.t.simklScrobbleToggle
            subtitle: card.t.simklScrobbleToggleSubtitle
            value: vm.scrobble
            onChanged: (v) => vm.setScrobble(v)
        }

        DevicePinBox {
            objectName: card.service + "CodeBox"
            visible: vm.code.length > 0
            width: parent.width
            code: vm.code
            scanUri: vm.scanUri
            qrSource: vm.qrSource
            showQr: vm.showQr
            tvShell: vm.tvShell
            texts: card.t
            onCopy: vm.copyCode()
            onOpenBrowser: vm.openCodePage()
        }

        AppText {
            objectName: card.service + "Status"
            visible: text.length > 0
            width: parent.width
            text: vm.status
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }

        // The Developer section, collapsed at first.
        Item {
            objectName: card.service + "Developer"
            width: parent.width
            height: 40
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: card.t.developer
            Keys.onReturnPressed: card.developerOpen = !card.developerOpen
            Keys.onSpacePressed: card.developerOpen = !card.developerOpen
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "keyboard_arrow_down"
                    size: 20
                    color: Theme.textSecondary
                    rotation: card.developerOpen ? 180 : 0
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.t.developer
                    style: Theme.bodyStrong
                }
            }
            TapHandler { onTapped: card.developerOpen = !card.developerOpen }
        }
        Column {
            objectName: card.service + "DeveloperBody"
            visible: card.developerOpen
            width: parent.width
            spacing: 8
            GuideStep {
                visible: card.simkl
                number: 1
                text: card.t.optionalCreateSimklApp
            }
            AppText {
                visible: !card.simkl
                width: parent.width
                text: card.trakt ? card.t.registerTraktApiApp : card.t.registerBetaseriesApiKey
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            OpenLinkButton {
                objectName: card.service + "DeveloperLink"
                label: card.simkl ? card.t.simklDeveloperSettings
                                  : card.trakt ? card.t.traktApiApplications : card.t.betaseriesApiKeys
                onOpen: vm.openDeveloperPage()
            }
            AppText {
                // "API key" is the same in every language.
                text: card.simkl ? card.t.clientIdOverride : card.trakt ? card.t.clientId : "API key"
                color: Theme.textSecondary
                style: Theme.detail
            }
            PlainTextField {
                objectName: card.service + "ClientIdField"
                width: parent.width
                enabled: !vm.busy
                text: vm.clientId
                placeholderText: card.simkl ? (vm.usesBuiltInClientId ? card.t.usingKivoDefault : "")
                                            : card.t.requiredForEnrichment
                onTextEdited: vm.clientId = text
            }
            AppText {
                visible: card.simkl
                width: parent.width
                text: card.t.leaveBlankBuiltInClientId
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            AppText {
                visible: !card.simkl
                text: card.t.clientSecret
                color: Theme.textSecondary
                style: Theme.detail
            }
            PlainTextField {
                objectName: card.service + "SecretField"
                visible: !card.simkl
                width: parent.width
                enabled: !vm.busy
                obscure: true
                text: vm.clientSecret
                onTextEdited: vm.clientSecret = text
            }
            AppText {
                visible: !card.simkl
                width: parent.width
                text: card.t.neededOnlyForConnectLogin
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            AppText {
                text: card.t.accessToken
                color: Theme.textSecondary
                style: Theme.detail
            }
            PlainTextField {
                objectName: card.service + "TokenField"
                width: parent.width
                enabled: !vm.busy
                obscure: true
                text: vm.token
                placeholderText: card.t.filledByConnectOrPaste
                onTextEdited: vm.token = text
            }
            AppActionButton {
                objectName: card.service + "SaveOverrides"
                variant: 1
                label: card.t.saveOverrides
                enabled_: !vm.busy
                onPressed: () => vm.saveOverrides()
            }
        }
    }
}
