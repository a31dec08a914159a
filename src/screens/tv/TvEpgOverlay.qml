import QtQuick
import QtQuick.Controls
import Kivo

// The live TV screen's channel guide panel: a full-height sheet 440 wide at
// the right edge, the programmes around now for the channel that plays. The
// state (TvEpgOverlayState) holds the rows, the autofocus row and what a
// choice does; the host places the panel and takes Back.
FocusScope {
    id: panel
    objectName: "tvEpgOverlay"
    required property QtObject state

    width: state.panelWidth
    focus: true
    TvFocus.scope: true
    Component.onCompleted: {
        list.currentIndex = Math.max(0, Math.min(panel.state.autofocusIndex, list.count - 1))
        list.forceActiveFocus()
        Qt.callLater(panel.state.start)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.86)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Item {
        id: header
        x: 24
        y: 24
        width: parent.width - 48
        height: 56
        Column {
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                objectName: "tvEpgOverlayTitle"
                width: parent.width
                text: panel.state.title
                color: Theme.textMain
                style: Theme.headlineStrong
                elide: Text.ElideRight
            }
            Row {
                width: parent.width
                spacing: 8
                AppText {
                    width: Math.min(implicitWidth, parent.width - (busy.visible ? busy.width + 8 : 0))
                    text: panel.state.channelTitle
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                BusyIndicator {
                    id: busy
                    width: 18
                    height: 18
                    visible: panel.state.loading
                    running: visible
                }
            }
        }
        TvFocusable {
            id: closeButton
            objectName: "tvEpgOverlayClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            borderRadius: Theme.radiusPanel
            onSelected: panel.state.close()
            AppIcon {
                anchors.centerIn: parent
                size: 24
                name: "close"
                color: Theme.textMain
            }
        }
    }
    Rectangle {
        id: divider
        x: header.x
        anchors.top: header.bottom
        anchors.topMargin: 8
        width: header.width
        height: 1
        color: Theme.divider
    }

    AppText {
        objectName: "tvEpgOverlayEmpty"
        anchors.centerIn: list
        width: list.width
        horizontalAlignment: Text.AlignHCenter
        visible: list.count === 0
        text: panel.state.emptyText
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "tvEpgOverlayList"
        x: 16
        anchors.top: divider.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: parent.width - 32
        clip: true
        spacing: 6
        focus: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 40
        preferredHighlightEnd: height - 40
        model: panel.state.rows
        property bool placed: false
        onCountChanged: {
            // The guide arrives after the panel opens: start on its autofocus row once.
            if (!placed && count > 0) {
                placed = true
                currentIndex = Math.max(0, Math.min(panel.state.autofocusIndex, count - 1))
            }
        }
        delegate: TvFocusable {
            id: row
            required property var modelData
            required property int index
            objectName: "tvEpgOverlayRow:" + index
            readonly property string mark: modelData.mark || ""
            // Narrower by the focus scale: the focused row stays inside the list.
            width: ListView.view.width / Theme.tv.focusScale
            x: (ListView.view.width - width) / 2
            height: Math.max(60, texts.implicitHeight + 20)
            borderRadius: Theme.radiusLg
            onSelected: panel.state.select(index)
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusLg
                color: Theme.alpha(Theme.white, row.activeFocus ? 0.1 : (row.modelData.selected ? 0.07 : 0.04))
            }
            Column {
                id: texts
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: trailing.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: row.modelData.title || ""
                    color: Theme.textMain
                    style: Theme.body
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                AppText {
                    width: parent.width
                    text: row.modelData.subtitle || ""
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            AppIcon {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                visible: row.mark.length > 0
                name: row.mark === "live" ? "live_tv" : "replay"
                color: Theme.accentLabel
            }
        }
    }
}
