import QtQuick
import QtQuick.Controls
import Kivo

// Shows the host's open modals and anchored menus over the window: a centred
// dialog or a bottom sheet per modal, a card beside the pointer per menu. The
// content gets its view model, the host and its id, and closes itself with
// `modalHost.close(modalId, result)`. In the TV layout the content takes
// the focus and the arrows it leaves move it: by direction among focus stops,
// else along the focus chain of the modal's plain controls.
Item {
    id: modalLayer
    objectName: "appModalLayer"
    required property AppModalHost host
    property bool tvShell: false
    property int motionMs: 200
    anchors.fill: parent

    Repeater {
        model: modalLayer.host
        delegate: Item {
            id: entry
            required property int modalId
            required property url content
            required property QtObject viewModel
            required property bool dialog
            required property bool anchored
            required property bool dismissible
            required property bool showDragHandle
            required property bool enableDrag
            required property bool scrollControlled
            required property real menuLeft
            required property real menuWidth
            required property real menuMaxHeight

            readonly property real screenW: modalLayer.width
            readonly property real screenH: modalLayer.height
            readonly property var surface: modalLayer.host.surfaceBox(entry.dialog, screenW, screenH,
                                                                 entry.scrollControlled)

            Popup {
                id: popup
                objectName: "appModal:" + entry.modalId
                parent: Overlay.overlay
                modal: true
                focus: true
                visible: true
                padding: 0
                closePolicy: entry.dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
                                               : Popup.NoAutoClose
                onClosed: modalLayer.host.dismiss(entry.modalId)
                Overlay.modal: Rectangle { color: entry.anchored ? Theme.alpha(Theme.black, 0.259) : Theme.alpha(Theme.black, 0.541) }

                width: entry.anchored ? entry.menuWidth
                                      : Math.min(entry.surface.maxWidth,
                                                 entry.dialog ? entry.surface.maxWidth
                                                              : entry.screenW)
                height: Math.min(body.implicitHeight,
                                 entry.anchored ? entry.menuMaxHeight : entry.surface.maxHeight)
                x: entry.anchored ? entry.menuLeft : (entry.screenW - width) / 2
                y: entry.anchored ? modalLayer.host.menuTop(entry.modalId, body.implicitHeight)
                                  : entry.dialog ? (entry.screenH - height) / 2
                                                 : entry.screenH - height

                background: Rectangle {
                    color: Theme.surface
                    radius: Theme.radiusDialog
                    // A sheet's lower corners sit on the screen edge.
                    Rectangle {
                        visible: !entry.dialog && !entry.anchored
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        height: 18
                        color: parent.color
                    }
                }
                contentItem: Flickable {
                    id: body
                    clip: true
                    // Directional moves stay inside the modal.
                    TvFocus.scope: true
                    Keys.onPressed: (event) => {
                        if (!modalLayer.tvShell || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)))
                            return
                        const direction = event.key === Qt.Key_Left ? SpatialNavigator.Left
                                        : event.key === Qt.Key_Right ? SpatialNavigator.Right
                                        : event.key === Qt.Key_Up ? SpatialNavigator.Up
                                        : event.key === Qt.Key_Down ? SpatialNavigator.Down : -1
                        const from = Window.activeFocusItem
                        if (direction < 0 || !from)
                            return
                        if (SpatialNavigator.move(from, direction) || SpatialNavigator.moveInChain(from, direction))
                            event.accepted = true
                    }
                    ListWheel { view: body; rowHeight: 48 }
                    ScrollBar.vertical: ScrollBar { policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                    implicitHeight: column.implicitHeight
                    contentHeight: column.implicitHeight
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    // Keeps the field or button the keys focused in view.
                    readonly property Item keyFocus: Window.activeFocusItem
                    onKeyFocusChanged: reveal(keyFocus)
                    // A sheet still opening or growing reveals it once it scrolls.
                    onHeightChanged: reveal(keyFocus)
                    onContentHeightChanged: reveal(keyFocus)
                    function reveal(item) {
                        if (!item || contentHeight <= height)
                            return
                        let inside = item
                        while (inside && inside !== body.contentItem)
                            inside = inside.parent
                        if (!inside)
                            return
                        const top = item.mapToItem(body.contentItem, 0, 0).y
                        if (top < contentY)
                            contentY = Math.max(0, top - 8)
                        else if (top + item.height > contentY + height)
                            contentY = Math.min(contentHeight - height, top + item.height - height + 8)
                    }
                    // Takes the presses of the modal's plain area, which would
                    // otherwise reach what lies beneath it; a sheet may be
                    // dragged down and away from anywhere on it.
                    MouseArea {
                        id: plainArea
                        objectName: "appModalPlainArea"
                        readonly property bool dragsAway: !entry.dialog && entry.enableDrag && entry.dismissible
                        width: body.width
                        height: column.implicitHeight
                        acceptedButtons: Qt.AllButtons
                        drag.target: dragsAway ? dragProxy : null
                        drag.axis: Drag.YAxis
                        drag.filterChildren: true
                        onReleased: {
                            if (dragsAway && dragProxy.y > popup.height / 3)
                                modalLayer.host.dismiss(entry.modalId)
                            dragProxy.y = 0
                        }
                        onCanceled: dragProxy.y = 0
                        Item { id: dragProxy }
                        Column {
                            id: column
                            width: body.width
                            AppModalDragHandle {
                                visible: entry.showDragHandle
                                dialogForm: entry.dialog
                            }
                            Loader {
                                id: loader
                                objectName: "appModalContent"
                                width: parent.width
                                focus: true
                                Component.onCompleted: setSource(entry.content, {
                                    "viewModel": entry.viewModel,
                                    "modalHost": modalLayer.host,
                                    "modalId": entry.modalId
                                })
                            }
                        }
                    }
                }
            }
        }
    }
}
