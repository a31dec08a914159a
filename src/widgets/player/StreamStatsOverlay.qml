import QtQuick
import Kivo

// The engine's live statistics, one line each, refreshed once a second.
// Nothing shows while none is known; it takes no pointer input.
Rectangle {
    id: overlay
    objectName: "streamStatsOverlay"
    property QtObject playback: null
    readonly property alias statsState: state

    visible: state.hasLines
    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 12
    radius: 6
    color: "#B3000000"
    border.width: 1
    border.color: "#33FFFFFF"

    StreamStatsOverlayState {
        id: state
        playback: overlay.playback
    }

    Column {
        id: column
        x: 8
        y: 6
        Repeater {
            model: state.lines
            delegate: Text {
                required property string modelData
                text: modelData
                color: "#F4F5F7"
                font.family: "monospace"
                font.pointSize: 12
                lineHeight: 1.35
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
