import QtQuick
import Kivo

// The user code of a device sign-in with a QR code of the page where it is
// entered: beside the code from 420 of inner width, above it when narrower,
// none for an address without a scheme. The TV shell shows a larger code and
// no buttons.
Rectangle {
    id: box
    objectName: "devicePinBox"
    property string code
    property string scanUri
    property string qrSource
    property bool showQr: false
    property bool tvShell: false
    property var texts: ({})
    signal copy()
    signal openBrowser()

    readonly property real innerWidth: width - 32
    readonly property real qrEdge: tvShell ? 220 : 168
    readonly property bool beside: showQr && innerWidth >= 420

    implicitHeight: content.height + 28
    radius: Theme.radiusCard
    color: Theme.sunken
    border.width: 1
    border.color: Theme.outline

    Item {
        id: content
        x: 16
        y: 14
        width: box.innerWidth
        height: box.beside ? Math.max(qr.height, details.implicitHeight)
                           : (box.showQr ? qr.height + 16 + details.implicitHeight : details.implicitHeight)

        Rectangle {
            id: qr
            objectName: "devicePinQr"
            visible: box.showQr
            width: box.qrEdge
            height: box.showQr ? box.qrEdge : 0
            radius: Theme.radiusMd
            color: Theme.white
            Accessible.role: Accessible.Graphic
            Accessible.name: box.texts.scanWithYourPhone || ""
            Image {
                objectName: "devicePinQrImage"
                anchors.fill: parent
                anchors.margins: 10
                fillMode: Image.PreserveAspectFit
                smooth: false
                cache: false
                source: box.showQr ? box.qrSource : ""
                sourceSize.width: 440
                sourceSize.height: 440
            }
        }

        Column {
            id: details
            objectName: "devicePinDetails"
            x: box.beside ? qr.width + 20 : 0
            y: box.beside ? 0 : (box.showQr ? qr.height + 16 : 0)
            width: box.beside ? content.width - qr.width - 20 : content.width
            spacing: 8

            AppText {
                visible: box.showQr
                width: parent.width
                text: box.texts.scanWithYourPhone || ""
                style: Theme.bodyStrong
                wrapMode: Text.Wrap
            }
            AppText {
                visible: box.showQr
                width: parent.width
                text: box.texts.devicePinScanHelp || ""
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            TextEdit {
                id: codeText
                objectName: "devicePinCode"
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: box.code
                color: Theme.textMain
                font.family: Theme.displayFamily
                font.pixelSize: Theme.headlineBold.size
                font.weight: Font.Bold
                font.letterSpacing: 4
                horizontalAlignment: box.showQr ? TextEdit.AlignLeft : TextEdit.AlignHCenter
                wrapMode: TextEdit.Wrap
            }
            Flow {
                objectName: "devicePinButtons"
                visible: !box.tvShell
                width: parent.width
                spacing: 10
                leftPadding: box.showQr ? 0 : Math.max(0, (width - copyButton.width - openButton.width - 10) / 2)
                AppActionButton {
                    id: copyButton
                    objectName: "devicePinCopy"
                    variant: 0
                    icon: "content_copy"
                    label: box.texts.copy || ""
                    onPressed: () => box.copy()
                }
                AppActionButton {
                    id: openButton
                    objectName: "devicePinOpenBrowser"
                    variant: 2
                    icon: "open_in_new"
                    label: box.texts.openBrowser || ""
                    onPressed: () => box.openBrowser()
                }
            }
        }
    }
}
