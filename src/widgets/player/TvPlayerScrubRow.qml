import QtQuick
import Kivo

// The 10-foot player's progress row: the position, a thin rounded bar filled
// to the played fraction and the duration.
Item {
    id: row
    property string positionText
    property string durationText
    property real fraction: 0

    implicitHeight: Math.max(positionLabel.implicitHeight, 5)

    AppText {
        id: positionLabel
        objectName: "tvPlayerPosition"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.positionText
        style: Theme.detailStrong
        color: Theme.white
    }
    Rectangle {
        id: track
        anchors.left: positionLabel.right
        anchors.right: durationLabel.left
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: 5
        radius: Theme.radiusXs
        color: Theme.alpha(Theme.white, 0.24)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, row.fraction))
            height: parent.height
            radius: parent.radius
            color: Theme.accent
        }
    }
    AppText {
        id: durationLabel
        objectName: "tvPlayerDuration"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.durationText
        style: Theme.detailStrong
        color: Theme.white
    }
}
