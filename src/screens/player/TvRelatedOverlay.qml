import QtQuick
import QtQuick.Controls
import Kivo

// The TV player's "More like this" panel: a full-height sheet 440 wide at
// the left edge. The state (TvRelatedOverlayState) follows the playing item
// and plays or opens the chosen title; the host places the panel and takes Back.
FocusScope {
    id: panel
    objectName: "tvRelatedOverlay"
    required property QtObject state

    width: state.panelWidth
    focus: true
    TvFocus.scope: true
    Component.onCompleted: list.forceActiveFocus()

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
            objectName: "tvRelatedTitle"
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
            objectName: "tvRelatedClose"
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
        objectName: "tvRelatedEmpty"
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
        objectName: "tvRelatedList"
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
        KeyNavigation.up: closeButton
        model: panel.state.rows
        delegate: TvTitleRow {
            objectName: "tvRelatedRow:" + index
            // Narrower by the focus scale: the focused row stays inside the list.
            width: ListView.view.width / Theme.tv.focusScale
            x: (ListView.view.width - width) / 2
            onSelected: panel.state.select(index)
        }
    }
}
