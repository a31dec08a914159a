import QtQuick
import QtQuick.Controls
import Kivo

// "Clear watch history?" of the history page: Cancel closes with false,
// Clear with true.
FocusScope {
    id: dialog
    objectName: "historyClearDialog"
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
            text: dialog.t.clearWatchHistoryTitle || ""
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "historyClearBody"
            width: parent.width
            text: dialog.t.historyClearLocalOnly || ""
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "historyClearCancel"
                label: dialog.t.cancel || ""
                variant: 3
                onPressed: function() { dialog.modalHost.close(dialog.modalId, false) }
            }
            AppActionButton {
                objectName: "historyClearConfirm"
                label: dialog.t.clear || ""
                variant: 0
                focus: true
                onPressed: function() { dialog.modalHost.close(dialog.modalId, true) }
            }
        }
    }
}
