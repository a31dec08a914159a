import QtQuick
import QtQuick.Controls
import Kivo

// The guide source drop-down of the source form, its help line and, in the
// URL-or-file mode, the form's location field (the children given here).
Column {
    id: field
    objectName: "liveEpgSourcePicker"
    required property QtObject pickerModel
    default property alias locationField: locationSlot.data
    spacing: 6

    Rectangle {
        width: parent.width
        height: 64
        radius: 8
        color: "transparent"
        border.color: dropdown.activeFocus ? "#E11D48" : "#2A2F3A"
        border.width: 1
        Text {
            x: 12
            y: 6
            text: field.pickerModel.label
            color: "#9AA3B2"
            font.pixelSize: 12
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
        }
    }

    Text {
        objectName: "liveEpgSourceHelp"
        width: parent.width
        text: field.pickerModel.helpText
        color: "#9AA3B2"
        font.pixelSize: 12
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
