import QtQuick
import QtQuick.Controls
import Kivo

// The live list's toolbar, 36 high: the search field (its clear button, or
// `countText` while empty), typing on a phone where the app offers it, and
// the filters button with its badge while filters are active.
FocusScope {
    id: toolbar
    objectName: "iptvToolbar"
    property Texts texts: null
    property alias text: field.text
    property string hintText
    property string countText
    property bool filtersActive: false
    // Opens the phone remote with a function that takes the text typed on
    // the phone; when unset the phone button is not shown.
    property var openPhoneRemote: null
    readonly property alias searchField: field
    signal edited(string text)
    signal cleared()
    signal filters()

    implicitHeight: 36
    implicitWidth: 320

    LiveWidgetSwitches { id: switches }

    // The phone sends a search: it replaces the field's text, caret at its end.
    function phoneSearch(value) {
        field.text = value
        field.cursorPosition = value.length
        toolbar.edited(value)
    }

    IptvSearchBar {
        id: field
        objectName: "toolbarSearch"
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.rightMargin: 4
        height: toolbar.height
        topPadding: 0
        bottomPadding: 0
        focus: true
        texts: toolbar.texts
        hintText: toolbar.hintText
        countText: toolbar.countText
        onEdited: function(value) { toolbar.edited(value) }
        onCleared: toolbar.cleared()
    }

    Row {
        id: buttons
        anchors.right: parent.right
        height: parent.height
        spacing: 2

        IconButton {
            id: phoneButton
            objectName: "toolbarPhone"
            visible: switches.phoneEntryAvailable && typeof toolbar.openPhoneRemote === "function"
            height: parent.height
            width: height
            iconName: "mobile"
            iconColor: Theme.textSecondary
            tip: toolbar.texts ? toolbar.texts.current.typeOnPhone : ""
            onClicked: toolbar.openPhoneRemote(toolbar.phoneSearch)
        }

        ToolButton {
            id: filtersButton
            objectName: "toolbarFilters"
            height: parent.height
            width: height
            ToolTip.visible: hovered
            ToolTip.text: toolbar.texts ? toolbar.texts.current.filters : ""
            onClicked: toolbar.filters()
            Accessible.name: ToolTip.text
            contentItem: Item {
                AppIcon {
                    objectName: "toolbarFiltersIcon"
                    anchors.centerIn: parent
                    name: "tune"
                    color: toolbar.filtersActive ? Theme.accent : Theme.textSecondary
                }
            }
            Rectangle {
                objectName: "toolbarFiltersBadge"
                visible: toolbar.filtersActive
                width: 8
                height: 8
                radius: height / 2
                color: Theme.accent
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 6
                anchors.rightMargin: 6
            }
        }
    }
}
