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

    readonly property color accent: Theme.accent
    readonly property color muted: Theme.textSecondary
    readonly property color light: Theme.textMain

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
        radius: Theme.radiusLg
        color: item.selected ? Theme.alpha(Theme.accent, 0.2) : (item.hovered ? Theme.alpha(Theme.white, 0.078) : "transparent")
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
            AppText {
                width: item.width - 70
                text: item.label
                elide: Text.ElideRight
                maximumLineCount: 1
                style: Theme.detail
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
            AppText {
                width: item.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: item.label
                elide: Text.ElideRight
                maximumLineCount: 1
                style: Theme.tiny
                font.weight: item.selected ? 700 : 500
                color: item.selected ? item.light : item.muted
            }
        }
    }
}
