import QtQuick
import Kivo

// The desktop form of a tile: a red frame while hovered and, for posters, a
// copy lifted to 1.12 with a shadow and a play badge. A primary click
// activates it; a secondary click, or a primary press held half a second,
// opens its menu at the pointer. The content goes inside as children.
Item {
    id: tile
    objectName: "desktopHoverTile"

    default property alias content: holder.data
    property var onTap: null
    property var onLongPress: null
    property var onSecondaryTap: null
    property real radius: Theme.radiusXl
    property bool lift: false
    property bool animationsDisabled: false

    readonly property bool hovered: model.hovered
    readonly property alias tileState: model

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0
    // The lifted copy floats above its neighbours.
    z: model.decorated ? 10 : 0
    // In the Tab order: Enter, Return or Space activates it.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: if (typeof tile.onTap === "function") tile.onTap()
    Keys.onEnterPressed: if (typeof tile.onTap === "function") tile.onTap()
    Keys.onSpacePressed: if (typeof tile.onTap === "function") tile.onTap()

    function openMenu(position) {
        if (typeof tile.onSecondaryTap === "function")
            tile.onSecondaryTap(position)
        else if (typeof tile.onLongPress === "function")
            tile.onLongPress()
    }

    DesktopHoverTileState {
        id: model
        lift: tile.lift
        animationsDisabled: tile.animationsDisabled
        hasMenu: typeof tile.onSecondaryTap === "function" || typeof tile.onLongPress === "function"
        onTapped: if (typeof tile.onTap === "function") tile.onTap()
        onMenuRequested: function(position) { tile.openMenu(position) }
        onHoldTimerStarted: holdTimer.restart()
        onHoldTimerStopped: holdTimer.stop()
    }

    Timer {
        id: holdTimer
        objectName: "holdTimer"
        interval: 500
        onTriggered: model.holdElapsed()
    }

    Item {
        id: visual
        objectName: "hoverVisual"
        width: tile.width
        height: tile.height
        scale: model.scale
        Behavior on scale {
            enabled: !tile.animationsDisabled
            NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1] }
        }

        // The shadow: offset 8 down, drawn a little inside the tile's edges.
        Rectangle {
            objectName: "hoverShadow"
            visible: model.decorated
            x: 12 - 11
            y: 8 + 12 - 11
            width: parent.width - 2
            height: parent.height - 2
            radius: tile.radius
            color: Theme.alpha(Theme.black, 0.6)
            opacity: 0.6
        }

        Item {
            id: holder
            anchors.fill: parent
        }

        Rectangle {
            objectName: "hoverFrame"
            anchors.fill: parent
            radius: tile.radius
            color: "transparent"
            border.width: tile.activeFocus ? 2 : 1.5
            border.color: model.hovered || tile.activeFocus ? Theme.accentBright : "transparent"
        }

        // The play badge, centred in the top 62 % of the tile.
        Rectangle {
            objectName: "hoverPlayBadge"
            visible: model.decorated
            width: 42
            height: 42
            radius: height / 2
            x: (parent.width - width) / 2
            y: (parent.height * 0.62 - height) / 2
            color: Theme.alpha(Theme.black, 0.549)
            border.width: 1
            border.color: Theme.alpha(Theme.white, 0.4)
            AppIcon {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 26
                color: Theme.white
            }
        }
    }

    MouseArea {
        id: pointer
        objectName: "hoverPointer"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onEntered: {
            model.hover()
            if (model.liftActive)
                Qt.callLater(function() { model.hoverFrameShown() })
        }
        onExited: model.unhover()
        onPressed: function(mouse) {
            model.press(mouse.buttons, 0, Qt.point(mouse.x, mouse.y), pointer.mapToGlobal(mouse.x, mouse.y))
        }
        onPositionChanged: function(mouse) {
            if (pointer.pressed)
                model.move(0, Qt.point(mouse.x, mouse.y))
        }
        onReleased: function(mouse) {
            if (mouse.button === Qt.LeftButton)
                model.release(0)
        }
        onCanceled: model.cancel(0)
    }

    Component.onDestruction: holdTimer.stop()
}
