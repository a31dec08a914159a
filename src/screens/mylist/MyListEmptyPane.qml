import QtQuick
import Kivo

// The centred pane of an empty list: icon, title and message.
Item {
    id: pane
    property string icon
    property string title
    property string message

    Column {
        anchors.centerIn: parent
        width: Math.min(pane.width - 48, 520)
        spacing: 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: pane.icon
            size: 56
            color: Theme.textSecondary
        }
        Item { width: 1; height: 14 }
        AppText {
            objectName: "myListEmptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: pane.title
            style: Theme.headlineSmall
        }
        Item { width: 1; height: 8 }
        AppText {
            objectName: "myListEmptyMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: pane.message
            color: Theme.textSecondary
            style: Theme.body
        }
    }
}
