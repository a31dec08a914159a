import QtQuick
import Kivo

// A text in one of the theme's text styles (`style: Theme.body`); a style
// without a family keeps the application's. It starts at the layout's start
// edge, whatever the script: the right one when the layout is mirrored.
Text {
    horizontalAlignment: Text.AlignLeft
    property themeTextStyle style: Theme.body
    font.family: style.family.length > 0 ? style.family : Qt.application.font.family
    font.pixelSize: style.size
    font.weight: style.weight > 0 ? style.weight : Font.Normal
    font.letterSpacing: style.letterSpacing
    color: style.color
}
