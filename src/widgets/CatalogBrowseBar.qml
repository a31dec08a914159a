import QtQuick
import Kivo

// The catalogue's browse bar: the four sort chips and the filters button.
// It shows what its owner passes and reports every choice; it stores nothing.
Item {
    id: bar
    objectName: "catalogBrowseBar"
    // {value, label} sort options, the selected sort's value, and the
    // filters button's look (filled: not the defaults; marked: genres
    // filter or watched titles show).
    property var sortOptions: []
    property string sort
    property bool filled: false
    property bool marked: false
    property string filtersTip
    signal sortChosen(string value)
    signal filtersRequested()

    implicitHeight: 48

    FilterChips {
        objectName: "catalogSortChips"
        anchors.left: parent.left
        anchors.right: filters.left
        anchors.verticalCenter: parent.verticalCenter
        height: implicitHeight
        options: bar.sortOptions
        selectedValue: bar.sort
        onSelected: function(value) { bar.sortChosen(value) }
    }

    Item {
        id: filters
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: button.width
        height: button.height

        Rectangle {
            objectName: "catalogFiltersFill"
            anchors.centerIn: parent
            width: button.iconSize + 12
            height: width
            radius: width / 2
            visible: bar.filled
            color: Theme.raised
        }
        IconButton {
            id: button
            objectName: "catalogFilters"
            iconName: "tune"
            iconColor: bar.marked ? Theme.accent : Theme.textMain
            tip: bar.filtersTip
            onClicked: bar.filtersRequested()
        }
        Rectangle {
            objectName: "catalogFiltersDot"
            visible: bar.marked
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            width: 8
            height: 8
            radius: height / 2
            color: Theme.accent
        }
    }
}
