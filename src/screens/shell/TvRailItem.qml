import QtQuick
import Kivo

// One item of the TV rail: the icon over its label; the selected item in the
// accent colour over its tint. A focus stop with the rail's ring.
TvFocusable {
    id: item
    required property string iconName
    required property string selectedIconName
    required property string label
    required property bool current
    // The rail's focus node index: destinations 0..n-1, my list n, search
    // n+1, sources n+2, "Now playing" -2.
    required property int railNode

    readonly property color accent: Theme.accent
    readonly property color muted: Theme.textSecondary
    readonly property color light: Theme.textMain

    objectName: "tvRailItem" + railNode
    borderRadius: Theme.radiusXl
    implicitHeight: 64
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusLg
        color: item.current ? Theme.alpha(Theme.accent, 0.2) : "transparent"
        Behavior on color { ColorAnimation { duration: item.animationsDisabled ? 0 : 120 } }
        Column {
            anchors.centerIn: parent
            width: parent.width - 8
            spacing: 4
            RailIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                railName: item.current ? item.selectedIconName : item.iconName
                color: item.current ? item.accent : item.muted
                size: 24
            }
            AppText {
                width: parent.width
                text: item.label
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.15
                style: Theme.tv.captionBelow
                font.weight: item.current ? 700 : 500
                color: item.current ? item.light : item.muted
            }
        }
    }
}
