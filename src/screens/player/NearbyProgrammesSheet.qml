import QtQuick
import QtQuick.Controls
import Kivo

// The programmes before and after the one airing on the channel, over the
// full-screen player: a bottom sheet 62% of the height tall, at most 560
// wide in the desktop layout. Day headers in the accent; a tap on a
// programme hands it to the sheet's model (NearbyProgrammesSheetModel), which
// closes the sheet first. Escape, Back or a tap beside it closes it.
FocusScope {
    id: sheet
    objectName: "nearbyProgrammesSheet"
    required property NearbyProgrammesSheetModel model
    property bool desktop: true

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; sheet.model.close() }
    Keys.onBackPressed: (event) => { event.accepted = true; sheet.model.close() }
    Component.onCompleted: list.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.349)
        MouseArea {
            objectName: "nearbyProgrammesScrim"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: sheet.model.close()
        }
    }

    Rectangle {
        id: surface
        objectName: "nearbyProgrammesSurface"
        width: sheet.desktop ? Math.min(560, sheet.width) : sheet.width
        height: Math.round(sheet.height * 0.62)
        x: (sheet.width - width) / 2
        y: sheet.height - height
        radius: Theme.radiusSheet
        color: Theme.surface
        clip: true
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        AppModalDragHandle {
            id: handle
            dialogForm: false
        }

        Item {
            id: header
            anchors.top: handle.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: headerColumn.implicitHeight + 16
            Column {
                id: headerColumn
                anchors.left: parent.left
                anchors.right: spinner.visible ? spinner.left : parent.right
                anchors.leftMargin: 20
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    objectName: "nearbyProgrammesChannel"
                    width: parent.width
                    text: sheet.model.channelTitle
                    color: Theme.textMain
                    style: Theme.subtitleBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                AppText {
                    objectName: "nearbyProgrammesHint"
                    width: parent.width
                    text: sheet.model.hint
                    color: Theme.textSecondary
                    style: Theme.detail
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            BusyIndicator {
                id: spinner
                objectName: "nearbyProgrammesLoading"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                visible: sheet.model.loading
                running: visible
            }
        }

        Divider {
            id: divider
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
        }

        AppText {
            objectName: "nearbyProgrammesEmpty"
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            visible: list.count === 0
            text: sheet.model.emptyText
            color: Theme.textSecondary
            style: Theme.body
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }

        ListView {
            id: list
            objectName: "nearbyProgrammesList"
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            bottomMargin: 12
            clip: true
            focus: true
            model: sheet.model
            currentIndex: sheet.model.currentRow
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            Keys.onReturnPressed: sheet.model.pick(currentIndex)
            Keys.onEnterPressed: sheet.model.pick(currentIndex)
            Keys.onSpacePressed: sheet.model.pick(currentIndex)
            // The programme airing now in the middle, once the rows are laid out.
            function showCurrent() {
                if (sheet.model.currentRow >= 0 && count > sheet.model.currentRow)
                    positionViewAtIndex(sheet.model.currentRow, ListView.Center)
            }
            onCountChanged: Qt.callLater(showCurrent)
            Component.onCompleted: Qt.callLater(showCurrent)

            delegate: Item {
                id: row
                required property int index
                required property bool header
                required property string text
                required property bool spaced
                required property string status
                required property string chip
                required property string subtitle
                required property string icon
                readonly property bool airing: status === "airing"
                objectName: (header ? "nearbyDay:" : "nearbyRow:") + index
                width: ListView.view.width
                height: header ? dayLabel.implicitHeight + (spaced ? 22 : 10) : Math.max(64, lines.implicitHeight + 16)

                AppText {
                    id: dayLabel
                    visible: row.header
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    bottomPadding: 4
                    text: row.header ? row.text : ""
                    color: Theme.accentLabel
                    style: Theme.detailBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Rectangle {
                    anchors.fill: parent
                    visible: !row.header
                    color: Theme.textMain
                    opacity: tap.pressed ? 0.12 : tap.containsMouse || (list.activeFocus && list.currentIndex === row.index) ? 0.06 : 0
                }
                MouseArea {
                    id: tap
                    anchors.fill: parent
                    enabled: !row.header
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.model.pick(row.index)
                }

                Rectangle {
                    id: chipBox
                    objectName: "nearbyChip:" + row.index
                    visible: !row.header
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 64
                    height: 24
                    radius: Theme.radiusXs
                    color: row.airing ? Theme.alpha(Theme.success, 0.14) : Theme.alpha(Theme.white, 0.06)
                    border.width: 1
                    border.color: row.airing ? Theme.success : Theme.outline
                    AppText {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        text: row.chip
                        color: row.airing ? Theme.success : Theme.textSecondary
                        style: Theme.tinyBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                Column {
                    id: lines
                    visible: !row.header
                    anchors.left: chipBox.right
                    anchors.right: mark.visible ? mark.left : parent.right
                    anchors.leftMargin: 12
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    AppText {
                        objectName: "nearbyTitle:" + row.index
                        width: parent.width
                        text: row.header ? "" : row.text
                        color: Theme.textMain
                        style: row.airing ? Theme.bodyBold : Theme.body
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                    AppText {
                        width: parent.width
                        text: row.subtitle
                        color: Theme.textSecondary
                        style: Theme.detail
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                AppIcon {
                    id: mark
                    objectName: "nearbyMark:" + row.index
                    visible: !row.header && row.icon.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    size: 22
                    name: row.icon === "live" ? "sensors" : row.icon === "catchup" ? "history" : "schedule"
                    color: row.icon === "live" ? Theme.success : row.icon === "catchup" ? Theme.accent : Theme.textSecondary
                }
            }
        }
    }
}
