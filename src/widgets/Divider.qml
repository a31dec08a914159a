import QtQuick
import Kivo

// A hairline between two parts: across by default, or (vertical) down the
// side of a rail.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? Theme.dividerThickness : 0
    implicitHeight: vertical ? 0 : Theme.dividerThickness
    color: Theme.divider
}
