import QtQuick
import Kivo

// A result row of the 10-foot player's title panels: small artwork on a
// dark box, a title of up to two lines and a grey subtitle.
TvFocusable {
    id: row
    required property var modelData
    required property int index
    readonly property bool live: !!modelData.live
    height: 66 + 16
    borderRadius: Theme.radiusLg
    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusLg
        color: Theme.alpha(Theme.white, row.activeFocus ? 0.1 : 0.04)
    }
    Rectangle {
        id: artBox
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: row.live ? 48 : 44
        height: row.live ? 28 : 66
        radius: Theme.radiusSm
        color: Theme.sunken
        clip: true
        AppIcon {
            anchors.centerIn: parent
            visible: !art.hasArtwork
            size: 20
            name: row.live ? "live_tv" : "movie"
            color: Theme.textSecondary
        }
        KivoArt {
            id: art
            anchors.fill: parent
            url: row.modelData.art || ""
            cacheWidth: row.live ? 96 : 88
        }
    }
    Column {
        anchors.left: artBox.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: row.modelData.title || ""
            color: Theme.textMain
            style: Theme.body
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
        AppText {
            width: parent.width
            visible: text.length > 0
            text: row.modelData.subtitle || ""
            color: Theme.textSecondary
            style: Theme.small
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
