import QtQuick
import QtQuick.Controls
import Kivo

// "/pair/client": connects to the other device's pairing server, then pushes
// this device's ticked sources or pulls the other's. The model (handed over
// by its opener) decides; this view lays out.
FocusScope {
    id: screen
    objectName: "devicePairClientScreen"
    required property KivoRouter router
    required property Texts texts
    readonly property var t: texts.current
    readonly property var pair: ModelHandoff.take()
    readonly property bool ready: pair !== null

    focus: true
    Component.onCompleted: if (ready) Qt.callLater(pair.start)

    function goBack() {
        if (ready && pair.direction.length > 0) {
            if (!pair.busy)
                pair.backToChooser()
        } else {
            screen.router.pop()
        }
    }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            screen.goBack()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: back
            objectName: "devicePairBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            enabled: !(screen.ready && screen.pair.busy && screen.pair.direction.length > 0)
            onClicked: screen.goBack()
        }
        AppText {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t.devicePairTitle
            style: Theme.titleStrong
            elide: Text.ElideRight
        }
    }

    Flickable {
        id: list
        objectName: "devicePairList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 720)
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        Column {
            id: column
            y: 8
            width: list.width
            spacing: 10
            visible: screen.ready

            AppText {
                width: parent.width
                text: screen.t.devicePairClientBlurb
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "devicePairAddress"
                width: parent.width
                text: screen.ready ? screen.pair.address : ""
                style: Theme.item
            }
            AppText {
                objectName: "devicePairHostCount"
                visible: text.length > 0
                width: parent.width
                text: screen.ready ? screen.pair.hostCountLine : ""
                color: Theme.textSecondary
                style: Theme.body
            }
            AppText {
                objectName: "devicePairLocalCount"
                width: parent.width
                text: screen.ready ? screen.pair.localCountLine : ""
                color: Theme.textSecondary
                style: Theme.body
            }
            AppText {
                objectName: "devicePairError"
                visible: text.length > 0
                width: parent.width
                text: screen.ready ? screen.pair.error : ""
                color: Theme.danger
                style: Theme.body
                wrapMode: Text.Wrap
            }
            BusyIndicator {
                objectName: "devicePairConnecting"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.ready && !screen.pair.connected && screen.pair.error.length === 0
                running: visible
            }

            // The direction chooser.
            Column {
                objectName: "devicePairChooser"
                visible: screen.ready && screen.pair.connected && screen.pair.direction.length === 0
                width: parent.width
                spacing: 8
                AppText {
                    width: parent.width
                    text: screen.t.devicePairDirectionTitle
                    style: Theme.titleStrong
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: screen.ready ? [
                        { name: "send", icon: "arrow_upward", title: screen.t.devicePairDirectionSend,
                          body: screen.t.devicePairDirectionSendBlurb, enabled: screen.pair.sendEnabled },
                        { name: "receive", icon: "download", title: screen.t.devicePairDirectionReceive,
                          body: screen.t.devicePairDirectionReceiveBlurb, enabled: screen.pair.receiveEnabled }
                    ] : []
                    delegate: SettingsActionTile {
                        required property var modelData
                        objectName: "devicePairDirection:" + modelData.name
                        width: column.width
                        enabled: modelData.enabled
                        opacity: enabled ? 1 : 0.45
                        icon: modelData.icon
                        tvShell: screen.pair.tvShell
                        title: modelData.title
                        subtitle: modelData.body
                        onActivated: if (modelData.enabled) screen.pair.chooseDirection(modelData.name)
                    }
                }
                AppText {
                    objectName: "devicePairChooserHint"
                    visible: text.length > 0
                    width: parent.width
                    text: screen.ready ? screen.pair.chooserHint : ""
                    color: Theme.textSecondary
                    style: Theme.body
                    wrapMode: Text.Wrap
                }
            }

            // Send and receive bodies.
            Column {
                objectName: "devicePairSelection"
                visible: screen.ready && screen.pair.connected && screen.pair.direction.length > 0
                readonly property bool sending: screen.ready && screen.pair.direction === "send"
                readonly property var rows: !screen.ready ? [] : (sending ? screen.pair.localRows : screen.pair.hostRows)
                width: parent.width
                spacing: 6
                id: selection
                AppText {
                    visible: selection.sending || selection.rows.length > 0
                    width: parent.width
                    text: selection.sending ? screen.t.devicePairSelectLocalTitle : screen.t.devicePairSelectHostTitle
                    style: Theme.titleStrong
                }
                Row {
                    visible: selection.sending || selection.rows.length > 0
                    spacing: 8
                    AppText {
                        objectName: "devicePairSelectedCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: !screen.ready ? "" : (selection.sending ? screen.pair.localSelectedLine : screen.pair.hostSelectedLine)
                        color: Theme.textSecondary
                        style: Theme.body
                    }
                    AppActionButton {
                        objectName: "devicePairSelectAll"
                        variant: 3
                        label: screen.t.devicePairSelectAll
                        enabled_: screen.ready && !screen.pair.busy
                        onPressed: () => selection.sending ? screen.pair.selectAllLocal() : screen.pair.selectAllHost()
                    }
                    AppActionButton {
                        objectName: "devicePairSelectNone"
                        variant: 3
                        label: screen.t.devicePairSelectNone
                        enabled_: screen.ready && !screen.pair.busy
                        onPressed: () => selection.sending ? screen.pair.selectNoLocal() : screen.pair.selectNoHost()
                    }
                }
                Repeater {
                    model: selection.rows
                    delegate: ChoiceRow {
                        required property var modelData
                        objectName: "devicePairSource:" + modelData.id
                        width: column.width
                        multiple: true
                        enabled: !screen.pair.busy
                        leadingIcon: modelData.icon
                        leadingColor: Theme.accent
                        label: modelData.name
                        detail: modelData.typeLabel
                        checked: modelData.selected
                        onActivated: selection.sending ? screen.pair.setLocalSelected(modelData.id, !modelData.selected)
                                                       : screen.pair.setHostSelected(modelData.id, !modelData.selected)
                    }
                }
                AppText {
                    objectName: "devicePairHostCountOnly"
                    visible: !selection.sending && text.length > 0
                    width: parent.width
                    text: screen.ready ? screen.pair.hostCountOnlyLine : ""
                    color: Theme.textSecondary
                    style: Theme.body
                }
                AppActionButton {
                    objectName: selection.sending ? "devicePairPush" : "devicePairPull"
                    variant: selection.sending ? 0 : 2
                    icon: selection.sending ? "arrow_upward" : "download"
                    label: selection.sending ? screen.t.devicePairPush : screen.t.devicePairPull
                    enabled_: screen.ready && !screen.pair.busy
                    onPressed: () => selection.sending ? screen.pair.push() : screen.pair.pull()
                }
            }

            BusyIndicator {
                objectName: "devicePairBusy"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.ready && screen.pair.busy
                running: visible
            }
            AppText {
                objectName: "devicePairStatus"
                visible: text.length > 0
                width: parent.width
                text: screen.ready ? screen.pair.status : ""
                color: Theme.success
                style: Theme.body
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            AppActionButton {
                objectName: "devicePairSetUpSync"
                visible: screen.ready && screen.pair.offerSyncSetup
                variant: 2
                icon: "sync"
                label: screen.t.devicePairSetupProfileSync
                onPressed: () => screen.pair.setUpSync()
            }
        }
    }
}
