import QtQuick
import Kivo

// The grab bar at the top of a sheet; in the dialog form only a gap of 8
// when there is a gap above, else nothing.
Item {
    id: handle
    property bool dialogForm: true
    property real gapAbove: 12
    property real gapBelow: 8
    property real barWidth: 36
    width: parent ? parent.width : barWidth
    implicitHeight: dialogForm ? (gapAbove > 0 ? 8 : 0) : gapAbove + 4 + gapBelow

    Rectangle {
        visible: !handle.dialogForm
        y: handle.gapAbove
        anchors.horizontalCenter: parent.horizontalCenter
        width: handle.barWidth
        height: 4
        radius: height / 2
        color: Theme.outlineStrong
    }
}
