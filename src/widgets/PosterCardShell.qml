import QtQuick
import Kivo

// The card frame shared by shelf tiles and poster grid cells: the art with
// rounded top corners above the caption, all on the card colour. With
// `expand` the art takes the height the caption leaves.
Item {
    id: root
    objectName: "posterCardShell"

    property Component art
    property Component caption
    property real radius: Theme.radiusXl
    property bool expand: false
    // The art's height when not expanding.
    property real artHeight: 0

    implicitHeight: expand ? height : artBox.height + captionBox.implicitHeight + 8
    clip: true

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: Theme.raised
    }

    Item {
        id: artBox
        width: root.width
        height: root.expand ? Math.max(0, root.height - captionBox.implicitHeight - 8) : root.artHeight
        clip: true
        Loader {
            objectName: "posterArt"
            anchors.fill: parent
            sourceComponent: root.art
        }
    }

    Item {
        id: captionBox
        y: artBox.height + 6
        x: 8
        width: root.width - 16
        implicitHeight: captionLoader.item ? captionLoader.item.implicitHeight + 6 : 6
        height: implicitHeight - 6
        Loader {
            id: captionLoader
            objectName: "posterCaption"
            width: parent.width
            sourceComponent: root.caption
        }
    }
}
