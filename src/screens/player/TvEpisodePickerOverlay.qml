import QtQuick
import QtQuick.Controls
import Kivo

// The TV player's episode panel: a full-height sheet 440 wide at the left
// edge, with season chips when the series has several seasons and the
// episodes of the chosen one. The state (TvEpisodePickerState) loads the
// series and plays the chosen episode; the host places the panel and takes Back.
FocusScope {
    id: panel
    objectName: "tvEpisodePicker"
    required property QtObject state

    width: state.panelWidth
    focus: true
    TvFocus.scope: true
    Component.onCompleted: {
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
        AppText {
            objectName: "tvEpisodePickerTitle"
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: panel.state.title
            color: Theme.textMain
            style: Theme.headlineStrong
            elide: Text.ElideRight
        }
        TvFocusable {
            id: closeButton
            objectName: "tvEpisodePickerClose"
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

    ListView {
        id: chips
        objectName: "tvEpisodePickerSeasons"
        x: header.x
        anchors.top: header.bottom
        anchors.topMargin: 8
        width: header.width
        height: visible ? 48 : 0
        visible: count > 1
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.state.seasons
        KeyNavigation.down: list
        delegate: TvFocusable {
            id: chip
            required property var modelData
            required property int index
            objectName: "tvEpisodePickerSeason:" + index
            width: chipText.implicitWidth + 32
            height: 40
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            borderRadius: Theme.radiusLg
            onSelected: {
                panel.state.selectSeason(index)
                list.kept = Math.max(0, Math.min(panel.state.autofocusIndex, list.count - 1))
                list.currentIndex = list.kept
            }
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusLg
                color: chip.modelData.selected ? Theme.alpha(Theme.accent, 0.3) : Theme.alpha(Theme.white, 0.06)
            }
            AppText {
                id: chipText
                anchors.centerIn: parent
                text: chip.modelData.name || ""
                color: Theme.textMain
                style: Theme.small
            }
        }
    }

    Rectangle {
        id: divider
        x: header.x
        anchors.top: chips.bottom
        anchors.topMargin: 8
        width: header.width
        height: 1
        color: Theme.divider
    }

    BusyIndicator {
        objectName: "tvEpisodePickerLoading"
        anchors.centerIn: list
        visible: panel.state.loading
        running: visible
    }

    AppText {
        objectName: "tvEpisodePickerEmpty"
        anchors.centerIn: list
        width: list.width
        horizontalAlignment: Text.AlignHCenter
        visible: !panel.state.loading && list.count === 0
        text: panel.state.emptyText
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "tvEpisodePickerList"
        x: 16
        anchors.top: divider.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: parent.width - 32
        clip: true
        focus: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 40
        preferredHighlightEnd: height - 40
        model: panel.state.rows
        KeyNavigation.up: chips.visible ? chips : null
        property bool placed: false
        property bool settled: false
        // The row that last held the focus; a rebuilt list goes back to it.
        property int kept: 0
        function place() {
            kept = Math.max(0, Math.min(panel.state.autofocusIndex, count - 1))
            currentIndex = kept
            positionViewAtIndex(currentIndex, ListView.Beginning)
            settled = true
            if (currentItem)
                currentItem.forceActiveFocus()
        }
        onModelChanged: {
            if (!settled || count === 0)
                return
            currentIndex = Math.max(0, Math.min(kept, count - 1))
            if (list.activeFocus && currentItem)
                currentItem.forceActiveFocus()
        }
        onCountChanged: {
            // The series arrives after the panel opens: start on the playing episode once.
            if (!placed && count > 0) {
                placed = true
                Qt.callLater(list.place)
            }
        }
        delegate: TvFocusable {
            id: row
            required property var modelData
            required property int index
            objectName: "tvEpisodePickerRow:" + index
            // Narrower by the focus scale: the focused row stays inside the list.
            width: ListView.view.width / Theme.tv.focusScale
            x: (ListView.view.width - width) / 2
            height: panel.state.rowExtent
            borderRadius: Theme.radiusLg
            onSelected: panel.state.select(index)
            onActiveFocusChanged: {
                if (activeFocus && list.settled)
                    list.kept = index
            }
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.bottomMargin: 3
                radius: Theme.radiusLg
                color: Theme.alpha(Theme.white, row.activeFocus ? 0.1 : 0.04)
            }
            AppText {
                id: lead
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                text: row.modelData.number || ""
                color: row.modelData.playing ? Theme.accentLabel : Theme.textSecondary
                style: Theme.bodyStrong
            }
            Column {
                anchors.left: lead.right
                anchors.leftMargin: 8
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
                visible: !!row.modelData.playing
                name: "play_arrow-fill"
                color: Theme.accentLabel
            }
        }
    }
}
