import QtQuick
import Kivo

// The engine's live statistics, one line each, refreshed once a second.
// Nothing shows while none is known; it takes no pointer input.
Rectangle {
    id: overlay
    objectName: "streamStatsOverlay"
    property PlaybackProvider playback: null
    readonly property alias statsState: state

    visible: state.hasLines
    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 12
    radius: Theme.radiusSm
    color: Theme.alpha(Theme.black, 0.702)
    border.width: 1
    border.color: Theme.alpha(Theme.white, 0.2)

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
                color: Theme.textMain
                font.family: "monospace"
                font.pointSize: Theme.monoPointSize
                lineHeight: 1.35
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
