import QtQuick
import Kivo

// The round icon button of the 10-foot player chrome: a white glyph on a
// translucent white disc (64 px in its primary form, else 52), in a focus
// stop that only takes focus and acts while enabled; an optional caption
// under it (or beside it) and a dimmed form at 40 %.
TvFocusable {
    id: button
    property string icon
    property string label
    property var pressAction: null
    property bool primary: false
    property string caption: ""
    property bool captionBeside: false
    property bool buttonEnabled: true
    property bool dimmed: false
    readonly property int size: primary ? Theme.tv.iconButtonLarge : Theme.tv.iconButton

    disabled: !buttonEnabled
    selectable: buttonEnabled && pressAction !== null
    borderRadius: caption.length === 0 ? (primary ? size / 2 : Theme.radiusLg) : Theme.radiusLg
    opacity: dimmed ? 0.4 : 1
    Accessible.name: label
    onSelected: {
        if (buttonEnabled && pressAction)
            pressAction()
    }

    Grid {
        columns: button.captionBeside ? 2 : 1
        spacing: button.captionBeside ? 10 : 6
        horizontalItemAlignment: Grid.AlignHCenter
        verticalItemAlignment: Grid.AlignVCenter
        rightPadding: button.captionBeside && button.caption.length > 0 ? 14 : 0
        Rectangle {
            width: button.size
            height: button.size
            radius: width / 2
            color: Theme.alpha(Theme.white, button.primary ? 0.2 : 0.1)
            AppIcon {
                anchors.centerIn: parent
                name: button.icon
                size: button.primary ? 36 : 28
                color: Theme.white
            }
        }
        AppText {
            visible: button.caption.length > 0
            width: button.captionBeside ? implicitWidth : 88
            text: button.caption
            style: button.captionBeside ? Theme.tv.captionBeside : Theme.tv.captionBelow
            color: Theme.white
            horizontalAlignment: button.captionBeside ? Text.AlignLeft : Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
