import QtQuick
import Kivo

// A sideways-scrolling row of single-choice chips. `options` holds
// { value, label } entries (or FilterChipOption values); a chip is selected
// when its value equals `selectedValue`. Tapping any chip, the selected one
// too, reports its value; the row never changes the selection itself. In
// the TV shell the row is one focus stop: Left and Right walk its chips, Up
// and Down leave it.
FocusScope {
    id: chips
    property var options: []
    property var selectedValue
    property bool tvShell: false
    signal selected(var value)
    readonly property alias count: chipModel.count
    readonly property alias currentIndex: list.currentIndex

    implicitHeight: 34
    implicitWidth: list.contentWidth + 24
    TvFocus.stop: chips.tvShell
    TvFocus.enabled: enabled && count > 0

    FilterChipsModel {
        id: chipModel
        options: chips.options
        selectedValue: chips.selectedValue
        onSelectionChanged: if (selectedIndex >= 0) list.currentIndex = selectedIndex
    }

    function pick(row) {
        if (row < 0 || row >= chipModel.count)
            return
        list.currentIndex = row
        chips.selected(chipModel.valueAt(row))
    }

    ListView {
        id: list
        objectName: "filterChipsList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        leftMargin: 12
        rightMargin: 12
        spacing: 6
        clip: true
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        model: chipModel
        currentIndex: Math.max(0, chipModel.selectedIndex)
        Keys.onReturnPressed: chips.pick(currentIndex)
        Keys.onEnterPressed: chips.pick(currentIndex)
        Keys.onSpacePressed: chips.pick(currentIndex)
        Keys.onSelectPressed: chips.pick(currentIndex)

        delegate: Item {
            id: chip
            required property int index
            required property string label
            required property bool selected
            readonly property bool focused: list.activeFocus && ListView.isCurrentItem
            objectName: "filterChip:" + index
            width: face.width
            height: list.height

            Rectangle {
                id: face
                anchors.verticalCenter: parent.verticalCenter
                width: caption.implicitWidth + 24
                height: 28
                radius: Theme.radiusMd
                color: chip.selected ? Theme.accent : Theme.raised
                border.width: 1
                border.color: chip.selected ? Theme.accent : Theme.outline
                AppText {
                    id: caption
                    objectName: "filterChipLabel"
                    anchors.centerIn: parent
                    text: chip.label
                    color: chip.selected ? Theme.white : Theme.textMain
                    style: Theme.smallStrong
                }
            }
            // The focus ring, outside the chip so it shows on a selected one too.
            Rectangle {
                anchors.fill: face
                anchors.margins: -2
                radius: face.radius - anchors.margins
                color: "transparent"
                border.width: 2
                border.color: chip.focused ? Theme.accentBright : "transparent"
            }
            MouseArea {
                anchors.fill: face
                cursorShape: Qt.PointingHandCursor
                onClicked: chips.pick(chip.index)
            }
        }
    }
}
