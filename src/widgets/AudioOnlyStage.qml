import QtQuick
import Kivo

// Covers the picture of a sound-only session: a dark gradient with a red
// glow, the dimmed artwork, and a column of the artwork badge, the titles and
// a green pill. A compact stage (thumbnails) shows the small badge alone.
Item {
    id: stage

    property QtObject session: null
    property QtObject texts: null
    property bool compact: false
    readonly property alias model: model

    AudioOnlyStageModel {
        id: model
        session: stage.session
        texts: stage.texts
        compact: stage.compact
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0.0; color: "#1A1320" }
            GradientStop { position: 1.0; color: "#07070B" }
        }
    }

    // The glow, a little above the middle.
    Rectangle {
        readonly property real side: Math.max(stage.width, stage.height) * 0.9
        width: side
        height: side
        radius: side / 2
        x: (stage.width - side) / 2
        y: stage.height * 0.42 - side / 2
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0.0; color: "#00E11D48" }
            GradientStop { position: 0.5; color: "#33E11D48" }
            GradientStop { position: 1.0; color: "#00E11D48" }
        }
    }

    KivoArt {
        objectName: "audioStageBackdrop"
        anchors.fill: parent
        visible: model.showBackdrop
        url: model.showBackdrop ? model.artUrl : ""
        fit: Image.PreserveAspectCrop
        cacheWidth: model.backdropDecodeWidth
        fadeIn: false
        opacity: 0.22
    }

    Column {
        objectName: "audioStageCentre"
        visible: model.showCentre
        anchors.centerIn: parent
        width: Math.min(stage.width - 32, 520)
        spacing: 14

        Rectangle {
            objectName: "audioStageBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: model.badgeSide
            height: model.badgeSide
            radius: model.compact ? 8 : 24
            color: "#15151C"
            border.width: 1
            border.color: "#33FFFFFF"
            clip: true

            Component {
                id: glyph
                Rectangle {
                    color: "#15151C"
                    AppIcon {
                        anchors.centerIn: parent
                        name: "music_note"
                        color: "#E6FFFFFF"
                        size: Math.max(1, model.badgeSide * 0.42)
                    }
                }
            }

            KivoArt {
                anchors.fill: parent
                url: model.artUrl
                fit: Image.PreserveAspectCrop
                cacheWidth: model.badgeDecodeWidth
                placeholder: glyph
                fadeIn: model.badgeFadeIn
            }
        }

        Text {
            objectName: "audioStageTitle"
            visible: model.showTexts
            width: parent.width
            text: model.title
            color: "white"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Text {
            objectName: "audioStageSubtitle"
            visible: model.showTexts
            width: parent.width
            text: model.subtitle
            color: "#B3FFFFFF"
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Rectangle {
            objectName: "audioStagePill"
            visible: model.showTexts
            anchors.horizontalCenter: parent.horizontalCenter
            width: pillRow.implicitWidth + 20
            height: 26
            radius: 13
            color: "#15803D"

            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "graphic_eq"; color: "white"; size: 14; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: model.badgeText
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    font.letterSpacing: 1
                }
            }
        }
    }
}
