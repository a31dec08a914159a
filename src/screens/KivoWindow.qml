import QtQuick
import QtQuick.Controls
import Kivo

// The one application window: the root navigator over the whole window.
ApplicationWindow {
    id: window
    objectName: "kivoWindow"
    required property QtObject router
    required property QtObject library
    required property QtObject texts
    required property QtObject messenger
    required property QtObject modals

    title: "KIVO"
    visible: true
    width: 1280
    height: 720
    minimumWidth: 960
    minimumHeight: 600
    color: "#0B0C0F"

    ShellViewModel {
        id: shellModel
        router: window.router
        library: window.library
        texts: window.texts
    }

    RouteStack {
        id: rootStack
        objectName: "rootStack"
        anchors.fill: parent
        router: window.router
        shell: shellModel
        texts: window.texts
        scope: -1
    }

    AppModalLayer {
        host: window.modals
    }
    SnackBarHost {
        messenger: window.messenger
    }
}
