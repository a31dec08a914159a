import QtQuick
import QtQuick.Layouts
import Kivo

// An information row of the settings tabs: the accent icon, the title in
// near-white and the subtitle in the default style. It has no action.
Item {
    id: tile
    property string icon
    property string title
    property string subtitle
    // The accent unless a row asks for the default colour.
    property color iconColor: Theme.accent

    implicitHeight: Math.max(56, lines.implicitHeight + 16)
    Accessible.role: Accessible.StaticText
    Accessible.name: title
    Accessible.description: subtitle

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16
        AppIcon {
            name: tile.icon
            color: tile.iconColor
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            id: lines
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            AppText {
                objectName: "settingsInfoTitle"
                width: parent.width
                text: tile.title
                style: Theme.lead
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "settingsInfoSubtitle"
                width: parent.width
                visible: text.length > 0
                text: tile.subtitle
                color: Theme.textSoft
                style: Theme.body
                lineHeight: 1.3
                wrapMode: Text.Wrap
            }
        }
    }
}
