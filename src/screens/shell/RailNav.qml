import QtQuick
import Kivo
import QtQuick.Controls

// The desktop rail: header, destinations, a divider and four page links.
Rectangle {
    id: rail
    objectName: "railNav"
    required property QtObject shell
    required property bool extended
    color: Theme.scaffold

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        topPadding: 16
        bottomPadding: 12
        Row {
            anchors.horizontalCenter: rail.extended ? undefined : parent.horizontalCenter
            x: rail.extended ? 16 : 0
            spacing: 10
            Rectangle {
                objectName: "railAvatar"
                width: 26
                height: 26
                radius: height / 2
                color: Theme.outline
            }
            AppText {
                visible: rail.extended
                text: "KIVO"
                style: Theme.leadHeavy
                font.letterSpacing: 1.2
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    ListView {
        id: list
        objectName: "railList"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: rail.shell.destinations.length + 1 + rail.shell.links.length
        delegate: Loader {
            id: entry
            required property int index
            readonly property int destinationCount: rail.shell.destinations.length
            width: ListView.view.width
            sourceComponent: index < destinationCount ? destinationItem
                           : index === destinationCount ? divider : linkItem
            Component {
                id: destinationItem
                DesktopRailItem {
                    readonly property var d: rail.shell.destinations[entry.index]
                    objectName: "railItem:" + d.branch
                    iconName: d.icon
                    selectedIconName: d.selectedIcon
                    label: d.label
                    selected: rail.shell.selectedIndex === entry.index
                    extended: rail.extended
                    onTapped: rail.shell.select(entry.index)
                }
            }
            Component {
                id: divider
                Item {
                    height: 17
                    Divider {
                        anchors.centerIn: parent
                        width: parent.width - 24
                    }
                }
            }
            Component {
                id: linkItem
                DesktopRailItem {
                    readonly property int linkIndex: entry.index - entry.destinationCount - 1
                    readonly property var l: rail.shell.links[linkIndex]
                    objectName: "railLink:" + l.location
                    iconName: l.icon
                    selectedIconName: l.selectedIcon
                    label: l.label
                    selected: false
                    extended: rail.extended
                    onTapped: rail.shell.openLink(linkIndex)
                }
            }
        }
    }
}
