import QtQuick
import QtQuick.Controls
import Kivo

// The ad chrome over the video while an ad is current: the badge with the
// seconds left, the ad's icons, the companion banner, "Learn more" and the
// skip control. Draws nothing otherwise, and takes pointer input only on
// its own controls.
Item {
    id: overlay
    objectName: "vastAdOverlay"
    required property PlaybackProvider playback
    required property Texts texts
    // The TV layouts: the skip control is a focus tile.
    property bool tvShell: false
    property real safeTop: 0
    property real safeBottom: 0
    readonly property alias model: ads

    visible: ads.active

    VastAdOverlayModel {
        id: ads
        playback: overlay.playback
        texts: overlay.texts
    }

    Rectangle {
        id: badge
        objectName: "vastAdBadge"
        x: 16
        y: overlay.safeTop + 12
        width: badgeLabel.implicitWidth + 16
        height: badgeLabel.implicitHeight + 8
        radius: Theme.radiusXs
        color: Theme.alpha(Theme.black, 0.6)
        AppText {
            id: badgeLabel
            anchors.centerIn: parent
            text: ads.badgeText
            color: Theme.white
            style: Theme.detailBold
        }
    }

    Repeater {
        model: ads.icons
        delegate: Item {
            id: slot
            required property var modelData
            objectName: "vastAdIcon:" + modelData.index
            width: modelData.width
            height: modelData.height
            x: modelData.left ? 16 : overlay.width - 16 - width
            y: modelData.top ? overlay.safeTop + 48 : overlay.height - overlay.safeBottom - 96 - height
            KivoArt {
                anchors.fill: parent
                url: slot.modelData.imageUrl
                fit: Image.PreserveAspectFit
                cacheWidth: Math.round(slot.width)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: ads.openIcon(slot.modelData.index)
            }
        }
    }

    Rectangle {
        id: companion
        objectName: "vastAdCompanion"
        visible: ads.hasCompanion
        x: 16
        y: overlay.height - overlay.safeBottom - 88 - height
        width: ads.companionWidth
        height: ads.companionHeight
        color: Theme.alpha(Theme.black, 0.6)
        KivoArt {
            anchors.fill: parent
            url: ads.companionImageUrl
            fit: Image.PreserveAspectFit
            cacheWidth: Math.round(companion.width)
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: ads.openCompanion()
        }
    }

    Row {
        id: actions
        objectName: "vastAdActions"
        spacing: 8
        x: overlay.width - 16 - width
        y: overlay.height - overlay.safeBottom - 36 - height

        Button {
            id: learnMore
            objectName: "vastAdLearnMore"
            visible: ads.hasClickThrough
            flat: true
            focusPolicy: Qt.NoFocus
            text: ads.learnMoreLabel
            palette.buttonText: Theme.white
            anchors.verticalCenter: parent.verticalCenter
            onClicked: ads.learnMore()
        }

        Loader {
            id: skipLoader
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: overlay.tvShell ? tvSkip : pointerSkip
        }
    }

    // The skip control's face: solid white with a black bold label when the
    // ad can be skipped, faint otherwise.
    component SkipFace: Item {
        id: face
        property string label
        property bool lit: false
        property real radius: Theme.radiusXs
        property real padding: 12
        implicitWidth: Math.max(96, Math.max(onLabel.implicitWidth, offLabel.implicitWidth) + 2 * padding)
        implicitHeight: 36
        Rectangle {
            anchors.fill: parent
            visible: face.lit
            radius: face.radius
            color: Theme.white
            Text {
                id: onLabel
                horizontalAlignment: Text.AlignLeft
                anchors.centerIn: parent
                text: face.label
                color: Theme.black
                font.bold: true
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: !face.lit
            radius: face.radius
            color: Theme.alpha(Theme.white, 0.2)
            Text {
                id: offLabel
                horizontalAlignment: Text.AlignLeft
                anchors.centerIn: parent
                text: face.label
                color: Theme.alpha(Theme.white, 0.7)
            }
        }
    }

    Component {
        id: pointerSkip
        Button {
            objectName: "vastAdSkip"
            enabled: ads.canSkip
            focusPolicy: Qt.NoFocus
            text: ads.skipLabel
            onClicked: ads.skip()
            padding: 0
            background: null
            contentItem: SkipFace {
                label: ads.skipLabel
                lit: ads.canSkip
            }
        }
    }

    Component {
        id: tvSkip
        TvFocusable {
            objectName: "vastAdSkip"
            disabled: !ads.canSkip
            focus: ads.canSkip
            borderRadius: Theme.radiusDialog
            width: chip.implicitWidth
            height: chip.implicitHeight
            onSelected: ads.skip()
            onDisabledChanged: if (!disabled) forceActiveFocus()
            SkipFace {
                id: chip
                radius: Theme.radiusDialog
                padding: 16
                label: ads.skipLabel
                lit: ads.canSkip
            }
        }
    }
}
