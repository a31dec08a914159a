import QtQuick
import QtQuick.Controls
import Kivo

// The chrome of the desktop mini window over the picture: a click plays or
// pauses, a double click goes back to the full player, a drag moves the
// window; back-to-player and close along the top, play/pause at the bottom.
// The state decides when the buttons and the shading show.
FocusScope {
    id: chrome
    objectName: "desktopPipChrome"
    required property DesktopPipChromeState state
    required property Texts texts
    readonly property var t: texts ? texts.current : null

    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => { event.accepted = chrome.state.keyPressed(event.key) }

    // The pointer inside the window, over the buttons too.
    HoverHandler {
        onHoveredChanged: hovered ? chrome.state.pointerEntered() : chrome.state.pointerExited()
        onPointChanged: if (hovered) chrome.state.pointerMoved()
    }

    // 1: clicks, double clicks and drags anywhere on the window.
    MouseArea {
        id: surface
        objectName: "desktopPipSurface"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property point pressedAt
        property bool moving: false
        onPressed: (mouse) => { pressedAt = Qt.point(mouse.x, mouse.y); moving = false; chrome.forceActiveFocus() }
        onPositionChanged: (mouse) => {
            if (!pressed || moving || !chrome.state.dragMovesWindow)
                return
            if (Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) < 4)
                return
            moving = true
            if (chrome.Window.window)
                chrome.Window.window.startSystemMove()
        }
        onClicked: if (!moving) chrome.state.click()
        onDoubleClicked: chrome.state.doubleClick()
    }

    // 2: dark along the top and the bottom, clear in the middle.
    Rectangle {
        objectName: "desktopPipShading"
        anchors.fill: parent
        enabled: false
        opacity: chrome.state.chromeVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.alpha(Theme.black, 0.55) }
            GradientStop { position: 0.28; color: Theme.alpha(Theme.black, 0) }
            GradientStop { position: 0.62; color: Theme.alpha(Theme.black, 0) }
            GradientStop { position: 1.0; color: Theme.alpha(Theme.black, 0.6) }
        }
    }

    // 3: the buttons, only while the chrome shows.
    Item {
        objectName: "desktopPipButtons"
        anchors.fill: parent
        visible: chrome.state.chromeVisible

        PipIconButton {
            objectName: "desktopPipRestore"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 4
            iconName: "picture_in_picture_alt"
            tip: chrome.t ? chrome.t.exitPictureInPicture : ""
            onActivated: chrome.state.restore()
        }
        PipIconButton {
            objectName: "desktopPipClose"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 4
            iconName: "close"
            tip: chrome.t ? chrome.t.close : ""
            onActivated: chrome.state.close()
        }
        PipIconButton {
            objectName: "desktopPipPlayPause"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            large: true
            iconName: chrome.state.playing ? "pause" : "play_arrow"
            tip: chrome.t ? (chrome.state.playing ? chrome.t.pause : chrome.t.play) : ""
            onActivated: chrome.state.togglePlay()
        }
    }

    // White icons; the large one on a translucent black disc.
    component PipIconButton: Item {
        id: button
        property string iconName
        property string tip
        property bool large: false
        signal activated()

        implicitWidth: large ? 52 : 36
        implicitHeight: implicitWidth
        width: implicitWidth
        height: implicitHeight
        Accessible.role: Accessible.Button
        Accessible.name: tip
        Accessible.onPressAction: activated()

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: button.large ? Theme.alpha(Theme.black, 0.45) : Theme.alpha(Theme.black, 0)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.white
            opacity: mouse.pressed ? 0.22 : mouse.containsMouse ? 0.12 : 0
        }
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            filled: button.large
            size: button.large ? 36 : 22
            color: Theme.white
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.activated()
        }
        ToolTip.text: tip
        ToolTip.visible: mouse.containsMouse && tip.length > 0
        ToolTip.delay: 600
    }
}
