import QtQuick
import Kivo

// A page's content column: centred at the top and at most `maxWidth` wide
// when the navigation rail is in use, the whole width otherwise.
Item {
    id: pane
    objectName: "desktopPane"
    property bool useRail: true
    property real maxWidth: 960
    default property alias content: column.data

    Item {
        id: column
        objectName: "desktopPaneColumn"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: AppFrame.paneWidth(pane.useRail, pane.width, pane.maxWidth)
    }
}
