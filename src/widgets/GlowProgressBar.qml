import QtQuick
import Kivo

// A thin watch-progress bar: the track across the width, the fill from the
// left over `value` (clamped to 0..1). From a height of 4 the fill glows.
Item {
    id: root

    property real value: 0
    property color trackColor: Theme.outline
    property color color: Theme.accent

    readonly property real fraction: isNaN(value) ? 0 : Math.max(0, Math.min(1, value))
    readonly property bool glows: height >= 4

    implicitHeight: 4
    implicitWidth: 100

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.trackColor
    }

    // A soft halo of blur 6 around the fill, without offset.
    Item {
        id: glow
        objectName: "progressGlow"
        x: 0
        width: fill.width
        height: root.height
        visible: root.glows && fill.width > 0
        Repeater {
            model: 3
            Rectangle {
                required property int index
                readonly property real spread: 2 * (index + 1)
                x: -spread
                y: -spread
                width: glow.width + 2 * spread
                height: glow.height + 2 * spread
                radius: height / 2
                color: Theme.alpha(Theme.accent, 0.8)
                opacity: 0.35 - 0.1 * index
            }
        }
    }

    Rectangle {
        id: fill
        objectName: "progressFill"
        width: root.width * root.fraction
        height: root.height
        radius: height / 2
        color: root.color
    }
}
