import QtQuick
import QtQuick.Controls
import Kivo

// The cast device sheet over the player: a side panel on screens at least
// 560 wide, else a bottom sheet of half the height. The model
// (CastDeviceSheet) lists the devices and runs the session card; this lays
// out the barrier, the header, the busy bar, the error and the list.
FocusScope {
    id: sheet
    objectName: "castDeviceSheet"
    required property QtObject model
    readonly property bool side: model.sidePanel(width)
    readonly property var labels: model.labels
    readonly property color accent: Theme.accentBright
    readonly property color textMain: Theme.textMain
    readonly property color textSecondary: Theme.textSecondary

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; sheet.model.dismiss() }
    Keys.onBackPressed: (event) => { event.accepted = true; sheet.model.dismiss() }
    Component.onCompleted: forceActiveFocus()

    // The barrier: a tap outside closes the sheet.
    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.349)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            // Hovers stop here, so the chrome's tooltips close.
            hoverEnabled: true
            onClicked: sheet.model.dismiss()
        }
    }

    Rectangle {
        id: surface
        objectName: "castDeviceSheetSurface"
        width: sheet.side ? sheet.model.panelWidth(sheet.width) : Math.min(560, sheet.width)
        height: sheet.side ? sheet.height : sheet.height / 2
        x: sheet.side ? sheet.width - width : (sheet.width - width) / 2
        y: sheet.side ? 0 : sheet.height - height
        radius: Theme.radiusCard
        color: Theme.alpha(Theme.surface, sheet.side ? 0.94 : 0.96)
        clip: true

        // Square corners on the screen's edge.
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.radius
            color: parent.color
            visible: sheet.side
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
            visible: !sheet.side
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        // The start of the slide is set once, so a later change of size
        // leaves the sheet in place.
        transform: Translate { id: slide }
        Component.onCompleted: {
            slide.x = sheet.side ? surface.width : 0
            slide.y = sheet.side ? 0 : surface.height
            enter.start()
        }
        ParallelAnimation {
            id: enter
            NumberAnimation { target: slide; property: "x"; to: 0; duration: 180; easing.type: Easing.OutCubic }
            NumberAnimation { target: slide; property: "y"; to: 0; duration: 180; easing.type: Easing.OutCubic }
        }

        Column {
            id: frame
            anchors.fill: parent

            Item {
                width: parent.width
                height: sheet.side ? 0 : 18
                visible: !sheet.side
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 10
                    width: 40
                    height: 4
                    radius: height / 2
                    color: sheet.textSecondary
                }
            }

            Item {
                id: header
                width: parent.width
                height: 56
                AppText {
                    objectName: "castSheetTitle"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: closeButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.labels.title
                    color: sheet.textMain
                    style: Theme.subtitleBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                PlayerChromeButton {
                    id: closeButton
                    objectName: "castSheetClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tip: sheet.labels.close
                    onActivated: sheet.model.dismiss()
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
            ProgressBar {
                objectName: "castSheetBusy"
                width: parent.width
                height: visible ? 3 : 0
                visible: sheet.model.busy
                indeterminate: true
            }
            AppText {
                objectName: "castSheetError"
                x: 16
                width: parent.width - 32
                visible: sheet.model.error.length > 0
                topPadding: 8
                bottomPadding: 4
                text: sheet.model.error
                color: Theme.danger
                style: Theme.detail
                wrapMode: Text.Wrap
            }

            Flickable {
                id: list
                objectName: "castSheetList"
                width: parent.width
                height: frame.height - y
                clip: true
                contentWidth: width
                contentHeight: rows.implicitHeight + 16
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                Column {
                    id: rows
                    y: 8
                    width: list.width

                    CastSessionCard {
                        x: 12
                        width: parent.width - 24
                        visible: sheet.model.sessionConnected
                        model: sheet.model
                    }

                    Item {
                        objectName: "castSheetSearching"
                        width: parent.width
                        height: 56
                        visible: sheet.model.searching
                        BusyIndicator {
                            id: spinner
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24
                            height: 24
                            running: parent.visible
                        }
                        AppText {
                            anchors.left: spinner.right
                            anchors.leftMargin: 16
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.labels.searching
                            color: sheet.textSecondary
                            style: Theme.body
                            wrapMode: Text.Wrap
                        }
                    }

                    Item {
                        objectName: "castSheetNoDevices"
                        width: parent.width
                        height: Math.max(56, noneText.implicitHeight + 24)
                        visible: sheet.model.noDevices
                        AppIcon {
                            id: noneIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "tv_off"
                            size: 24
                            color: sheet.textSecondary
                        }
                        AppText {
                            id: noneText
                            anchors.left: noneIcon.right
                            anchors.leftMargin: 16
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.labels.noDevices
                            color: sheet.textSecondary
                            style: Theme.body
                            wrapMode: Text.Wrap
                        }
                    }

                    Repeater {
                        model: sheet.model.devices
                        delegate: CastDeviceRow {
                            required property var modelData
                            objectName: "castDevice:" + modelData.name
                            width: rows.width
                            iconName: modelData.icon
                            title: modelData.name
                            subtitle: modelData.protocolLabel
                            current: modelData.current
                            enabled: !sheet.model.busy
                            accent: sheet.accent
                            textMain: sheet.textMain
                            textSecondary: sheet.textSecondary
                            onPicked: sheet.model.connectTo(modelData.id)
                        }
                    }

                    CastDeviceRow {
                        objectName: "castGoogleCastPicker"
                        width: rows.width
                        visible: sheet.model.googleCastPicker
                        iconName: "cast"
                        title: sheet.labels.googleCastPicker
                        subtitle: sheet.labels.googleCast
                        enabled: !sheet.model.busy
                        accent: sheet.accent
                        textMain: sheet.textMain
                        textSecondary: sheet.textSecondary
                        onPicked: sheet.model.chooseGoogleCastPicker()
                    }
                }
            }
        }
    }
}
