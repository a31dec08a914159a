import QtQuick

// The gesture layer over the picture: hands taps, clicks and mouse hover, with
// their positions, to the controls state (GesturePlayerControlsState).
Item {
    id: root

    property QtObject controls

    onWidthChanged: if (controls) controls.setWidth(width)
    onControlsChanged: if (controls) controls.setWidth(width)

    HoverHandler {
        acceptedDevices: PointerDevice.Mouse
        onPointChanged: if (root.controls && hovered) root.controls.mouseHover()
    }

    TapHandler {
        objectName: "pictureTaps"
        acceptedButtons: Qt.LeftButton
        onPressedChanged: {
            if (pressed && root.controls)
                root.controls.pointerDown(point.position.x, point.position.y)
        }
        onTapped: {
            if (!root.controls)
                return
            if (root.controls.desktop)
                root.controls.handleDesktopTap()
            else
                root.controls.handleTap()
        }
    }
}
