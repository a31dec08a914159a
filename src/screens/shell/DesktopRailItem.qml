import QtQuick
import Kivo
import QtQuick.Controls

// One rail entry: icon and label side by side (wide) or stacked (narrow, with
// a tooltip). Selection is shown by colour.
AbstractButton {
    id: item
    required property string iconName
    required property string selectedIconName
    required property string label
    required property bool selected
    required property bool extended
    signal tapped()

    readonly property color accent: "#E11D48"
    readonly property color muted: "#9AA3B2"
    readonly property color light: "#F4F5F7"

    text: label
    checkable: false
    checked: selected
    implicitHeight: extended ? 44 : 60
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected
    onClicked: tapped()

    ToolTip.visible: !extended && hovered
    ToolTip.delay: 500
    ToolTip.text: label

    background: Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 10
        color: item.selected ? "#33E11D48" : (item.hovered ? "#14FFFFFF" : "transparent")
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    contentItem: Item {
        Row {
            visible: item.extended
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            spacing: 12
            RailIcon {
                railName: item.selected ? item.selectedIconName : item.iconName
                color: item.selected ? item.accent : item.muted
            }
            Text {
                width: item.width - 70
                text: item.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: item.selected ? 700 : 500
                color: item.selected ? item.light : item.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Column {
            visible: !item.extended
            anchors.centerIn: parent
            spacing: 4
            RailIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                railName: item.selected ? item.selectedIconName : item.iconName
                color: item.selected ? item.accent : item.muted
            }
            Text {
                width: item.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: item.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 10
                font.weight: item.selected ? 700 : 500
                color: item.selected ? item.light : item.muted
            }
        }
    }
}
