import QtQuick
import Kivo

// A button of the live info bar: an icon with an optional caption beside or
// under it. A disabled button takes no focus.
TvFocusable {
    id: button
    property string iconName
    property string caption
    property bool captionBelow: false
    property bool showCaption: true
    property bool large: false
    property real dim: 1

    borderRadius: Theme.radiusLg
    padding: 8
    opacity: dim
    Accessible.name: caption

    Rectangle {
        width: content.width
        height: content.height
        radius: Theme.radiusLg
        color: Theme.alpha(Theme.white, button.focused ? 0.16 : 0.06)
        Item {
            id: content
            width: layout.width + 24
            height: layout.height + 16
            Grid {
                id: layout
                anchors.centerIn: parent
                columns: button.captionBelow ? 1 : 2
                spacing: 8
                horizontalItemAlignment: Grid.AlignHCenter
                verticalItemAlignment: Grid.AlignVCenter
                AppIcon {
                    name: button.iconName
                    size: button.large ? 40 : 30
                    color: Theme.white
                }
                AppText {
                    visible: button.showCaption && button.caption.length > 0
                    text: button.caption
                    style: Theme.bodyStrong
                    color: Theme.white
                }
            }
        }
    }
}
