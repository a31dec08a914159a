import QtQuick
import Kivo

// The card of the programme on now on a live channel: its picture with the
// channel's badge and how far it has run, then its title and a line of the
// channel group and description. The caller hands it everything it shows and
// the actions; it computes nothing about the guide.
Item {
    id: card
    objectName: "nowOnCard"

    property string pictureUrl
    property string logoUrl
    property string channelLabel
    property string title
    property string metaLine
    property real progress: 0
    // Plays the channel live.
    property var onPlay: null
    // Opens the item's menu, with a global position or none for a held press.
    property var onMenu: null
    // Plays the programme from its start; no button when not a function.
    property var onStartOver: null
    // The start-over button's tooltip.
    property string startOverTip
    property bool tvShell: false
    property bool desktopUi: true
    property real cardWidth: 248
    property bool animationsDisabled: AppMotion.disabled

    readonly property bool showsStartOver: typeof onStartOver === "function" && !tvShell

    width: cardWidth
    implicitWidth: cardWidth
    implicitHeight: pictureHolder.height + 8 + meta.implicitHeight

    function play() {
        if (typeof card.onPlay === "function")
            card.onPlay()
    }
    function menu(position) {
        if (typeof card.onMenu === "function")
            card.onMenu(position)
    }

    Loader {
        id: pictureHolder
        width: card.width
        height: Math.round(card.width * 9 / 16)
        sourceComponent: card.tvShell ? tvWrap : (card.desktopUi ? desktopWrap : plainWrap)
    }

    Component {
        id: desktopWrap
        DesktopHoverTile {
            radius: Theme.radiusXl
            lift: true
            animationsDisabled: card.animationsDisabled
            onTap: function() { card.play() }
            onLongPress: typeof card.onMenu === "function" ? function() { card.menu(undefined) } : null
            onSecondaryTap: typeof card.onMenu === "function" ? function(position) { card.menu(position) } : null
            Item {
                implicitWidth: pictureHolder.width
                implicitHeight: pictureHolder.height
                NowOnPicture { anchors.fill: parent }
            }
        }
    }
    Component {
        id: tvWrap
        TvFocusable {
            borderRadius: Theme.radiusXl
            lift: true
            animationsDisabled: card.animationsDisabled
            onSelected: card.play()
            Item {
                implicitWidth: pictureHolder.width
                implicitHeight: pictureHolder.height
                NowOnPicture { anchors.fill: parent }
            }
        }
    }
    Component {
        id: plainWrap
        Item {
            NowOnPicture { anchors.fill: parent }
            TapHandler {
                onTapped: card.play()
                onLongPressed: card.menu(undefined)
            }
        }
    }

    component NowOnPicture: Item {
        objectName: "nowOnPicture"
        Rectangle {
            id: frame
            anchors.fill: parent
            radius: Theme.radiusField
            clip: true
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.previewTop }
                GradientStop { position: 1; color: Theme.previewBottom }
            }
            KivoArt {
                objectName: "nowOnArt"
                anchors.fill: parent
                visible: card.pictureUrl.length > 0
                url: card.pictureUrl
                cacheWidth: 496
                fadeIn: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.35; color: "transparent" }
                    GradientStop { position: 1; color: Theme.scaffold }
                }
                opacity: 0.85
            }
            Rectangle {
                id: badge
                objectName: "nowOnBadge"
                x: 8
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                width: Math.min(200, badgeRow.implicitWidth + 12)
                height: badgeRow.implicitHeight + 8
                radius: Theme.radiusMd
                color: Theme.sunken
                opacity: 0.94
                border.width: 1
                border.color: Theme.outline
                Row {
                    id: badgeRow
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Rectangle {
                        objectName: "nowOnLogo"
                        visible: card.logoUrl.length > 0
                        width: 22
                        height: 22
                        radius: Theme.radiusSm
                        color: Theme.surface
                        clip: true
                        KivoArt {
                            anchors.fill: parent
                            url: card.logoUrl
                            fit: Image.PreserveAspectFit
                            cacheWidth: 44
                        }
                    }
                    AppText {
                        objectName: "nowOnChannelLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 200 - 12 - (card.logoUrl.length > 0 ? 28 : 0))
                        text: card.channelLabel
                        style: Theme.smallBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            GlowProgressBar {
                objectName: "nowOnProgress"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                value: card.progress
                trackColor: Theme.outline
                color: Theme.accent
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusField
            color: "transparent"
            border.width: 1
            border.color: Theme.outline
        }
    }

    Item {
        id: meta
        objectName: "nowOnMeta"
        y: pictureHolder.height + 8
        width: card.width
        implicitHeight: Math.max(texts.implicitHeight, startOver.visible ? startOver.height : 0)
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: startOver.visible ? startOver.left : parent.right
            anchors.rightMargin: startOver.visible ? 4 : 0
            spacing: 2
            AppText {
                objectName: "nowOnTitle"
                width: parent.width
                text: card.title
                style: Theme.bodyBold
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            AppText {
                objectName: "nowOnMetaLine"
                width: parent.width
                visible: card.metaLine.length > 0
                text: card.metaLine
                style: Theme.caption
                color: Theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TapHandler { onTapped: card.play() }
        }
        IconButton {
            id: startOver
            objectName: "nowOnStartOver"
            visible: card.showsStartOver
            anchors.right: parent.right
            anchors.top: parent.top
            width: Math.max(36, implicitWidth)
            height: Math.max(36, implicitHeight)
            iconName: "skip_previous"
            iconSize: 20
            tip: card.startOverTip
            onClicked: if (typeof card.onStartOver === "function") card.onStartOver()
        }
    }
}
