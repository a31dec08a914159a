import QtQuick
import Kivo

// One line of text the user can scroll sideways when it does not fit; cut
// with an ellipsis when it fits or the width is not bounded.
Item {
    id: root
    objectName: "horizontalScrollText"

    property string text
    property color color: Theme.textMain
    property font font

    readonly property bool scrollable: width > 0 && full.implicitWidth > width + 0.5

    implicitWidth: full.implicitWidth
    implicitHeight: full.implicitHeight

    Text {
        objectName: "scrollTextStill"
        visible: !root.scrollable
        width: root.width > 0 ? root.width : implicitWidth
        // The layout's start edge (the right one when mirrored).
        horizontalAlignment: Text.AlignLeft
        text: root.text
        color: root.color
        font: root.font
        elide: root.width > 0 ? Text.ElideRight : Text.ElideNone
        maximumLineCount: 1
        wrapMode: Text.NoWrap
    }

    Flickable {
        objectName: "scrollTextView"
        visible: root.scrollable
        width: root.width
        height: full.implicitHeight
        contentWidth: full.implicitWidth
        contentHeight: full.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Text {
            id: full
            horizontalAlignment: Text.AlignLeft
            text: root.text
            color: root.color
            font: root.font
            wrapMode: Text.NoWrap
        }
    }
}
