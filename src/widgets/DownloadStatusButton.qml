import QtQuick
import QtQuick.Controls
import Kivo

// An item's download button: it mirrors the item's task (colour, icon,
// label, a ring while downloading) and acts on it when pressed. With
// `showLabel` in its model it is an outlined button with its label.
FocusScope {
    id: root
    property DownloadStatusButtonModel viewModel: null
    // Off when a TV focus stop around the button takes the focus and the keys.
    property bool takesFocus: true
    // The icon colour of states without a colour of their own.
    property color idleColor: Theme.textMain
    readonly property color toneColor: {
        switch (viewModel?.tone ?? 0) {
        case 1: return Theme.accent
        case 2: return Theme.textSecondary
        case 3: return Theme.warning
        default: return idleColor
        }
    }
    objectName: viewModel?.identityKey ?? ""
    implicitWidth: viewModel?.showLabel ? labelled.implicitWidth : iconOnly.implicitWidth
    implicitHeight: viewModel?.showLabel ? labelled.implicitHeight : iconOnly.implicitHeight

    // The ring of a running download: determinate with a known progress.
    component ProgressRing: Item {
        id: ring
        property bool determinate: false
        property real value: 0
        implicitWidth: 20
        implicitHeight: 20
        BusyIndicator {
            anchors.fill: parent
            visible: !ring.determinate
            running: visible
            palette.dark: Theme.accent
        }
        Canvas {
            id: arc
            anchors.fill: parent
            visible: ring.determinate
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 2.5
                ctx.strokeStyle = Theme.accent
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * ring.value)
                ctx.stroke()
            }
        }
        onValueChanged: arc.requestPaint()
    }

    Button {
        id: labelled
        objectName: "downloadStatusLabelled"
        visible: !!root.viewModel?.showLabel
        flat: false
        focus: visible && root.takesFocus
        focusPolicy: root.takesFocus ? Qt.StrongFocus : Qt.NoFocus
        text: root.viewModel?.label ?? ""
        icon.source: root.viewModel && !root.viewModel.downloading ? "qrc:/kivo/icons/" + root.viewModel.icon + ".svg" : ""
        icon.color: root.toneColor
        leftPadding: root.viewModel?.downloading ? ringInLabel.width + 16 : horizontalPadding
        ProgressRing {
            id: ringInLabel
            visible: !!root.viewModel?.downloading
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            determinate: !!root.viewModel?.hasProgress
            value: root.viewModel?.progress ?? 0
        }
        onClicked: if (root.viewModel) root.viewModel.activate()
    }
    IconButton {
        id: iconOnly
        objectName: "downloadStatusIcon"
        visible: !root.viewModel?.showLabel
        focus: visible && root.takesFocus
        focusPolicy: root.takesFocus ? Qt.StrongFocus : Qt.NoFocus
        iconName: root.viewModel?.downloading ? "" : (root.viewModel?.icon ?? "")
        iconColor: root.toneColor
        tip: root.viewModel?.shownTooltip ?? ""
        ProgressRing {
            visible: !!root.viewModel?.downloading
            anchors.centerIn: parent
            determinate: !!root.viewModel?.hasProgress
            value: root.viewModel?.progress ?? 0
        }
        onClicked: if (root.viewModel) root.viewModel.activate()
    }
}
