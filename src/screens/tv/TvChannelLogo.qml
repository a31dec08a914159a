import QtQuick
import Kivo

// A channel's logo in a rounded square; the channel's initials while the
// logo is missing or does not load.
Rectangle {
    id: logo
    property real size: 52
    property string url
    property string title
    width: size
    height: size
    radius: Theme.radiusMd
    color: Theme.alpha(Theme.white, 0.1)
    clip: true
    Image {
        id: image
        anchors.fill: parent
        anchors.margins: 4
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: logo.url
        sourceSize.width: 2 * logo.size
        visible: status === Image.Ready
    }
    AppText {
        anchors.centerIn: parent
        visible: image.status !== Image.Ready
        text: logo.title.trim().substring(0, 2).toUpperCase()
        style: Theme.leadBold
        color: Theme.white
    }
}
