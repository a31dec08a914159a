import QtQuick
import QtQuick.Controls
import Kivo

// "/phone-remote": while shown, a phone on the same network types searches,
// channel numbers and addresses into this device. The model runs the server
// and carries out what arrives; this view lays out.
FocusScope {
    id: screen
    objectName: "tvRemoteScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property PlaybackProvider playback: null
    readonly property alias model: remote
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: {
        remote.searchCallback = PhoneRemoteEntry.takeSearch()
        // After the first frame.
        Qt.callLater(remote.start)
    }

    TvRemoteScreenModel {
        id: remote
        library: screen.library
        playback: screen.playback
        texts: screen.texts
        onChanged: Qt.callLater(screen.focusFirstTile)
    }

    function focusFirstTile() {
        if (remote.starting || remote.error.length > 0)
            return
        if (adbTile.visible && !adbTile.activeFocus && !copyTile.activeFocus && !codeTile.activeFocus)
            adbTile.forceActiveFocus()
        else if (!adbTile.visible && !copyTile.activeFocus && !codeTile.activeFocus)
            copyTile.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Back
                || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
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
            objectName: "tvRemoteBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: screen.router.pop()
        }
        AppText {
            objectName: "tvRemoteTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t.phoneRemoteTitle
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
            objectName: "tvRemoteStarting"
            anchors.centerIn: parent
            visible: remote.starting
            running: visible
        }

        AppText {
            objectName: "tvRemoteError"
            anchors.centerIn: parent
            width: Math.min(parent.width, 720)
            visible: !remote.starting && remote.error.length > 0
            text: remote.error
            style: Theme.subtitle
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Row {
            id: pane
            objectName: "tvRemotePane"
            visible: !remote.starting && remote.error.length === 0
            readonly property real paneWidth: Math.min(body.width, 900)
            width: paneWidth
            anchors.centerIn: parent
            spacing: remote.showQr ? 32 : 0
            readonly property real half: remote.showQr ? (paneWidth - spacing) / 2 : paneWidth

            Rectangle {
                id: qrCard
                objectName: "tvRemoteQrCard"
                visible: remote.showQr
                width: pane.half
                height: Math.min(width, body.height)
                anchors.verticalCenter: parent.verticalCenter
                radius: Theme.radiusCard
                color: Theme.white
                Image {
                    objectName: "tvRemoteQr"
                    anchors.fill: parent
                    anchors.margins: 12
                    fillMode: Image.PreserveAspectFit
                    smooth: false
                    cache: false
                    source: remote.qrSource
                    sourceSize.width: 600
                    sourceSize.height: 600
                }
            }

            Flickable {
                id: infoScroll
                width: pane.half
                height: Math.min(body.height, info.implicitHeight)
                anchors.verticalCenter: parent.verticalCenter
                contentHeight: info.implicitHeight
                // Room for the focus ring inside the clip.
                leftMargin: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: info
                    objectName: "tvRemoteInfo"
                    width: infoScroll.width - 12
                    spacing: 14

                    AppText {
                        objectName: "tvRemoteHeading"
                        width: parent.width
                        text: remote.heading
                        style: Theme.headlineSmall
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        objectName: "tvRemoteHelp"
                        width: parent.width
                        text: remote.help
                        style: Theme.body
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                    TextEdit {
                        objectName: "tvRemoteAdb"
                        visible: remote.adbCommand.length > 0
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: remote.adbCommand
                        color: Theme.textMain
                        font.family: "monospace"
                        font.pointSize: Theme.monoPointSize
                        wrapMode: TextEdit.WrapAnywhere
                    }
                    RemoteTile {
                        id: adbTile
                        objectName: "tvRemoteCopyAdb"
                        visible: remote.adbCommand.length > 0
                        label: screen.t.copyAdbCommand
                        KeyNavigation.down: copyTile
                        onSelected: remote.copyAdbCommand()
                    }
                    TextEdit {
                        objectName: "tvRemoteUri"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: remote.remoteUri
                        color: Theme.accentLabel
                        font.family: Theme.displayFamily
                        font.pixelSize: Theme.body.size
                        wrapMode: TextEdit.WrapAnywhere
                        Accessible.name: remote.remoteUri
                    }
                    RemoteTile {
                        id: copyTile
                        objectName: "tvRemoteCopyUrl"
                        label: screen.t.copyUrl
                        KeyNavigation.up: adbTile.visible ? adbTile : null
                        KeyNavigation.down: codeTile
                        onSelected: remote.copyUrl()
                    }
                    RemoteTile {
                        id: codeTile
                        objectName: "tvRemoteNewCode"
                        label: screen.t.newCode
                        KeyNavigation.up: copyTile
                        onSelected: remote.newCode()
                    }
                    AppText {
                        objectName: "tvRemoteNotice"
                        visible: remote.notice.length > 0
                        width: parent.width
                        text: remote.notice
                        style: Theme.bodyStrong
                        color: Theme.success
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    component RemoteTile: TvFocusable {
        id: tile
        property string label
        width: Math.min(info.width, Math.max(240, tileText.implicitWidth + 48))
        height: 52
        borderRadius: Theme.radiusButton
        lift: false
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusButton
            color: tile.activeFocus ? Theme.accent : Theme.raised
            border.width: 1
            border.color: Theme.outline
        }
        AppText {
            id: tileText
            anchors.centerIn: parent
            text: tile.label
            style: Theme.bodyStrong
            color: tile.activeFocus ? Theme.white : Theme.textMain
        }
    }
}
