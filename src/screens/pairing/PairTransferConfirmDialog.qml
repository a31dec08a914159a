import QtQuick
import QtQuick.Controls
import Kivo

// The confirm dialog of a push or a pull: what travels, the two modes with
// their previews, the sync settings and, for a push, a new profile.
FocusScope {
    id: dialog
    objectName: "pairTransferConfirm"
    required property var viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})

    implicitHeight: Math.min(column.implicitHeight + 48, 640)
    focus: true

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 12
            AppText {
                objectName: "pairConfirmTitle"
                width: parent.width
                text: dialog.viewModel.title
                style: Theme.titleBold
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "pairConfirmBody"
                width: parent.width
                text: dialog.viewModel.body
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: dialog.t.devicePairImportModeTitle || ""
                style: Theme.item
                font.bold: true
                wrapMode: Text.Wrap
            }
            Repeater {
                model: [
                    { mode: "merge", title: dialog.t.importSourcesMerge || "", body: dialog.t.importSourcesMergeBody || "",
                      lines: dialog.viewModel.mergeLines, warn: false },
                    { mode: "replace", title: dialog.t.importSourcesReplace || "", body: dialog.t.importSourcesReplaceBody || "",
                      lines: dialog.viewModel.replaceLines, warn: dialog.viewModel.replaceWarn }
                ]
                delegate: Rectangle {
                    id: tile
                    required property var modelData
                    readonly property bool selected: dialog.viewModel.mode === modelData.mode
                    objectName: "pairMode:" + modelData.mode
                    width: column.width
                    height: tileColumn.implicitHeight + 24
                    radius: Theme.radiusLg
                    color: Theme.raised
                    border.width: selected ? 2 : 1
                    border.color: selected ? (modelData.warn ? Theme.warning : Theme.accent) : Theme.outline
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.accent
                        opacity: tile.selected ? 0.08 : 0
                    }
                    Column {
                        id: tileColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 4
                        ChoiceRow {
                            width: parent.width
                            label: tile.modelData.title
                            detail: tile.modelData.body
                            wrap: true
                            checked: tile.selected
                            onActivated: dialog.viewModel.chooseMode(tile.modelData.mode)
                        }
                        Repeater {
                            model: tile.modelData.lines
                            delegate: AppText {
                                required property string modelData
                                x: 12
                                width: tileColumn.width - 12
                                text: "• " + modelData
                                color: Theme.textSecondary
                                style: Theme.small
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        z: -1
                        onClicked: dialog.viewModel.chooseMode(tile.modelData.mode)
                    }
                }
            }
            AppText {
                objectName: "pairConfirmWarning"
                visible: text.length > 0
                width: parent.width
                text: dialog.viewModel.warning
                color: Theme.warning
                style: Theme.body
                wrapMode: Text.Wrap
            }
            ChoiceRow {
                objectName: "pairIncludeSync"
                visible: dialog.viewModel.syncOffered
                width: parent.width
                multiple: true
                label: dialog.t.devicePairIncludeSyncSettings || ""
                checked: dialog.viewModel.includeSync
                onActivated: dialog.viewModel.includeSync = !dialog.viewModel.includeSync
            }
            ChoiceRow {
                objectName: "pairAddAsNewProfile"
                visible: dialog.viewModel.push
                width: parent.width
                multiple: true
                wrap: true
                label: dialog.t.devicePairAddAsNewProfile || ""
                detail: dialog.t.devicePairAddAsNewProfileBlurb || ""
                checked: dialog.viewModel.addAsNewProfile
                onActivated: dialog.viewModel.addAsNewProfile = !dialog.viewModel.addAsNewProfile
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                AppActionButton {
                    objectName: "pairConfirmCancel"
                    label: dialog.t.cancel || ""
                    variant: 3
                    onPressed: function() { dialog.viewModel.cancel() }
                }
                AppActionButton {
                    objectName: "pairConfirmTransfer"
                    label: dialog.t.devicePairConfirmTransfer || ""
                    focus: true
                    onPressed: function() { dialog.viewModel.confirm() }
                }
            }
        }
    }
}
