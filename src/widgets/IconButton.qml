import QtQuick
import QtQuick.Controls
import Kivo

// A tool button showing one icon of the bundled set; `tip` is its tooltip
// and accessible name.
ToolButton {
    id: button
    property string iconName
    property string tip
    property color iconColor: "#F4F5F7"
    property real iconSize: 24
    display: AbstractButton.IconOnly
    text: tip
    icon.source: iconName.length > 0 ? "qrc:/kivo/icons/" + iconName + ".svg" : ""
    icon.color: visualFocus ? "#F43F5E" : iconColor
    icon.width: iconSize
    icon.height: iconSize
    Accessible.name: tip
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
}
