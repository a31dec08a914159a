import QtQuick
import QtQuick.Controls
import Kivo

// The TMDB card: the user's API key with Save and Test, the status check,
// the help dialog and a collapsible Developer section with the guide.
Rectangle {
    id: card
    objectName: "tmdbCard"
    required property Texts texts
    property QtObject library: null
    property QtObject modals: null
    readonly property var t: texts.current
    readonly property alias model: vm
    property bool developerOpen: false

    implicitHeight: body.implicitHeight + 32
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    TmdbCardModel {
        id: vm
        texts: card.texts
        library: card.library
        modals: card.modals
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
                Row {
                    spacing: 6
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "TMDB"
                        style: Theme.subtitleStrong
                    }
                    IconButton {
                        objectName: "tmdbHelp"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "info"
                        tip: card.t.tmdbHelpTitle
                        onClicked: vm.showHelp()
                    }
                }
                AppText {
                    width: parent.width
                    text: card.t.tmdbByoKeyBlurb
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: check
                objectName: "tmdbStatusCheck"
                readonly property bool on: vm.keySet
                readonly property string label: vm.keySet ? card.t.apiKeySet : card.t.notSet
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: vm.keySet ? "check" : "fiber_manual_record"
                    size: 18
                    color: vm.keySet ? Theme.success : Theme.textSecondary
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: check.label
                    color: vm.keySet ? Theme.success : Theme.textSecondary
                    style: Theme.detail
                }
            }
        }

        AppText {
            text: card.t.apiKeyV3
            color: Theme.textSecondary
            style: Theme.detail
        }
        PlainTextField {
            objectName: "tmdbKeyField"
            width: parent.width
            obscure: true
            text: vm.key
            onTextEdited: vm.key = text
        }
        Flow {
            width: parent.width
            spacing: 8
            AppActionButton {
                objectName: "tmdbSave"
                variant: 0
                label: card.t.save
                onPressed: () => vm.save()
            }
            AppActionButton {
                objectName: "tmdbTest"
                variant: 2
                label: vm.testing ? card.t.testEllipsis : card.t.test
                enabled_: !vm.testing
                onPressed: () => vm.test()
            }
        }
        AppText {
            objectName: "tmdbStatus"
            visible: text.length > 0
            width: parent.width
            text: vm.status
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }

        // The Developer section, collapsed at first.
        Item {
            objectName: "tmdbDeveloper"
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
            objectName: "tmdbDeveloperBody"
            visible: card.developerOpen
            width: parent.width
            spacing: 8
            AppText {
                width: parent.width
                text: card.t.tmdbDisclaimer
                color: Theme.textSecondary
                style: Theme.detail
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            GuideStep { number: 1; text: card.t.createFreeTmdbAccount }
            GuideStep { number: 2; text: card.t.openApiSettingsRequestKey }
            OpenLinkButton {
                objectName: "tmdbOpenApiSettings"
                label: card.t.openTmdbApiSettings
                onOpen: vm.openApiSettings()
            }
        }
    }
}
