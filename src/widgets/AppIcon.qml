import QtQuick
import Kivo

// One icon of the bundled set (Material Symbols names: "play_arrow",
// "arrow_back", ...), drawn in `color` on a square of `size` pixels. In a
// mirrored (right-to-left) layout the arrows and chevrons point the other way.
Item {
    id: icon
    property string name
    property color color: Theme.textMain
    property real size: 24
    property bool filled: false
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    AppIconGlyph {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        name: LayoutMirroring.enabled ? AppIconMirror.of(icon.name) : icon.name
        filled: icon.filled
        color: icon.color
    }
}
