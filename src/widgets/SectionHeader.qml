import QtQuick
import Kivo

// The header above a shelf: its title (scrollable sideways when too long),
// a subtitle, an optional star toggle and an optional action link.
Item {
    id: header
    objectName: "sectionHeader"

    property string title
    property string subtitle
    property string actionLabel
    property var onAction: null
    // The action link's name, for callers that hold several headers.
    property string actionName: "sectionHeaderAction"
    property bool pinned: false
    property var onTogglePin: null

    implicitHeight: column.implicitHeight + 18 + 8
    height: implicitHeight

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.top: parent.top
        anchors.topMargin: 18
        spacing: 4

        IconButton {
            objectName: "sectionHeaderStar"
            visible: typeof header.onTogglePin === "function"
            iconName: header.pinned ? "star-fill" : "star"
            iconColor: header.pinned ? Theme.accent : Theme.textSecondary
            tip: header.pinned ? "Favorited" : "Favorite"
            onClicked: header.onTogglePin()
        }

        Item {
            objectName: header.actionName
            visible: header.actionLabel.length > 0
            implicitWidth: actionRow.implicitWidth + 16
            implicitHeight: actionRow.implicitHeight + 12
            Row {
                id: actionRow
                anchors.centerIn: parent
                spacing: 2
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.actionLabel
                    color: Theme.accentLabel
                    style: Theme.labelLarge
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    color: Theme.accentLabel
                    size: Theme.labelLarge.size + 4
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (typeof header.onAction === "function") header.onAction()
            }
        }
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.topMargin: 18
        spacing: 2

        HorizontalScrollText {
            objectName: "sectionHeaderTitle"
            width: parent.width
            text: header.title
            color: Theme.textMain
            font.family: Theme.headlineSmall.family.length > 0 ? Theme.headlineSmall.family : Qt.application.font.family
            font.pixelSize: Theme.headlineSmall.size
            font.weight: Theme.headlineSmall.weight > 0 ? Theme.headlineSmall.weight : Font.Normal
        }
        AppText {
            objectName: "sectionHeaderSubtitle"
            width: parent.width
            visible: text.length > 0
            text: header.subtitle
            color: Theme.textSecondary
            style: Theme.bodyMedium
            wrapMode: Text.WordWrap
        }
    }
}
