import QtQuick
import QtQuick.Controls
import Kivo

// The one-time torrent privacy tip: continue anyway, or open the network settings.
FocusScope {
    id: dialog
    objectName: "torrentPrivacyTip"
    required property TorrentPrivacyTipModel viewModel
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
            objectName: "torrentPrivacyTipTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: Theme.titleBold
            wrapMode: Text.Wrap
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            width: parent.width
            text: dialog.viewModel.message
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "torrentPrivacyTipContinue"
                label: dialog.viewModel.continueLabel
                variant: 3
                onPressed: function() { dialog.viewModel.continueAnyway() }
            }
            AppActionButton {
                objectName: "torrentPrivacyTipOpen"
                label: dialog.viewModel.openSettingsLabel
                focus: true
                onPressed: function() { dialog.viewModel.openSettings() }
            }
        }
    }
}
