import QtQuick
import QtQuick.Controls
import Kivo

// The Serializd card: e-mail and password sign-in, Disconnect, Sync now and
// the finished-episodes switch when linked, and a token under Developer.
Rectangle {
    id: card
    objectName: "serializdCard"
    required property Texts texts
    property QtObject library: null
    readonly property var t: texts.current
    readonly property alias model: vm
    property bool developerOpen: false

    implicitHeight: body.implicitHeight + 32
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    SerializdCardModel {
        id: vm
        texts: card.texts
        library: card.library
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
                    text: "Serializd"
                    style: Theme.subtitleStrong
                }
                AppText {
                    width: parent.width
                    text: card.t.serializdSyncBlurb
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "serializdUsername"
                    visible: vm.linked && vm.username.length > 0
                    text: "@" + vm.username
                    color: Theme.textSecondary
                    style: Theme.caption
                }
            }
            Row {
                id: check
                objectName: "serializdStatusCheck"
                readonly property bool on: vm.linked
                readonly property string label: vm.checkLabel
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: vm.linked ? "check" : "fiber_manual_record"
                    size: 18
                    color: vm.linked ? Theme.success : Theme.textSecondary
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: check.label
                    color: vm.linked ? Theme.success : Theme.textSecondary
                    style: Theme.detail
                }
            }
        }

        Column {
            visible: !vm.linked
            width: parent.width
            spacing: 8
            AppText {
                text: card.t.serializdEmail
                color: Theme.textSecondary
                style: Theme.detail
            }
            PlainTextField {
                objectName: "serializdEmailField"
                width: parent.width
                enabled: !vm.busy
                keyboard: 2
                inputMethodHints: Qt.ImhEmailCharactersOnly
                text: vm.email
                onTextEdited: vm.email = text
            }
            AppText {
                text: card.t.password
                color: Theme.textSecondary
                style: Theme.detail
            }
            PlainTextField {
                objectName: "serializdPasswordField"
                width: parent.width
                enabled: !vm.busy
                obscure: true
                text: vm.password
                onTextEdited: vm.password = text
            }
        }

        Flow {
            width: parent.width
            spacing: 8
            AppActionButton {
                objectName: "serializdConnect"
                visible: !vm.linked
                variant: 0
                label: vm.busy ? card.t.waiting : card.t.connect
                enabled_: !vm.busy
                onPressed: () => vm.connectAccount()
            }
            AppActionButton {
                objectName: "serializdDisconnect"
                visible: vm.linked
                variant: 2
                label: card.t.disconnect
                enabled_: !vm.busy
                onPressed: () => vm.disconnectAccount()
            }
            AppActionButton {
                objectName: "serializdSyncNow"
                visible: vm.linked
                variant: 1
                label: vm.syncLabel
                enabled_: !vm.syncing
                onPressed: () => vm.syncNow()
            }
        }

        SettingsSwitchListTile {
            objectName: "serializdScrobble"
            visible: vm.linked
            width: parent.width
            contentPadding: 0
            title: card.t.serializdScrobbleToggle
            subtitle: card.t.serializdScrobbleToggleSubtitle
            value: vm.scrobble
            onChanged: (v) => vm.setScrobble(v)
        }

        AppText {
            objectName: "serializdStatus"
            visible: text.length > 0
            width: parent.width
            text: vm.status
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }

        Item {
            objectName: "serializdDeveloper"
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
            objectName: "serializdDeveloperBody"
            visible: card.developerOpen
            width: parent.width
            spacing: 8
            GuideStep { number: 1; text: card.t.serializdUnofficialApiHelp }
            OpenLinkButton {
                objectName: "serializdSite"
                label: vm.siteLabel
                onOpen: vm.openSite()
            }
            AppText {
                text: card.t.accessToken
                color: Theme.textSecondary
                style: Theme.detail
            }
            PlainTextField {
                objectName: "serializdTokenField"
                width: parent.width
                enabled: !vm.busy
                obscure: true
                text: vm.token
                placeholderText: card.t.filledByConnectOrPaste
                onTextEdited: vm.token = text
            }
            AppActionButton {
                objectName: "serializdSaveOverrides"
                variant: 1
                label: card.t.saveOverrides
                enabled_: !vm.busy
                onPressed: () => vm.saveOverrides()
            }
        }
    }
}
