import QtQuick
import Kivo

// A plain page with one centred sentence.
Rectangle {
    property alias text: label.text
    color: Theme.scaffold
    AppText {
        id: label
        anchors.centerIn: parent
        style: Theme.subtitle
    }
}
