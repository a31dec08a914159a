import QtQuick
import Kivo

// The loading spinner, with the channel's logo or the artwork in its ring,
// above a label. It takes no pointer input.
Column {
    id: badge
    objectName: "playerLoadingBadge"
    property string label
    property string artworkUrl

    readonly property string shownLabel: label.trim()
    readonly property bool hasArtwork: artworkUrl.trim().length > 0

    Item {
        id: mark
        objectName: "playerLoadingMark"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 52
        height: 52

        // An indeterminate ring: a white arc turning over a faint track.
        Canvas {
            id: spinner
            objectName: "playerLoadingSpinner"
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                const r = (width - 3.2) / 2
                ctx.reset()
                ctx.lineWidth = 3.2
                ctx.strokeStyle = Theme.alpha(Theme.white, 0.18)
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.strokeStyle = Theme.white
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI / 4)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1200
                loops: Animation.Infinite
                running: badge.visible
            }
        }

        Item {
            objectName: "playerLoadingArtwork"
            visible: badge.hasArtwork
            anchors.centerIn: parent
            width: 34
            height: 34
            clip: true
            KivoArt {
                anchors.fill: parent
                url: badge.hasArtwork ? badge.artworkUrl.trim() : ""
                fit: Image.PreserveAspectFit
                cacheWidth: 72
                fadeIn: false
            }
        }
    }

    Item {
        width: Math.max(mark.width, labelText.implicitWidth)
        height: 36
        AppText {
            id: labelText
            objectName: "playerLoadingLabel"
            visible: badge.shownLabel.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            text: badge.shownLabel
            style: Theme.body
        }
    }
}
