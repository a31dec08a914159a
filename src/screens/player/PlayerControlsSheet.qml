import QtQuick
import QtQuick.Controls
import Kivo

// The controls' own sheets over the picture: the keyboard shortcuts (a
// bottom sheet, at most 560 wide and 85% of the height) and the speed
// picker (a side panel on screens at least 560 wide, else a bottom sheet).
// The state (GesturePlayerControlsState) holds the rows and what a tap does.
FocusScope {
    id: sheet
    objectName: "playerControlsSheet:" + kind
    required property GesturePlayerControlsState controls
    readonly property string kind: controls.sheet
    readonly property bool side: kind === "speed" && width >= 560

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; sheet.controls.closeSheet() }
    Keys.onBackPressed: (event) => { event.accepted = true; sheet.controls.closeSheet() }
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.349)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: sheet.controls.closeSheet()
        }
    }

    Rectangle {
        id: surface
        objectName: "playerControlsSheetSurface"
        width: sheet.side ? sheet.controls.overlayPanelWidth(sheet.width) : Math.min(560, sheet.width)
        height: sheet.side ? sheet.height : Math.min(content.implicitHeight, sheet.height * 0.85)
        x: sheet.side ? sheet.width - width : (sheet.width - width) / 2
        y: sheet.side ? 0 : sheet.height - height
        radius: Theme.radiusCard
        color: Theme.alpha(Theme.surface, 0.96)
        clip: true
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Flickable {
            anchors.fill: parent
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: parent.contentHeight > parent.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            Column {
                id: content
                width: parent.width
                bottomPadding: 16

                Item {
                    width: parent.width
                    height: 18
                    visible: !sheet.side
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 10
                        width: 40
                        height: 4
                        radius: height / 2
                        color: Theme.textSecondary
                    }
                }

                // The title: centred on the shortcuts sheet, with a close
                // button on the speed picker.
                Item {
                    width: parent.width
                    height: 56
                    AppText {
                        objectName: "playerControlsSheetTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.right: closeButton.visible ? closeButton.left : parent.right
                        anchors.rightMargin: 16
                        horizontalAlignment: sheet.kind === "shortcuts" ? Text.AlignHCenter : Text.AlignLeft
                        text: sheet.controls.sheetTitle
                        color: Theme.textMain
                        style: Theme.subtitleBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    PlayerChromeButton {
                        id: closeButton
                        objectName: "playerControlsSheetClose"
                        visible: sheet.kind === "speed"
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        onActivated: sheet.controls.closeSheet()
                    }
                }

                AppText {
                    visible: sheet.kind === "speed"
                    width: parent.width
                    leftPadding: 16
                    rightPadding: 16
                    bottomPadding: 8
                    text: sheet.controls.speedHint
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.WordWrap
                }
                Rectangle {
                    visible: sheet.kind === "speed"
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }

                Repeater {
                    model: sheet.kind === "shortcuts" ? sheet.controls.shortcutRows : []
                    delegate: Item {
                        required property var modelData
                        required property int index
                        objectName: "playerShortcut:" + index
                        width: content.width
                        height: Math.max(36, description.implicitHeight + 12)
                        AppText {
                            id: keys
                            anchors.left: parent.left
                            anchors.leftMargin: 24
                            anchors.verticalCenter: parent.verticalCenter
                            width: 116
                            text: modelData.keys
                            color: Theme.accentLabel
                            style: Theme.bodyBold
                        }
                        AppText {
                            id: description
                            anchors.left: keys.right
                            anchors.right: parent.right
                            anchors.rightMargin: 24
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.description
                            color: Theme.textMain
                            style: Theme.body
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                Repeater {
                    model: sheet.kind === "speed" ? sheet.controls.speedRows : []
                    delegate: Item {
                        id: speedRow
                        required property var modelData
                        required property int index
                        objectName: "playerSpeed:" + modelData.label
                        readonly property bool selected: modelData.current === true
                        width: content.width
                        height: 48
                        Rectangle {
                            anchors.fill: parent
                            color: Theme.textMain
                            opacity: rowMouse.pressed ? 0.12 : rowMouse.containsMouse ? 0.06 : 0
                        }
                        MouseArea {
                            id: rowMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: sheet.controls.chooseSpeed(speedRow.modelData.rate)
                        }
                        // The box: whether a tap on the speed chip reaches this speed.
                        Rectangle {
                            id: box
                            objectName: "playerSpeedBox:" + speedRow.modelData.label
                            readonly property bool checked: speedRow.modelData.inCycle === true
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: Theme.radiusXs
                            color: checked ? Theme.accent : "transparent"
                            border.width: checked ? 0 : 2
                            border.color: Theme.textSecondary
                            AppIcon {
                                anchors.centerIn: parent
                                visible: box.checked
                                size: 16
                                name: "check"
                                color: Theme.white
                            }
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -10
                                cursorShape: Qt.PointingHandCursor
                                onClicked: sheet.controls.toggleCycleSpeed(speedRow.modelData.rate)
                            }
                        }
                        AppText {
                            anchors.left: box.right
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: speedRow.modelData.label
                            color: speedRow.selected ? Theme.accentLabel : Theme.textMain
                            style: speedRow.selected ? Theme.itemBold : Theme.item
                        }
                        AppIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            visible: speedRow.selected
                            size: 22
                            name: "check"
                            color: Theme.accent
                        }
                    }
                }
            }
        }
    }
}
