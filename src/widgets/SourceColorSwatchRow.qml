import QtQuick
import Kivo

// The swatches that choose a source's colour: no colour first, then the
// palette. `picked` hands on the new stored text ("" for no colour).
Flow {
    id: row
    property string current
    signal picked(string value)

    spacing: 10

    SourceColorSwatchRowModel {
        id: swatches
        current: row.current
    }

    Repeater {
        model: swatches.count
        delegate: Rectangle {
            id: swatch
            required property int index
            readonly property bool selected: swatches.selectedIndex === index
            objectName: "sourceColorSwatch" + index
            width: 36
            height: 36
            radius: Theme.radiusMd
            color: "transparent"
            border.width: 2
            border.color: selected ? Theme.accent : (swatch.activeFocus ? Theme.textMain : "transparent")
            activeFocusOnTab: swatches.tvShell
            Accessible.role: Accessible.Button
            Accessible.onPressAction: swatch.activate()

            function activate() {
                row.picked(swatches.valueAt(index))
            }

            Keys.onReturnPressed: if (swatches.tvShell) activate()
            Keys.onEnterPressed: if (swatches.tvShell) activate()
            Keys.onSelectPressed: if (swatches.tvShell) activate()

            SourceColorDot {
                anchors.centerIn: parent
                size: 28
                color: swatches.colorAt(swatch.index)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: swatch.activate()
            }
        }
    }
}
