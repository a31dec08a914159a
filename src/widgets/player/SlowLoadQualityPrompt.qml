import QtQuick
import QtQuick.Controls
import Kivo

// The offer to reopen a slow media-server stream one quality lower; shown
// while `offerText` is set.
FocusScope {
    id: prompt
    objectName: "slowLoadQualityPrompt"
    property bool tvVariant: false
    property string offerText
    property Texts texts: null
    readonly property string closeLabel: texts ? texts.current.close : ""
    property var onTryLower: null
    property var onDismiss: null

    visible: offerText.length > 0
    implicitWidth: Math.min(tvVariant ? 480 : 420, chip.implicitWidth)
    implicitHeight: chip.implicitHeight

    function tryLower() {
        if (typeof prompt.onTryLower === "function")
            prompt.onTryLower()
    }

    Rectangle {
        id: chip
        objectName: "slowLoadChip"
        width: parent.width
        // From the parts' natural widths, never the row's laid-out width: the
        // text's width follows the chip's, which would loop the layout.
        implicitWidth: 24 + gear.implicitWidth + 8 + offer.implicitWidth
                       + (closeButton.visible ? 8 + closeButton.implicitWidth : 0)
        implicitHeight: Math.max(40, row.implicitHeight + 16)
        radius: height / 2
        color: Theme.alpha(Theme.surface, 0.8)
        border.width: activeFocus ? 2 : 0
        border.color: Theme.textMain
        focus: prompt.tvVariant
        Keys.onReturnPressed: prompt.tryLower()
        Keys.onEnterPressed: prompt.tryLower()

        MouseArea {
            anchors.fill: parent
            enabled: !prompt.tvVariant
            onClicked: prompt.tryLower()
        }
        Row {
            id: row
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppIcon {
                id: gear
                anchors.verticalCenter: parent.verticalCenter
                name: "high_quality"
                size: 18
                color: Theme.textMain
            }
            AppText {
                id: offer
                objectName: "slowLoadText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, chip.width - 24 - gear.implicitWidth - 8
                                            - (closeButton.visible ? closeButton.implicitWidth + 8 : 0)))
                text: prompt.offerText
                style: Theme.detail
                elide: Text.ElideRight
            }
            IconButton {
                id: closeButton
                objectName: "slowLoadClose"
                visible: !prompt.tvVariant
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconSize: 18
                focusPolicy: Qt.NoFocus
                tip: prompt.closeLabel
                onClicked: if (typeof prompt.onDismiss === "function") prompt.onDismiss()
            }
        }
    }
}
