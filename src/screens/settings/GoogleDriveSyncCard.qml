import QtQuick
import Kivo

// The Google Drive sign-in card: a muted blurb, the progress or error
// message in the accent colour, and Sign in or Disconnect. Its host binds
// `busy` and follows `model.busyRequested` and `model.toastRequested`.
Column {
    id: card
    objectName: "googleDriveSyncCard"
    property bool busy: false
    property bool showDisconnect: true
    readonly property alias model: drive
    spacing: 12

    GoogleDriveCardModel {
        id: drive
        busy: card.busy
        showDisconnect: card.showDisconnect
    }

    AppText {
        objectName: "googleDriveBlurb"
        width: card.width
        text: drive.blurb
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }
    AppText {
        objectName: "googleDriveMessage"
        width: card.width
        visible: drive.message.length > 0
        text: drive.message
        color: Theme.accentLabel
        style: Theme.body
        wrapMode: Text.Wrap
    }
    AppActionButton {
        objectName: drive.disconnectShown ? "googleDriveDisconnect" : "googleDriveSignIn"
        label: drive.buttonLabel
        variant: drive.disconnectShown ? 2 : 0
        icon: drive.disconnectShown ? "" : "cloud"
        busy: card.busy && !drive.disconnectShown
        enabled_: !card.busy
        onPressed: () => drive.disconnectShown ? drive.disconnect() : drive.signIn()
    }
}
