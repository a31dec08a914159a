import QtQuick
import QtQuick.Controls
import Kivo

// A full-screen veil over its content: while veiled the content stays built
// but takes no focus or input, and the veil with its centred card lies above
// every open popup.
Item {
    id: veilRoot
    property bool veiled: false
    // Popups of a higher z lie above this veil.
    property real veilZ: 1000
    property real cardMaxWidth: 400
    property Component card: null
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
        enabled: !veilRoot.veiled
    }

    Popup {
        id: veil
        objectName: veilRoot.objectName + "Veil"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        z: veilRoot.veilZ
        modal: true
        dim: false
        focus: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: veilRoot.veiled
        background: Rectangle { color: Theme.alpha(Theme.scaffold, 0.902) }
        contentItem: FocusScope {
            focus: true
            Loader {
                objectName: veilRoot.objectName + "Card"
                anchors.centerIn: parent
                width: Math.max(0, Math.min(veilRoot.cardMaxWidth, parent.width - 48))
                active: veilRoot.veiled
                focus: true
                sourceComponent: veilRoot.card
            }
        }
    }
}
