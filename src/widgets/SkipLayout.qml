import QtQuick

// Keeps its content alive while `skip` is set, without painting it, taking
// input or exposing it to accessibility; the content keeps its last layout.
Item {
    id: skipper
    objectName: "skipLayout"
    property bool skip: false
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
        visible: !skipper.skip
    }
}
