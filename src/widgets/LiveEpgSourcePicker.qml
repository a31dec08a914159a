import QtQuick
import QtQuick.Controls
import Kivo

// The guide source drop-down of the source form, its help line and, in the
// URL-or-file mode, the form's location field (the children given here).
Column {
    id: field
    objectName: "liveEpgSourcePicker"
    required property QtObject pickerModel
    // On a remote Up and Down leave the drop-down instead of changing it; OK opens it.
    property bool tvShell: false
    default property alias locationField: locationSlot.data
    spacing: 6

    Rectangle {
        width: parent.width
        height: 64
        radius: Theme.radiusMd
        color: "transparent"
        border.color: dropdown.activeFocus ? Theme.accent : Theme.outline
        border.width: 1
        AppText {
            x: 12
            y: 6
            text: field.pickerModel.label
            color: Theme.textSecondary
            style: Theme.small
        }
        ComboBox {
            id: dropdown
            objectName: "liveEpgSourceDropdown"
            x: 4
            y: 22
            width: parent.width - 8
            flat: true
            model: field.pickerModel.entries
            textRole: "caption"
            valueRole: "value"
            currentIndex: field.pickerModel.currentIndex
            popup.height: Math.min(popup.implicitHeight,
                                   field.pickerModel.menuHeight(Window.window ? Window.window.height : 720))
            onActivated: function(index) { field.pickerModel.pick(valueAt(index)) }
            TvFocus.stop: field.tvShell
            Keys.onPressed: (event) => {
                if (!field.tvShell || dropdown.popup.visible)
                    return
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    event.accepted = true
                    const direction = event.key === Qt.Key_Up ? SpatialNavigator.Up : SpatialNavigator.Down
                    if (!SpatialNavigator.move(dropdown, direction))
                        SpatialNavigator.moveInChain(dropdown, direction)
                }
            }
        }
    }

    AppText {
        objectName: "liveEpgSourceHelp"
        width: parent.width
        text: field.pickerModel.helpText
        color: Theme.textSecondary
        style: Theme.small
        wrapMode: Text.Wrap
    }

    Column {
        id: locationSlot
        objectName: "liveEpgLocationSlot"
        visible: field.pickerModel.showsLocationField && children.length > 0
        width: parent.width
        topPadding: 4
    }
}
