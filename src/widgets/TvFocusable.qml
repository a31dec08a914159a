import QtQuick
import QtQuick.Controls
import Kivo

// One focus stop of the TV layout: a tile, row, chip or button. Draws the
// white focus ring, scales to 1.05 (a poster tile lifts a copy to 1.12 in the
// window's overlay instead), and turns the select keys, a held select, the
// menu key and pointer presses into `selected` and `longPressed` (the select
// logic is TvFocusableState's). The content goes inside as children.
FocusScope {
    id: tile
    objectName: "tvFocusable"

    default property alias content: body.data
    property real borderRadius: Theme.radiusLg
    property real padding: 0
    property bool lift: false
    // A shelf-header action: traversal reaches it only from nearby focus.
    property bool headerAction: false
    // The tile has a select action / a secondary action (select then waits for the release).
    property bool selectable: true
    property bool hasLongPress: false
    // The tile does nothing on keys and pointer and looks dimmed. It takes no
    // focus either, except under directional navigation (a gamepad driving a
    // desktop window), where focus may rest on it. (Qt's own `enabled` would
    // refuse that focus; it stays on while focus may rest here.)
    property bool disabled: false
    // The platform's reduced motion unless the owner says otherwise.
    property bool animationsDisabled: AppMotion.disabled
    readonly property bool focused: activeFocus
    readonly property bool lifted: liftCopy.visible

    signal selected()
    signal longPressed()

    implicitWidth: body.childrenRect.width + 2 * padding
    implicitHeight: body.childrenRect.height + 2 * padding
    enabled: !disabled || TvNavigationMode.directional
    activeFocusOnTab: enabled
    TvFocus.stop: true
    TvFocus.header: headerAction
    TvFocus.enabled: enabled
    Accessible.role: Accessible.Button

    readonly property int ringMs: animationsDisabled ? 0 : Theme.tv.focusMs
    readonly property var ringCurve: [0.22, 1.0, 0.36, 1.0, 1, 1]

    TvFocusableState {
        id: select
        enabled: tile.enabled && !tile.disabled
        hasSelect: tile.selectable
        hasLongPress: tile.hasLongPress
        onSelected: tile.selected()
        onLongPressed: tile.longPressed()
    }

    // Invoked by the gamepad's activate and by the shell's key map.
    function activate() { return select.activateIntent() }

    Keys.onPressed: (event) => {
        if (select.keyPress(event.key, event.isAutoRepeat))
            event.accepted = true
    }
    Keys.onReleased: (event) => {
        if (select.keyRelease(event.key, event.isAutoRepeat))
            event.accepted = true
    }
    onActiveFocusChanged: {
        if (!activeFocus)
            select.focusLost()
    }

    Item {
        id: frame
        anchors.fill: parent
        opacity: tile.disabled ? 0.45 : 1.0
        scale: !tile.lift && tile.activeFocus ? Theme.tv.focusScale : 1.0
        Behavior on scale {
            NumberAnimation { duration: tile.ringMs; easing.type: Easing.Bezier; easing.bezierCurve: tile.ringCurve }
        }
        Item {
            id: body
            anchors.fill: parent
            anchors.margins: tile.padding
        }
        // The halo and accent glow of a tile that does not lift.
        Rectangle {
            objectName: "tvFocusGlow"
            anchors.fill: parent
            anchors.margins: -3
            radius: tile.borderRadius - anchors.margins
            color: "transparent"
            border.width: 2
            border.color: Theme.alpha(Theme.accent, 0.627)
            visible: tile.activeFocus && !tile.lift
        }
        Rectangle {
            objectName: "tvFocusRing"
            anchors.fill: parent
            radius: tile.borderRadius
            color: "transparent"
            border.width: Theme.tv.focusRing
            border.color: tile.activeFocus ? Theme.white : "transparent"
            visible: !tile.lifted
            Behavior on border.color {
                ColorAnimation { duration: tile.ringMs; easing.type: Easing.Bezier; easing.bezierCurve: tile.ringCurve }
            }
        }
    }

    // The lifted copy: drawn in the window's overlay above the neighbours and
    // outside every clip, following the tile's place each frame.
    ShaderEffectSource {
        id: liftCopy
        objectName: "tvLiftCopy"
        parent: tile.Overlay.overlay ? tile.Overlay.overlay : tile
        visible: tile.lift && tile.activeFocus && !tile.animationsDisabled && tile.width > 0 && !!tile.Overlay.overlay
        width: tile.width
        height: tile.height
        sourceItem: visible ? frame : null
        hideSource: visible
        live: true
        z: 1000
        scale: raised ? Theme.tv.liftScale : 1.0
        property bool raised: false
        Behavior on scale {
            NumberAnimation { duration: tile.animationsDisabled ? 0 : Theme.tv.liftMs; easing.type: Easing.Bezier; easing.bezierCurve: tile.ringCurve }
        }
        onVisibleChanged: {
            raised = false
            if (visible) {
                follow()
                Qt.callLater(function() { liftCopy.raised = liftCopy.visible })
            }
        }
        function follow() {
            if (!visible || !parent)
                return
            const p = tile.mapToItem(parent, 0, 0)
            x = p.x
            y = p.y
        }
        Rectangle {
            objectName: "tvLiftRing"
            anchors.fill: parent
            radius: tile.borderRadius
            color: "transparent"
            border.width: Theme.tv.focusRing
            border.color: Theme.white
        }
    }
    Connections {
        target: tile.Window.window
        enabled: liftCopy.visible
        function onAfterAnimating() { liftCopy.follow() }
    }

    TapHandler {
        enabled: tile.enabled && !tile.disabled
        onTapped: select.tap()
        onLongPressed: select.pointerLongPress()
    }
}
