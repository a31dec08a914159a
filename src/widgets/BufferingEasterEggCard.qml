import QtQuick
import QtQuick.Controls
import Kivo

// The mock buffering card over the window while `egg` has one open; a tap
// on the barrier, Escape or the button closes it.
Popup {
    id: popup
    objectName: "bufferingEasterEgg"
    required property QtObject egg
    readonly property QtObject card: egg ? egg.overlay : null
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    visible: card !== null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (card) card.close()
    background: Item {}
    Overlay.modal: Rectangle { color: Theme.alpha(Theme.black, 0.78) }
    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: AppMotion.disabled ? 0 : 240
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1.0, 1.0]
        }
    }

    // The card's state follows the screen's motion setting.
    Binding {
        target: popup.card
        property: "reducedMotion"
        value: AppMotion.disabled
        when: popup.card !== null
    }

    contentItem: Item {
        // Taps beside the card close it.
        MouseArea {
            anchors.fill: parent
            onClicked: popup.close()
        }
        Rectangle {
            id: box
            objectName: "bufferingEasterEggCard"
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 32)
            height: column.implicitHeight + 40
            radius: Theme.radiusCard
            color: Theme.raised
            border.color: Theme.outline
            MouseArea { anchors.fill: parent }

            Column {
                id: column
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 14

                Row {
                    spacing: 12
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "movie"
                        size: 28
                        color: Theme.accent
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Kicker {
                            objectName: "bufferingEasterEggKicker"
                            sourceText: popup.card ? popup.card.kicker : ""
                            color: Theme.accentLabel
                        }
                        AppText {
                            text: popup.card ? popup.card.title : ""
                            style: Theme.titleBold
                            color: Theme.textMain
                        }
                    }
                }

                // The mock picture: the hourglass, the percentage and its bar.
                Rectangle {
                    width: parent.width
                    height: width * 9 / 16
                    radius: Theme.radiusLg
                    color: Theme.sunken
                    clip: true
                    AppIcon {
                        id: hourglass
                        anchors.centerIn: parent
                        name: "schedule"
                        property real pulse: 0
                        size: popup.card && popup.card.animated ? 44 + 4 * pulse : 46
                        opacity: popup.card && popup.card.animated ? 0.55 + 0.35 * pulse : 1
                        color: Theme.accent
                        SequentialAnimation on pulse {
                            running: popup.card !== null && popup.card.animated
                            loops: Animation.Infinite
                            NumberAnimation { from: 0; to: 1; duration: 1400 }
                            NumberAnimation { from: 1; to: 0; duration: 1400 }
                        }
                    }
                    Column {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 12
                        spacing: 6
                        Row {
                            spacing: 6
                            AppText {
                                objectName: "bufferingEasterEggPercent"
                                text: popup.card ? popup.card.percentText : ""
                                style: Theme.bodyBold
                                color: Theme.textMain
                            }
                            AppText {
                                text: popup.card ? popup.card.remainingText : ""
                                style: Theme.body
                                color: Theme.textHint
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: 8
                            radius: height / 2
                            color: Theme.alpha(Theme.textMain, 0.12)
                            Rectangle {
                                width: parent.width * (popup.card ? popup.card.progress : 0)
                                height: parent.height
                                radius: parent.radius
                                color: Theme.accent
                            }
                        }
                    }
                }

                AppText {
                    objectName: "bufferingEasterEggLine"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: popup.card ? popup.card.line : ""
                    color: Theme.textSecondary
                    style: Theme.body
                    wrapMode: Text.Wrap
                }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: popup.card ? popup.card.etaLine : ""
                    color: Theme.textHint
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "bufferingEasterEggStuck"
                    width: parent.width
                    visible: popup.card !== null && popup.card.again
                    horizontalAlignment: Text.AlignHCenter
                    text: popup.card ? popup.card.stuckLine : ""
                    color: Theme.textHint
                    style: Theme.small
                }
                AppActionButton {
                    objectName: "bufferingEasterEggClose"
                    anchors.right: parent.right
                    label: popup.card ? popup.card.closeLabel : ""
                    onPressed: () => popup.close()
                }
            }
        }
    }
}
