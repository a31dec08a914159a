import QtQuick
import Kivo

// The switch at the end of a settings switch row: a 52 by 32 track with a
// 20-pixel thumb that slides 24 pixels. It takes no pointer input (the row
// is the target) and starts moving in the frame its value changes.
Item {
    id: snappy
    objectName: "snappySwitch"
    property bool checked: false
    property bool active: true
    property bool reducedMotion: AppMotion.disabled
    // 0 off, 1 on, along the movement.
    property real position: checked ? 1 : 0
    readonly property bool animating: movement.running
    readonly property color accent: Theme.accent

    implicitWidth: 52
    implicitHeight: 48
    Accessible.ignored: true

    function mix(a, b, p) {
        return Qt.rgba(a.r + (b.r - a.r) * p, a.g + (b.g - a.g) * p, a.b + (b.b - a.b) * p,
                       a.a + (b.a - a.a) * p)
    }

    onCheckedChanged: {
        movement.stop()
        movement.to = checked ? 1 : 0
        movement.duration = reducedMotion ? 0 : 120
        if (movement.duration === 0)
            position = movement.to
        else
            movement.start()
    }

    NumberAnimation {
        id: movement
        target: snappy
        property: "position"
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1]
    }

    Rectangle {
        id: track
        objectName: "snappyTrack"
        anchors.centerIn: parent
        width: 52
        height: 32
        radius: height / 2
        opacity: snappy.active ? 1 : 0.45
        color: snappy.mix(Theme.high, snappy.accent, snappy.position)
        border.width: 1
        border.color: snappy.mix(Theme.outline, Theme.alpha(Theme.outline, 0), snappy.position)
    }
    Rectangle {
        id: thumb
        objectName: "snappyThumb"
        width: 20
        height: 20
        radius: height / 2
        x: track.x + 4 + 24 * snappy.position
        anchors.verticalCenter: parent.verticalCenter
        opacity: snappy.active ? 1 : 0.5
        color: snappy.mix(Theme.textSecondary, Theme.white, snappy.position)
    }
}
