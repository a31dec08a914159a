import QtQuick
import Kivo

// A source's colour as a circle; without a colour, a dark dot with a
// prohibition mark.
Item {
    id: dot
    // A colour, or undefined / null for none.
    property var color
    property real size: 16
    readonly property bool hasColor: dot.color !== undefined && dot.color !== null

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.hasColor ? dot.color : Theme.raised
        border.width: 1.5
        border.color: dot.hasColor ? dot.color : Theme.outline
    }

    // The prohibition mark: a ring crossed by a slash, 70 % of the diameter.
    Item {
        objectName: "sourceColorDotNone"
        visible: !dot.hasColor
        anchors.centerIn: parent
        width: dot.size * 0.7
        height: width
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: Math.max(1, parent.width * 0.12)
            border.color: Theme.textSecondary
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width
            height: Math.max(1, parent.width * 0.12)
            rotation: -45
            color: Theme.textSecondary
        }
    }
}
