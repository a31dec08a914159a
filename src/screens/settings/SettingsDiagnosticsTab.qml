import QtQuick
import QtQuick.Controls
import Kivo

// The diagnostics tab: the journal's switches, its disk usage, sharing,
// copying, opening and clearing the log, and its recent lines.
Item {
    id: tab
    objectName: "settingsDiagnosticsTab"
    required property KivoRouter router
    required property Texts texts
    required property QtObject app
    readonly property var t: texts.current
    readonly property alias model: diagnostics

    SettingsDiagnosticsModel {
        id: diagnostics
        texts: tab.texts
        messenger: tab.app ? tab.app.messenger : null
    }

    // The tab's rectangle on the screen, where a share sheet points from.
    function screenRect() {
        const origin = tab.mapToGlobal(0, 0)
        return Qt.rect(origin.x, origin.y, tab.width, tab.height)
    }

    Flickable {
        id: scroller
        objectName: "settingsDiagnosticsList"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 0

            AppText {
                width: parent.width
                text: tab.t.diagnosticsLogging
                style: Theme.headingStrong
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 8 }
            AppText {
                width: parent.width
                text: tab.t.diagnosticsPrivacyNotice
                color: Theme.textSecondary
                style: Theme.body
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 8 }
            SettingsSwitchListTile {
                id: logging
                objectName: "diagnosticsLoggingSwitch"
                width: parent.width
                contentPadding: 0
                title: tab.t.diagnosticsLogging
                subtitle: tab.t.diagnosticsLoggingSubtitle
                value: diagnostics.loggingEnabled
                enabled: !diagnostics.busy
                focus: true
                onChanged: (v) => diagnostics.setLoggingEnabled(v)
                KeyNavigation.down: verbose
            }
            SettingsSwitchListTile {
                id: verbose
                objectName: "diagnosticsVerboseSwitch"
                width: parent.width
                contentPadding: 0
                title: tab.t.diagnosticsVerboseHitch
                subtitle: tab.t.diagnosticsVerboseHitchSubtitle
                value: diagnostics.verboseHitch
                enabled: diagnostics.loggingEnabled && !diagnostics.busy
                onChanged: (v) => diagnostics.setVerboseHitchOn(v)
                KeyNavigation.up: logging
                KeyNavigation.down: shareButton
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "diagnosticsStorage"
                width: parent.width
                text: diagnostics.storageText
                color: Theme.textSecondary
                style: Theme.body
            }
            Item { width: 1; height: 12 }
            Flow {
                width: parent.width
                spacing: 8
                AppActionButton {
                    id: shareButton
                    objectName: "diagnosticsShare"
                    variant: 0
                    icon: "share"
                    label: tab.t.diagnosticsShareLog
                    enabled_: !diagnostics.busy
                    onPressed: () => diagnostics.share(tab.screenRect())
                    KeyNavigation.up: verbose
                    KeyNavigation.right: copyButton
                }
                AppActionButton {
                    id: copyButton
                    objectName: "diagnosticsCopy"
                    variant: 2
                    icon: "content_copy"
                    label: tab.t.diagnosticsCopyLog
                    enabled_: !diagnostics.busy
                    onPressed: () => diagnostics.copy()
                    KeyNavigation.up: verbose
                    KeyNavigation.left: shareButton
                    KeyNavigation.right: diagnostics.showOpenFolder ? folderButton : clearButton
                }
                AppActionButton {
                    id: folderButton
                    objectName: "diagnosticsOpenFolder"
                    visible: diagnostics.showOpenFolder
                    variant: 2
                    icon: "folder_open"
                    label: tab.t.diagnosticsOpenFolder
                    enabled_: !diagnostics.busy
                    onPressed: () => diagnostics.openFolder()
                    KeyNavigation.up: verbose
                    KeyNavigation.left: copyButton
                    KeyNavigation.right: clearButton
                }
                AppActionButton {
                    id: clearButton
                    objectName: "diagnosticsClear"
                    variant: 2
                    icon: "delete"
                    label: tab.t.diagnosticsClearLogs
                    enabled_: !diagnostics.busy
                    onPressed: () => diagnostics.clear()
                    KeyNavigation.up: verbose
                    KeyNavigation.left: diagnostics.showOpenFolder ? folderButton : copyButton
                }
            }
            Item { width: 1; height: 8 }
            AppText {
                width: parent.width
                text: tab.t.diagnosticsShareHint
                color: Theme.textSecondary
                style: Theme.small
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 24 }
            AppText {
                width: parent.width
                text: tab.t.diagnosticsRecentEntries
                style: Theme.headingStrong
            }
            Item { width: 1; height: 12 }
            Rectangle {
                objectName: "diagnosticsNoEntries"
                visible: diagnostics.lines.length === 0
                width: parent.width
                height: visible ? emptyText.implicitHeight + 32 : 0
                radius: Theme.radiusField
                color: Theme.raised
                AppText {
                    id: emptyText
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.t.diagnosticsNoEntries
                    color: Theme.textSecondary
                    style: Theme.body
                }
            }
            Rectangle {
                objectName: "diagnosticsViewer"
                visible: diagnostics.lines.length > 0
                width: parent.width
                height: visible ? Math.min(360, lineList.contentHeight + 24) : 0
                radius: Theme.radiusField
                color: Theme.surface
                border.color: Theme.outline
                border.width: 1
                ListView {
                    id: lineList
                    objectName: "diagnosticsLines"
                    anchors.fill: parent
                    anchors.margins: 12
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: diagnostics.lines
                    ScrollBar.vertical: ScrollBar {}
                    delegate: AppText {
                        required property string modelData
                        width: lineList.width - 12
                        text: modelData
                        font.family: "monospace"
                        style: Theme.caption
                        lineHeight: 1.35
                        wrapMode: Text.WrapAnywhere
                        bottomPadding: 6
                    }
                }
            }
        }
    }
}
