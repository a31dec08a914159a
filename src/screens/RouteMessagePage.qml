import QtQuick

// A plain page with one centred sentence.
Rectangle {
    property alias text: label.text
    color: "#0B0C0F"
    Text {
        id: label
        anchors.centerIn: parent
        color: "#F4F5F7"
        font.pixelSize: 18
    }
}
