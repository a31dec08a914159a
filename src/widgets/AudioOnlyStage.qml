import QtQuick
import Kivo

// Covers the picture of a sound-only session: a dark gradient with a red
// glow, the dimmed artwork, and a column of the artwork badge, the titles and
// a green pill. A compact stage (thumbnails) shows the small badge alone.
Item {
    id: stage

    property QtObject session: null
    property Texts texts: null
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
            GradientStop { position: 0.0; color: Theme.stageTop }
            GradientStop { position: 1.0; color: Theme.backdropDeep }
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
            GradientStop { position: 0.0; color: Theme.alpha(Theme.accent, 0) }
            GradientStop { position: 0.5; color: Theme.alpha(Theme.accent, 0.2) }
            GradientStop { position: 1.0; color: Theme.alpha(Theme.accent, 0) }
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
            radius: model.compact ? Theme.radiusMd : Theme.radiusSheet
            color: Theme.surface
            border.width: 1
            border.color: Theme.alpha(Theme.white, 0.2)
            clip: true

            Component {
                id: glyph
                Rectangle {
                    color: Theme.surface
                    AppIcon {
                        anchors.centerIn: parent
                        name: "music_note"
                        color: Theme.alpha(Theme.white, 0.902)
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

        AppText {
            objectName: "audioStageTitle"
            visible: model.showTexts
            width: parent.width
            text: model.title
            color: Theme.white
            style: Theme.headlineStrong
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        AppText {
            objectName: "audioStageSubtitle"
            visible: model.showTexts
            width: parent.width
            text: model.subtitle
            color: Theme.alpha(Theme.white, 0.702)
            style: Theme.item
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
            radius: height / 2
            color: Theme.successDeep

            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "graphic_eq"; color: Theme.white; size: 14; anchors.verticalCenter: parent.verticalCenter }
                AppText {
                    text: model.badgeText
                    color: Theme.white
                    style: Theme.smallBold
                    font.letterSpacing: 1
                }
            }
        }
    }
}
