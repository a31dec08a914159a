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

    readonly property color accent: "#E11D48"
    readonly property color muted: "#9AA3B2"
    readonly property color light: "#F4F5F7"

    objectName: "tvRailItem" + railNode
    borderRadius: 12
    implicitHeight: 64
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: item.current ? "#33E11D48" : "transparent"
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
            Text {
                width: parent.width
                text: item.label
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.15
                font.pixelSize: 11
                font.weight: item.current ? 700 : 500
                color: item.current ? item.light : item.muted
            }
        }
    }
}
