import QtQuick
import Kivo

// The up-next card of the TV remote controls: the next episode with its
// poster, "Play now" counting down and "Start Over". Select and the arrows
// go to its buttons; Back dismisses it through the controls.
FocusScope {
    id: card
    objectName: "tvUpNextCard"
    required property TvVodUpNext upNext
    required property var t

    implicitWidth: 420
    implicitHeight: body.implicitHeight + 32

    function focusPlayNow() { playNow.forceActiveFocus() }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusLg
        color: Theme.alpha(Theme.black, 0.87)
        border.width: 1
        border.color: Theme.alpha(Theme.white, 0.16)
    }

    Column {
        id: body
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(header.implicitHeight, close.height)
            AppText {
                id: header
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: card.t.upNext
                style: Theme.smallBold
                font.letterSpacing: 1.2
                color: Theme.textSecondary
            }
            TvFocusable {
                id: close
                objectName: "tvUpNextClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                borderRadius: Theme.radiusLg
                Accessible.name: card.t.close
                onSelected: card.upNext.dismiss()
                AppIcon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 22
                    color: Theme.white
                }
            }
        }

        Row {
            width: parent.width
            spacing: 14
            Rectangle {
                width: 72
                height: 108
                radius: Theme.radiusMd
                color: Theme.sunken
                clip: true
                KivoArt {
                    anchors.fill: parent
                    url: card.upNext.posterUrl
                    cacheWidth: 144
                    placeholder: Component {
                        AppIcon { name: "movie"; size: 28; color: Theme.textHint }
                    }
                }
            }
            Column {
                width: parent.width - 72 - 14
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    objectName: "tvUpNextTitle"
                    width: parent.width
                    text: card.upNext.title
                    style: Theme.tv.cardTitle
                    color: Theme.white
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "tvUpNextMeta"
                    width: parent.width
                    visible: text.length > 0
                    text: card.upNext.metaLine
                    style: Theme.tv.rowMeta
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 10
            TvLiveBarButton {
                id: playNow
                objectName: "tvUpNextPlayNow"
                focus: true
                iconName: "play_arrow"
                caption: card.t.playNow + " \u00B7 " + card.upNext.secondsLeft
                onSelected: card.upNext.playNow()
            }
            TvLiveBarButton {
                objectName: "tvUpNextStartOver"
                iconName: "restart_alt"
                caption: card.t.startOver
                onSelected: card.upNext.startOver()
            }
        }
    }
}
