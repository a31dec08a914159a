import QtQuick
import Kivo

// A media tile's artwork with its badges and progress bar, drawn over a
// diagonal placeholder gradient that is all that shows without art.
Item {
    id: thumb
    objectName: "mediaThumb"

    required property QtObject tile
    property bool compact: false

    clip: true

    // The diagonal gradient: a rotated square large enough to cover the box.
    Item {
        anchors.fill: parent
        clip: true
        Rectangle {
            readonly property real side: Math.sqrt(thumb.width * thumb.width + thumb.height * thumb.height)
            width: side
            height: side
            x: (thumb.width - side) / 2
            y: (thumb.height - side) / 2
            rotation: -45
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.raised }
                GradientStop { position: 1; color: Theme.posterShade }
            }
        }
    }

    KivoArt {
        objectName: "thumbArt"
        anchors.fill: parent
        url: thumb.tile.artUrl
        fit: thumb.tile.artContain ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        cacheWidth: thumb.tile.artDecodeWidth
        fadeIn: thumb.tile.artFadeIn
    }

    // The placeholder's glyph, in the room the badges leave (none when too little).
    AppIcon {
        objectName: "thumbGlyph"
        readonly property real roomTop: liveBadge.visible || seriesBadge.visible ? liveBadge.y + liveBadge.height : 0
        readonly property real roomBottom: sourceBadge.visible && !thumb.compact ? sourceBadge.y : thumb.height
        readonly property real room: roomBottom - roomTop
        visible: thumb.tile.glyph.length > 0 && room >= 16
        anchors.horizontalCenter: parent.horizontalCenter
        y: roomTop + (room - size) / 2
        readonly property var names: ({ "live": "live_tv", "series": "video_library", "play": "play_arrow" })
        name: names[thumb.tile.glyph] || ""
        color: Theme.alpha(Theme.white, 0.8)
        size: Math.max(0, Math.min(thumb.tile.glyphSize, room - 4))
    }

    // Over a programme image: a shade and the channel logo.
    Rectangle {
        objectName: "programShade"
        visible: thumb.tile.programImageMode
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.6) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.2) }
        }
    }
    Rectangle {
        objectName: "logoBadge"
        visible: thumb.tile.programImageMode && thumb.tile.logoUrl.length > 0
        width: 28
        height: 28
        x: 4
        y: thumb.height - height - 4
        radius: Theme.radiusSm
        color: Theme.alpha(Theme.black, 0.549)
        border.width: 1
        border.color: Theme.alpha(Theme.white, 0.349)
        KivoArt {
            anchors.fill: parent
            anchors.margins: 2
            url: parent.visible ? thumb.tile.logoUrl : ""
            fit: Image.PreserveAspectFit
            cacheWidth: 56
            fadeIn: true
        }
    }

    component Badge: Rectangle {
        property alias label: text.text
        property real maxWidth: 1000
        width: Math.min(maxWidth, text.implicitWidth + 12)
        height: text.implicitHeight + 4
        radius: Theme.radiusSm
        border.width: 1
        border.color: Theme.alpha(Theme.white, 0.349)
        AppText {
            id: text
            anchors.centerIn: parent
            width: parent.width - 12
            horizontalAlignment: Text.AlignHCenter
            style: Theme.tinyBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Badge {
        id: liveBadge
        objectName: "liveBadge"
        visible: thumb.tile.liveBadge
        x: 6
        y: 6
        color: Theme.accent
        border.width: 0
        label: thumb.tile.liveBadgeText
    }
    Badge {
        id: seriesBadge
        objectName: "seriesBadge"
        visible: thumb.tile.seriesBadge
        x: 6
        y: 6
        color: Theme.raised
        label: thumb.tile.seriesBadgeText
    }
    Badge {
        objectName: "versionsBadge"
        visible: thumb.tile.versionsBadge.length > 0
        x: 6
        y: thumb.height - height - 6
        color: Theme.alpha(Theme.black, 0.549)
        label: thumb.tile.versionsBadge
    }
    Badge {
        id: sourceBadge
        objectName: "sourceBadge"
        visible: thumb.tile.sourceBadge.length > 0
        maxWidth: thumb.compact ? 140 : 72
        x: thumb.width - width - 6
        y: thumb.compact ? 6 : thumb.height - height - 6
        color: thumb.tile.sourceBadgeFill
        border.width: thumb.tile.hasSourceColor ? 1.5 : (thumb.compact ? 1 : 0)
        border.color: thumb.tile.hasSourceColor ? thumb.tile.sourceColor : Theme.alpha(Theme.white, 0.349)
        label: thumb.tile.sourceBadge
    }

    GlowProgressBar {
        objectName: "thumbProgress"
        visible: thumb.tile.hasProgressBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: thumb.tile.progressBarHeight
        value: thumb.tile.progressBarValue
        trackColor: Theme.alpha(Theme.black, 0.451)
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: thumb.tile.thumbRadius
        border.width: 1
        border.color: Theme.alpha(Theme.white, 0.078)
    }
}
