import QtQuick
import Kivo

// The large call-to-action button: accent gradient, lift on hover, shrink on
// press. It acts only when `onPressed` is given.
Item {
    id: button
    objectName: "appButton"
    property string label
    property var onPressed: null
    // A name of the bundled icon set.
    property string icon
    // AppButtonState.Size: 0 sm, 1 md, 2 lg.
    property int size: 1
    property bool expand: false
    property int motionMs: 180

    readonly property alias buttonState: model
    implicitWidth: expand && parent ? parent.width : face.implicitWidth
    implicitHeight: face.implicitHeight
    activeFocusOnTab: model.focusable
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activate()

    function activate() {
        if (model.enabled && typeof button.onPressed === "function")
            button.onPressed()
    }

    AppButtonState {
        id: model
        enabled: typeof button.onPressed === "function"
        size: button.size
        // Not model.focusable: its one change signal would loop through this binding.
        focused: button.activeFocus && button.activeFocusOnTab
    }

    Keys.onReturnPressed: if (model.focusable) activate()
    Keys.onEnterPressed: if (model.focusable) activate()
    Keys.onSpacePressed: if (model.focusable) activate()

    Rectangle {
        id: face
        width: parent.width
        height: parent.height
        implicitWidth: content.implicitWidth + 2 * model.insetHorizontal
        implicitHeight: Math.max(48, content.implicitHeight + 2 * model.insetVertical)
        radius: Theme.radiusButton
        y: model.offsetY
        scale: model.scale
        border.width: model.focusRing ? 2 : 0
        border.color: Theme.textMain
        gradient: Gradient {
            GradientStop { position: 0; color: model.fillTop }
            GradientStop { position: 1; color: model.fillBottom }
        }
        Behavior on y { NumberAnimation { duration: button.motionMs; easing.type: Easing.Bezier; easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1] } }
        Behavior on scale { NumberAnimation { duration: button.motionMs; easing.type: Easing.Bezier; easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1] } }

        // The accent glow under the button.
        Rectangle {
            z: -1
            visible: model.glow
            anchors.fill: parent
            anchors.topMargin: 10
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: -10
            radius: Theme.radiusButton
            color: Theme.alpha(Theme.accent, 0.749)
            opacity: 0.35
        }
        // The top highlight.
        Rectangle {
            visible: model.topHighlight
            x: 11
            width: parent.width - 22
            height: 1
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.5; color: Theme.alpha(Theme.white, 0.16) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 9
            AppIcon {
                visible: button.icon.length > 0
                name: button.icon
                color: model.contentColor
                size: model.labelSize + 7
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "appButtonLabel"
                horizontalAlignment: Text.AlignLeft
                text: button.label
                color: model.contentColor
                font.pixelSize: model.labelSize
                font.weight: Font.Bold
                font.letterSpacing: -0.15
                elide: Text.ElideRight
                maximumLineCount: 1
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: model.hoverable
        cursorShape: model.cursorShape
        onEntered: if (model.hoverable) model.hovered = true
        onExited: model.hovered = false
        onPressed: model.tapDown()
        onReleased: model.tapUp()
        onCanceled: model.tapUp()
        onClicked: button.activate()
    }
}
