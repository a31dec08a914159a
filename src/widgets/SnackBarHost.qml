import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The messenger's bar at the bottom of the window: one at a time, sliding
// away over the messenger's exit time.
Item {
    id: host
    objectName: "snackBarHost"
    required property AppScaffoldMessenger messenger
    anchors.fill: parent
    z: 2000

    Rectangle {
        id: bar
        objectName: "snackBar"
        visible: host.messenger.showing
        opacity: host.messenger.exiting ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: host.messenger.exitMs } }
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, Math.max(280, row.implicitWidth + 32))
        height: row.implicitHeight + 24
        radius: Theme.radiusXl
        color: Theme.raised
        border.color: Theme.outline

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 12
            anchors.leftMargin: 16
            spacing: 12
            AppText {
                objectName: "snackBarText"
                Layout.fillWidth: true
                text: host.messenger.text
                wrapMode: Text.Wrap
                style: Theme.item
            }
            Button {
                objectName: "snackBarAction"
                visible: host.messenger.actionLabel.length > 0
                text: host.messenger.actionLabel
                flat: true
                onClicked: host.messenger.triggerAction()
            }
        }
    }
}
