import QtQuick
import QtQuick.Controls
import Kivo

// The TV player's library search panel: a full-height sheet 440 wide at the
// left edge. Text typed on the paired phone searches the library; the state
// (TvLibrarySearchOverlayState) runs the searches and plays or opens the
// chosen result. The host places the panel and takes Back.
FocusScope {
    id: panel
    objectName: "tvLibrarySearchOverlay"
    required property QtObject state
    required property KivoRouter router

    width: state.panelWidth
    focus: true
    TvFocus.scope: true
    Component.onCompleted: {
        panel.placeFocus()
        Qt.callLater(function() {
            if (panel.visible)
                panel.state.start()
        })
    }

    function placeFocus() {
        if (list.count > 0 || !phoneButton.visible)
            list.forceActiveFocus()
        else
            phoneButton.forceActiveFocus()
    }

    Connections {
        target: panel.state
        function onRemoteWanted() {
            PhoneRemoteEntry.open(panel.router, function(text) { panel.state.runSearch(text) })
        }
    }
    Connections {
        target: list
        function onCountChanged() {
            if (list.count > 0 && phoneButton.activeFocus)
                list.forceActiveFocus()
        }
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
            objectName: "tvLibrarySearchTitle"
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
            objectName: "tvLibrarySearchClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            borderRadius: Theme.radiusPanel
            KeyNavigation.down: phoneButton.visible ? phoneButton : list
            onSelected: panel.state.close()
            AppIcon {
                anchors.centerIn: parent
                size: 24
                name: "close"
                color: Theme.textMain
            }
        }
    }

    Column {
        id: top
        x: header.x
        anchors.top: header.bottom
        anchors.topMargin: 4
        width: header.width
        spacing: 12
        AppText {
            objectName: "tvLibrarySearchQuery"
            width: parent.width
            text: panel.state.query.length > 0 ? panel.state.query : panel.state.phoneLabel
            color: panel.state.query.length > 0 ? Theme.white : Theme.textSecondary
            style: panel.state.query.length > 0 ? Theme.leadBold : Theme.leadStrong
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
        TvFocusable {
            id: phoneButton
            objectName: "tvLibrarySearchPhone"
            visible: panel.state.phoneButton
            width: phoneLabel.implicitWidth + 40
            height: 44
            borderRadius: Theme.radiusLg
            KeyNavigation.up: closeButton
            KeyNavigation.down: list
            onSelected: panel.state.reopenRemote()
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusLg
                color: Theme.alpha(Theme.white, phoneButton.activeFocus ? 0.16 : 0.08)
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    name: "mobile"
                    color: Theme.textMain
                }
                AppText {
                    id: phoneLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.state.phoneLabel
                    color: Theme.textMain
                    style: Theme.bodyStrong
                }
            }
        }
    }
    Rectangle {
        id: divider
        x: header.x
        anchors.top: top.bottom
        anchors.topMargin: 12
        width: header.width
        height: 1
        color: Theme.divider
    }

    BusyIndicator {
        objectName: "tvLibrarySearchBusy"
        anchors.centerIn: list
        visible: panel.state.searching
        running: visible
    }
    AppText {
        objectName: "tvLibrarySearchEmpty"
        anchors.centerIn: list
        width: list.width
        horizontalAlignment: Text.AlignHCenter
        visible: !panel.state.searching && list.count === 0
        text: panel.state.emptyText
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "tvLibrarySearchList"
        x: 16
        anchors.top: divider.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: parent.width - 32
        clip: true
        spacing: 6
        focus: true
        visible: !panel.state.searching
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 40
        preferredHighlightEnd: height - 40
        KeyNavigation.up: phoneButton.visible ? phoneButton : closeButton
        model: panel.state.rows
        delegate: TvTitleRow {
            objectName: "tvLibrarySearchRow:" + index
            // Narrower by the focus scale: the focused row stays inside the list.
            width: ListView.view.width / Theme.tv.focusScale
            x: (ListView.view.width - width) / 2
            onSelected: panel.state.select(index)
        }
    }
}
