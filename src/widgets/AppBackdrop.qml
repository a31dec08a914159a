import QtQuick
import Kivo

// The shell's background (painted once per size) with the content above it.
Item {
    id: backdrop
    objectName: "appBackdrop"
    default property alias content: holder.data

    AppBackdropPainter {
        objectName: "appBackdropPainter"
        anchors.fill: parent
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
