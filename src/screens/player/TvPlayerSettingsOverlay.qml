import QtQuick
import QtQuick.Controls
import Kivo

// The 10-foot player's settings panel: a full-height sheet at the right edge
// of the picture, one page at a time. The state (TvPlayerSettingsOverlayState)
// holds the page, its rows, the autofocus row and what a choice does; this
// lays out the header, the divider, the page's rows and the footer hint. The
// host places it and takes Back: `state.handleBack()`, else it closes.
FocusScope {
    id: panel
    objectName: "tvPlayerSettings"
    required property QtObject state

    width: state.panelWidth
    focus: true
    TvFocus.scope: true
    Component.onCompleted: state.focusScope = panel

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.86)
    }
    // Pointers on the sheet stay there.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Item {
        id: header
        objectName: "tvPlayerSettingsHeader"
        x: 24
        y: 24
        width: parent.width - 48
        height: 48
        AppText {
            objectName: "tvPlayerSettingsTitle"
            anchors.left: parent.left
            anchors.right: closeIcon.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: panel.state.title
            color: Theme.textMain
            style: Theme.titleBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        // A pointer tap only: the close icon is no focus stop.
        AppIcon {
            id: closeIcon
            objectName: "tvPlayerSettingsClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            size: 28
            name: "close"
            color: Theme.textSecondary
            TapHandler { onTapped: panel.state.back() }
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
        id: hint
        objectName: "tvPlayerSettingsHint"
        x: header.x
        anchors.top: divider.bottom
        anchors.topMargin: visible ? 12 : 0
        width: header.width
        height: visible ? implicitHeight : 0
        visible: text.length > 0
        text: panel.state.hint
        color: Theme.textSecondary
        style: Theme.small
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "tvPlayerSettingsList"
        x: 16
        anchors.top: hint.bottom
        anchors.topMargin: 12
        anchors.bottom: footer.top
        anchors.bottomMargin: 12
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
        // A new page starts on its autofocus row; a rebuild of the same page
        // keeps the row the keys are on.
        property string shownPage: ""
        onModelChanged: {
            if (shownPage !== panel.state.page) {
                shownPage = panel.state.page
                currentIndex = Math.max(0, Math.min(panel.state.autofocusIndex, count - 1))
            } else {
                currentIndex = Math.max(0, Math.min(currentIndex, count - 1))
            }
        }
        delegate: TvFocusable {
            id: row
            required property var modelData
            required property int index
            objectName: "tvPlayerSettingsRow:" + index
            readonly property bool root: panel.state.onRoot
            readonly property string rowTitle: modelData.title || ""
            readonly property string rowSubtitle: modelData.subtitle || ""
            readonly property bool checked: modelData.selected === true
            readonly property bool autofocus: modelData.autofocus === true
            // Narrower by the focus scale: the focused row stays inside the list.
            width: ListView.view.width / Theme.tv.focusScale
            x: (ListView.view.width - width) / 2
            height: Math.max(56, texts.implicitHeight + 20)
            borderRadius: Theme.radiusLg
            onSelected: panel.state.select(index)

            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusLg
                color: Theme.alpha(Theme.white, row.activeFocus ? 0.1 : 0.04)
            }
            AppIcon {
                id: leading
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                size: 24
                visible: row.root
                name: row.modelData.icon || ""
                color: Theme.accentLabel
            }
            Column {
                id: texts
                anchors.left: row.root ? leading.right : parent.left
                anchors.leftMargin: 14
                anchors.right: trailing.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: row.rowTitle
                    color: row.checked ? Theme.accentLabel : Theme.textMain
                    style: row.checked ? Theme.bodyBold : Theme.body
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                AppText {
                    objectName: "tvPlayerSettingsValue:" + row.index
                    width: parent.width
                    visible: row.rowSubtitle.length > 0
                    text: row.rowSubtitle
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            AppIcon {
                id: trailing
                objectName: row.checked ? "tvPlayerSettingsCheck" : ""
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                name: row.root ? "chevron_right" : "check"
                color: row.root ? Theme.textSecondary : Theme.accentLabel
                visible: row.root || row.checked
            }
        }
    }

    AppText {
        id: footer
        objectName: "tvPlayerSettingsFooter"
        x: header.x
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: header.width
        text: panel.state.footer
        color: Theme.textSecondary
        style: Theme.small
        elide: Text.ElideRight
    }
}
