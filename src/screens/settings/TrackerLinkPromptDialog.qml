import QtQuick
import QtQuick.Controls
import Kivo

// The tracker link prompt: "Not now" closes with false, the filled action
// with true (to the Integrations tab).
FocusScope {
    id: dialog
    objectName: "trackerLinkPromptDialog"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16
        AppText {
            objectName: "trackerLinkPromptTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "trackerLinkPromptBody"
            width: parent.width
            text: dialog.viewModel.body
            color: Theme.textSecondary
            style: Theme.body
            lineHeight: 1.4
            wrapMode: Text.Wrap
        }
        Flow {
            anchors.right: parent.right
            spacing: 8
            layoutDirection: Qt.RightToLeft
            AppActionButton {
                objectName: "trackerLinkPromptAction"
                label: dialog.viewModel.actionLabel
                variant: 0
                focus: true
                onPressed: function() { dialog.modalHost.close(dialog.modalId, true) }
            }
            AppActionButton {
                objectName: "trackerLinkPromptNotNow"
                label: dialog.viewModel.notNowLabel
                variant: 3
                onPressed: function() { dialog.modalHost.close(dialog.modalId, false) }
            }
        }
    }
}
