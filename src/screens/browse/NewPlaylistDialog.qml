import QtQuick
import QtQuick.Controls
import Kivo

// "New playlist": Cancel closes without a result, Create with the name.
FocusScope {
    id: dialog
    objectName: "newPlaylistDialog"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16
        AppText {
            width: parent.width
            text: dialog.t.newPlaylist || ""
            style: Theme.titleBold
        }
        KivoTextField {
            id: nameField
            objectName: "newPlaylistName"
            width: parent.width
            placeholderText: dialog.t.name || ""
            autocorrect: false
            focus: true
            Component.onCompleted: Qt.callLater(function() { nameField.forceActiveFocus() })
            onAccepted: dialog.modalHost.close(dialog.modalId, nameField.text)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "newPlaylistCancel"
                label: dialog.t.cancel || ""
                variant: 3
                onPressed: function() { dialog.modalHost.close(dialog.modalId) }
            }
            AppActionButton {
                objectName: "newPlaylistCreate"
                label: dialog.t.create || ""
                variant: 0
                onPressed: function() { dialog.modalHost.close(dialog.modalId, nameField.text) }
            }
        }
    }
}
