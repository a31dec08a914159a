import QtQuick
import QtQuick.Controls
import Kivo

// "/pair-device": while shown, a phone or a browser on the same network
// pushes sources to this device or pulls them from it. The model runs the
// server, asks the user its questions and decides when the screen closes;
// this view lays out.
FocusScope {
    id: screen
    objectName: "tvPairingScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ProfileProvider profiles: null
    readonly property alias model: pairing
    readonly property var t: texts.current

    focus: true
    // After the first frame.
    Component.onCompleted: Qt.callLater(pairing.start)

    TvPairingScreenModel {
        id: pairing
        library: screen.library
        profiles: screen.profiles
        texts: screen.texts
        router: screen.router
        onChanged: Qt.callLater(screen.focusFirstTile)
    }

    // The tile that takes the focus for what the screen shows.
    function focusFirstTile() {
        if (pairing.prompting) {
            if (!allowTile.activeFocus && !declineTile.activeFocus)
                declineTile.forceActiveFocus()
            return
        }
        if (pairing.starting || pairing.error.length > 0)
            return
        if (pairing.landed) {
            const first = pairing.offerSyncSetup ? syncTile : continueTile
            if (!syncTile.activeFocus && !continueTile.activeFocus)
                first.forceActiveFocus()
            else if (!pairing.offerSyncSetup && syncTile.activeFocus)
                continueTile.forceActiveFocus()
            return
        }
        if (adbTile.activeFocus || copyTile.activeFocus || codeTile.activeFocus)
            return
        if (adbTile.visible)
            adbTile.forceActiveFocus()
        else
            copyTile.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back
                || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            if (pairing.prompting)
                pairing.answerPrompt(false)
            else
                screen.router.pop()
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.backdropTop }
            GradientStop { position: 1; color: Theme.backdropDeep }
        }
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: back
            objectName: "tvPairingBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: screen.router.pop()
        }
        AppText {
            objectName: "tvPairingTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t.devicePairTitle
            style: Theme.titleStrong
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24

        BusyIndicator {
            objectName: "tvPairingStarting"
            anchors.centerIn: parent
            visible: pairing.starting
            running: visible
        }

        AppText {
            objectName: "tvPairingError"
            anchors.centerIn: parent
            width: Math.min(parent.width, 720)
            visible: !pairing.starting && pairing.error.length > 0
            text: pairing.error
            style: Theme.subtitle
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        // The main pane: the QR code on the left half, how to reach the server on the right.
        Row {
            id: pane
            objectName: "tvPairingPane"
            visible: !pairing.starting && pairing.error.length === 0 && !pairing.landed
            readonly property real paneWidth: Math.min(body.width, 960)
            width: paneWidth
            anchors.centerIn: parent
            spacing: pairing.showQr ? 32 : 0
            readonly property real half: pairing.showQr ? (paneWidth - spacing) / 2 : paneWidth

            Rectangle {
                id: qrCard
                objectName: "tvPairingQrCard"
                visible: pairing.showQr
                width: pane.half
                height: Math.min(width, body.height)
                anchors.verticalCenter: parent.verticalCenter
                radius: Theme.radiusCard
                color: Theme.white
                Image {
                    objectName: "tvPairingQr"
                    anchors.fill: parent
                    anchors.margins: 12
                    fillMode: Image.PreserveAspectFit
                    smooth: false
                    cache: false
                    source: pairing.qrSource
                    sourceSize.width: 600
                    sourceSize.height: 600
                }
            }

            ScrollFit {
                id: infoScroll
                width: pane.half
                height: body.height
                anchors.verticalCenter: parent.verticalCenter
                content: info

                Column {
                    id: info
                    objectName: "tvPairingInfo"
                    width: infoScroll.width - 12
                    spacing: 12

                    AppText {
                        objectName: "tvPairingHeading"
                        width: parent.width
                        text: pairing.heading
                        style: Theme.headlineSmall
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        objectName: "tvPairingHelp"
                        width: parent.width
                        text: pairing.help
                        style: Theme.body
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        visible: pairing.pin.length > 0
                        text: screen.t.devicePairPinLabel
                        style: Theme.bodyStrong
                        color: Theme.textSecondary
                    }
                    TextEdit {
                        objectName: "tvPairingPin"
                        visible: pairing.pin.length > 0
                        readOnly: true
                        selectByMouse: true
                        text: pairing.pin
                        color: Theme.accentLabel
                        font.family: Theme.displayFamily
                        font.pixelSize: Theme.displayMedium.size
                        font.weight: Font.Bold
                        font.letterSpacing: 6
                    }
                    TextEdit {
                        objectName: "tvPairingHostPort"
                        visible: pairing.pin.length > 0 && pairing.hostPort.length > 0
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: pairing.hostPort
                        color: Theme.textMain
                        font.family: Theme.displayFamily
                        font.pixelSize: Theme.body.size
                        wrapMode: TextEdit.WrapAnywhere
                    }
                    TextEdit {
                        objectName: "tvPairingAdb"
                        visible: pairing.adbCommand.length > 0
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: pairing.adbCommand
                        color: Theme.textMain
                        font.family: "monospace"
                        font.pointSize: Theme.monoPointSize
                        wrapMode: TextEdit.WrapAnywhere
                    }
                    PairTile {
                        id: adbTile
                        objectName: "tvPairingCopyAdb"
                        visible: pairing.adbCommand.length > 0
                        label: screen.t.copyAdbCommand
                        KeyNavigation.down: copyTile
                        onSelected: pairing.copyAdbCommand()
                    }
                    AppText {
                        objectName: "tvPairingBrowserFallback"
                        visible: pairing.homeUri.length > 0 || pairing.pairingUri.length > 0
                        width: parent.width
                        text: screen.t.devicePairBrowserFallback
                        style: Theme.bodyStrong
                        wrapMode: Text.Wrap
                    }
                    TextEdit {
                        objectName: "tvPairingHomeUri"
                        visible: pairing.homeUri.length > 0
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: pairing.homeUri
                        color: Theme.accentLabel
                        font.family: Theme.displayFamily
                        font.pixelSize: Theme.body.size
                        wrapMode: TextEdit.WrapAnywhere
                        Accessible.name: pairing.homeUri
                    }
                    AppText {
                        visible: pairing.homeUri.length > 0
                        width: parent.width
                        text: screen.t.devicePairBrowserEnterPin
                        style: Theme.body
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    TextEdit {
                        objectName: "tvPairingUri"
                        visible: pairing.pairingUri.length > 0
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: pairing.pairingUri
                        color: Theme.textSecondary
                        font.family: Theme.displayFamily
                        font.pixelSize: Theme.bodySmall.size
                        wrapMode: TextEdit.WrapAnywhere
                    }
                    PairTile {
                        id: copyTile
                        objectName: "tvPairingCopyUrl"
                        label: screen.t.copyUrl
                        KeyNavigation.up: adbTile.visible ? adbTile : null
                        KeyNavigation.down: codeTile
                        onSelected: pairing.copyUrl()
                    }
                    PairTile {
                        id: codeTile
                        objectName: "tvPairingNewCode"
                        label: screen.t.newCode
                        KeyNavigation.up: copyTile
                        onSelected: pairing.newCode()
                    }
                    AppText {
                        objectName: "tvPairingNotice"
                        visible: pairing.notice.length > 0
                        width: parent.width
                        text: pairing.notice
                        style: Theme.bodyStrong
                        color: Theme.success
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        // The ready pane, once sources have landed.
        ScrollFit {
            id: ready
            objectName: "tvPairingReady"
            visible: !pairing.starting && pairing.error.length === 0 && pairing.landed
            width: Math.min(body.width, 560)
            height: body.height
            anchors.horizontalCenter: parent.horizontalCenter
            content: readyColumn

            Column {
                id: readyColumn
                width: ready.width - 12
                spacing: 16
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "check"
                    color: Theme.success
                    size: 72
                }
                AppText {
                    objectName: "tvPairingReadyMessage"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: pairing.readyMessage
                    style: Theme.headlineSmall
                    wrapMode: Text.Wrap
                }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.t.devicePairHostSyncLater
                    style: Theme.body
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                PairTile {
                    id: syncTile
                    objectName: "tvPairingSetupSync"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: pairing.offerSyncSetup
                    filled: true
                    label: screen.t.devicePairSetupProfileSync
                    KeyNavigation.down: continueTile
                    onSelected: pairing.openSyncSetup()
                }
                PairTile {
                    id: continueTile
                    objectName: "tvPairingContinue"
                    anchors.horizontalCenter: parent.horizontalCenter
                    filled: !pairing.offerSyncSetup
                    label: screen.t.continueAction
                    KeyNavigation.up: syncTile.visible ? syncTile : null
                    onSelected: pairing.continueOn()
                }
            }
        }
    }

    // A question from the phone, over the whole screen until it is answered.
    Rectangle {
        id: prompt
        objectName: "tvPairingPrompt"
        anchors.fill: parent
        visible: pairing.prompting
        color: Theme.alpha(Theme.black, 0.541)
        z: 5
        MouseArea {
            anchors.fill: parent
            onClicked: {}
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            height: promptColumn.implicitHeight + 48
            radius: Theme.radiusDialog
            color: Theme.surface
            border.width: 1
            border.color: Theme.outline
            Column {
                id: promptColumn
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 20
                AppText {
                    objectName: "tvPairingPromptText"
                    width: parent.width
                    text: pairing.promptText
                    style: Theme.subtitleStrong
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 12
                    PairTile {
                        id: declineTile
                        objectName: "tvPairingPromptDecline"
                        width: Math.max(160, implicitLabelWidth + 48)
                        label: screen.t.cancel
                        KeyNavigation.right: allowTile
                        onSelected: pairing.answerPrompt(false)
                    }
                    PairTile {
                        id: allowTile
                        objectName: "tvPairingPromptAllow"
                        width: Math.max(160, implicitLabelWidth + 48)
                        filled: true
                        label: screen.t.pairingAllow
                        KeyNavigation.left: declineTile
                        onSelected: pairing.answerPrompt(true)
                    }
                }
            }
        }
    }

    // A column at least as tall as the space given, centred; scrolls when taller.
    component ScrollFit: Flickable {
        id: fit
        property Item content: null
        contentHeight: Math.max(height, content ? content.implicitHeight : 0)
        // Room for the focus ring inside the clip.
        leftMargin: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentChanged: if (content) content.y = Qt.binding(function() {
            return Math.max(0, (fit.height - content.implicitHeight) / 2)
        })
    }

    component PairTile: TvFocusable {
        id: tile
        property string label
        property bool filled: false
        readonly property real implicitLabelWidth: tileText.implicitWidth
        width: Math.min(info.width, Math.max(240, tileText.implicitWidth + 48))
        height: 52
        borderRadius: Theme.radiusButton
        lift: false
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusButton
            color: tile.activeFocus || tile.filled ? Theme.accent : Theme.raised
            border.width: tile.activeFocus ? 2 : 1
            border.color: tile.activeFocus ? Theme.white : Theme.outline
        }
        AppText {
            id: tileText
            anchors.centerIn: parent
            text: tile.label
            style: Theme.bodyStrong
            color: tile.activeFocus || tile.filled ? Theme.white : Theme.textMain
        }
    }
}
