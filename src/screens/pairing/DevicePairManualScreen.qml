import QtQuick
import QtQuick.Controls
import Kivo

// "/pair/manual": the other device's LAN address, port and PIN; Continue
// gives way to the pairing client screen.
FocusScope {
    id: screen
    objectName: "devicePairManualScreen"
    required property KivoRouter router
    required property Texts texts
    readonly property var t: texts.current
    readonly property var manual: ModelHandoff.take()
    readonly property bool ready: manual !== null

    focus: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            screen.router.pop()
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
            objectName: "devicePairManualBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: screen.router.pop()
        }
        AppText {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t.devicePairManualTitle
            style: Theme.titleStrong
            elide: Text.ElideRight
        }
    }

    Column {
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 560)
        spacing: 12
        visible: screen.ready
        AppText {
            width: parent.width
            text: screen.t.devicePairManualBlurb
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        PlainTextField {
            objectName: "devicePairManualHost"
            width: parent.width
            placeholderText: screen.t.devicePairHostHint
            keyboard: 5
            focus: true
            text: screen.ready ? screen.manual.host : ""
            onTextEdited: screen.manual.host = text
        }
        PlainTextField {
            objectName: "devicePairManualPort"
            width: parent.width
            placeholderText: "Port"
            keyboard: 2
            text: screen.ready ? screen.manual.port : ""
            onTextEdited: screen.manual.port = text
        }
        PlainTextField {
            objectName: "devicePairManualPin"
            width: parent.width
            placeholderText: screen.t.devicePairPinHint
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            text: screen.ready ? screen.manual.pin : ""
            onTextEdited: screen.manual.pin = text
            onAccepted: screen.manual.submit()
        }
        AppActionButton {
            objectName: "devicePairManualContinue"
            label: screen.t.continueAction
            onPressed: () => screen.manual.submit()
        }
    }
}
