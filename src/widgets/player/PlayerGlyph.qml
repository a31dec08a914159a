import QtQuick

// One player icon by its name ("play_arrow", "pause", "replay_10", ...),
// drawn in `color` on a square of `size` pixels.
Item {
    id: glyph
    property string name
    property color color: "#FFFFFF"
    property real size: 24
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    readonly property var shapes: ({
        "play_arrow": "\u25B6", "pause": "\u2016", "replay_10": "\u21BA", "forward_10": "\u21BB",
        "skip_previous": "\u29CF", "skip_next": "\u29D0", "keyboard_arrow_down": "\u2335",
        "fullscreen": "\u26F6", "fullscreen_exit": "\u2922", "lock": "\u25A3", "lock_open": "\u25A2"
    })

    Text {
        anchors.centerIn: parent
        text: glyph.shapes[glyph.name] || ""
        color: glyph.color
        font.pixelSize: glyph.size * 0.8
        font.bold: glyph.name === "pause"
    }
}
