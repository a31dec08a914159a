import QtQuick
import Kivo

// The failure message with Back, Open in external player and Retry. A DRM
// failure is worded by the app and leads to the external player. It takes
// the place of the stage: nothing beneath shows through or takes a tap.
FocusScope {
    id: overlay
    objectName: "playerErrorOverlay"
    property string message
    property var retryAction: null
    property var backAction: null
    property bool tvVariant: false
    // The address the session plays, and the launcher of the external player.
    property string playUrl
    property var openExternal: null
    property Texts texts: null

    readonly property alias overlayModel: model

    PlayerErrorOverlayModel {
        id: model
        message: overlay.message
        playUrl: overlay.playUrl
        externalAvailable: typeof overlay.openExternal === "function"
        texts: overlay.texts
        onBackRequested: if (typeof overlay.backAction === "function") overlay.backAction()
        onRetryRequested: if (typeof overlay.retryAction === "function") overlay.retryAction()
        onExternalRequested: (url) => overlay.openExternal(url)
    }

    Rectangle {
        objectName: "playerErrorGround"
        anchors.fill: parent
        color: Theme.scaffold
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(480, overlay.width - 32)
        spacing: 14

        AppIcon {
            visible: !overlay.tvVariant
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error"
            size: 48
            color: Theme.accentBright
        }
        AppText {
            objectName: "playerErrorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: overlay.texts ? overlay.texts.current.couldntPlayVideo : ""
            style: overlay.tvVariant ? Theme.headlineBold : Theme.subtitleBold
        }
        AppText {
            objectName: "playerErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            text: model.shownMessage
            color: overlay.tvVariant ? Theme.alpha(Theme.textMain, 0.902) : Theme.textSecondary
            style: overlay.tvVariant ? Theme.subtitle : Theme.detail
        }
        Flow {
            id: actions
            width: parent.width
            spacing: 10
            layoutDirection: Qt.LeftToRight
            // Centre the rows that the actions fill (from the right when mirrored).
            readonly property real sidePadding: Math.max(0, (width - childrenWidth) / 2)
            leftPadding: LayoutMirroring.enabled ? 0 : sidePadding
            rightPadding: LayoutMirroring.enabled ? sidePadding : 0
            readonly property real childrenWidth: backButton.width + (externalButton.visible ? externalButton.width + spacing : 0)
                                                  + retryButton.width + spacing

            PlayerErrorAction {
                id: backButton
                objectName: "playerErrorBack"
                tvVariant: overlay.tvVariant
                label: overlay.texts ? overlay.texts.current.back : ""
                onTriggered: () => model.back()
            }
            PlayerErrorAction {
                id: externalButton
                objectName: "playerErrorExternal"
                visible: model.hasExternalAction
                tvVariant: overlay.tvVariant
                primary: model.externalPrimary
                focus: model.externalAutofocus
                label: overlay.texts ? overlay.texts.current.openInExternalPlayer : ""
                onTriggered: () => model.openExternal()
            }
            PlayerErrorAction {
                id: retryButton
                objectName: "playerErrorRetry"
                tvVariant: overlay.tvVariant
                primary: model.retryPrimary
                focus: model.retryAutofocus
                label: overlay.texts ? overlay.texts.current.retry : ""
                onTriggered: () => model.retry()
            }
        }
    }
}
