import QtQuick
import Kivo

// One row of the player's browse panel: artwork (channels), two lines and a
// trailing glyph; a press or Enter activates it.
Item {
    id: row
    property string primary
    property string secondary
    property bool primaryBold: false
    property color secondaryColor: Theme.textSecondary
    property string artUrl
    property bool showArt: true
    // Channels: a square logo; titles: a poster.
    property real artHeight: 48
    property string artGlyph: "tv"
    property string glyph
    property color glyphColor: Theme.textSecondary
    property color outline: "transparent"
    property color fill: "transparent"
    signal activated()

    implicitHeight: Math.max(showArt ? artHeight + 16 : 0, texts.implicitHeight + 20)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: primary
    Accessible.onPressAction: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusMd
        color: mouse.containsMouse && row.fill.a === 0 ? Theme.raised : row.fill
        border.width: row.activeFocus ? 2 : row.outline.a > 0 ? 1.2 : 0
        border.color: row.activeFocus ? Theme.textMain : row.outline
    }
    Rectangle {
        id: art
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: row.showArt ? 48 : 0
        height: row.artHeight
        visible: row.showArt
        radius: Theme.radiusSm
        color: Theme.sunken
        clip: true
        AppIcon {
            anchors.centerIn: parent
            visible: row.artUrl.length === 0
            name: row.artGlyph
            color: Theme.textSecondary
        }
        KivoArt {
            anchors.fill: parent
            visible: row.artUrl.length > 0
            url: row.artUrl
            fit: row.artHeight > 48 ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        }
    }
    Column {
        id: texts
        anchors.left: art.right
        anchors.leftMargin: row.showArt ? 12 : 4
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: row.primary
            style: row.primaryBold ? Theme.bodyBold : Theme.body
            wrapMode: Text.Wrap
            maximumLineCount: row.showArt ? 2 : 1
            elide: Text.ElideRight
        }
        AppText {
            width: parent.width
            visible: text.length > 0
            text: row.secondary
            style: Theme.detail
            color: row.secondaryColor
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    AppIcon {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: row.glyph.length > 0 ? 22 : 0
        visible: row.glyph.length > 0
        name: row.glyph
        size: 22
        color: row.glyphColor
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }
}
