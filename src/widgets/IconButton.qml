import QtQuick
import QtQuick.Controls
import Kivo

// A tool button showing one icon of the bundled set; `tip` is its tooltip
// and accessible name.
ToolButton {
    id: button
    property string iconName
    property string tip
    property color iconColor: Theme.textMain
    property real iconSize: 24
    display: AbstractButton.IconOnly
    text: tip
    // In a mirrored layout the arrows and chevrons point the other way.
    icon.source: iconName.length > 0
                 ? "qrc:/kivo/icons/" + (mirrored ? AppIconMirror.of(iconName) : iconName) + ".svg" : ""
    icon.color: visualFocus ? Theme.accentBright : iconColor
    icon.width: iconSize
    icon.height: iconSize
    Accessible.name: tip
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
}
