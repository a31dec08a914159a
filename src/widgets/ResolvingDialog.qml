import QtQuick
import QtQuick.Controls
import Kivo

// A spinner and its text while a lookup runs; the caller closes it.
FocusScope {
    id: dialog
    objectName: "resolvingDialog"
    required property ResolvingDialogModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: row.implicitHeight + 48
    focus: true
    // Back and Escape stay here: the dialog closes only with its lookup.
    Keys.onEscapePressed: (event) => { event.accepted = true }
    Keys.onBackPressed: (event) => { event.accepted = true }

    Row {
        id: row
        x: 24
        y: 24
        spacing: 16
        BusyIndicator {
            objectName: "resolvingSpinner"
            anchors.verticalCenter: parent.verticalCenter
            width: dialog.viewModel.spinnerSize
            height: dialog.viewModel.spinnerSize
            running: true
        }
        AppText {
            objectName: "resolvingText"
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.viewModel.label
            style: Theme.body
        }
    }

    // The lookup starts once this frame is up.
    Connections {
        target: dialog.Window.window
        enabled: target !== null
        function onFrameSwapped() { dialog.viewModel.markPainted() }
    }
    Component.onCompleted: {
        if (!dialog.Window.window)
            dialog.viewModel.markPainted()
    }
}
