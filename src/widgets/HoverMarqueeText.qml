import QtQuick
import Kivo

// A title that, while its tile is hovered and it does not fit, runs sideways
// in a slow loop: 36 px/s over its overflow plus 32 px, starting after
// 450 ms, then jumping back and running again. Otherwise it is cut with an
// ellipsis after `maxLines`.
Item {
    id: root
    objectName: "hoverMarqueeText"

    property string text
    property bool hovered: false
    property int maxLines: 1
    property bool animationsDisabled: false
    property color color: Theme.textMain
    property font font

    readonly property alias marqueeState: marquee
    readonly property bool scrolling: hovered && marquee.running

    implicitWidth: still.implicitWidth
    implicitHeight: hovered ? line.implicitHeight : still.implicitHeight

    // A new text or font stops the run; measuring it again restarts it when it does not fit.
    onTextChanged: { marquee.reset(); measure() }
    onFontChanged: { marquee.reset(); measure() }
    onWidthChanged: measure()
    onHoveredChanged: {
        if (!hovered) {
            marquee.configure(true, 0, 0)
            run.stop()
            startDelay.stop()
        }
        measure()
    }

    function measure() {
        if (root.hovered)
            Qt.callLater(function() { marquee.configure(root.animationsDisabled, root.width, line.implicitWidth) })
    }

    HoverMarqueeState {
        id: marquee
        onRestartRequested: {
            run.stop()
            run.progress = 0
            startDelay.restart()
        }
        onStopRequested: {
            run.stop()
            startDelay.stop()
            run.progress = 0
        }
    }

    Timer {
        id: startDelay
        interval: 450
        onTriggered: if (marquee.running && root.hovered) run.start()
    }

    NumberAnimation {
        id: run
        property real progress: 0
        target: run
        property: "progress"
        from: 0
        to: 1
        duration: Math.max(1, marquee.cycleMs)
        loops: Animation.Infinite
    }

    Text {
        id: still
        objectName: "marqueeStill"
        visible: !root.scrolling
        width: root.width
        // The layout's start edge (the right one when mirrored).
        horizontalAlignment: Text.AlignLeft
        text: root.text
        color: root.color
        font: root.font
        maximumLineCount: root.hovered ? 1 : root.maxLines
        wrapMode: root.hovered || root.maxLines <= 1 ? Text.NoWrap : Text.Wrap
        elide: Text.ElideRight
    }

    Item {
        objectName: "marqueeWindow"
        visible: root.scrolling
        width: root.width
        height: line.implicitHeight
        clip: true
        Text {
            id: line
            objectName: "marqueeLine"
            horizontalAlignment: Text.AlignLeft
            x: -run.progress * (marquee.overflow + 32)
            text: root.text
            color: root.color
            font: root.font
            wrapMode: Text.NoWrap
        }
    }
}
