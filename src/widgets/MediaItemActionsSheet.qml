import QtQuick
import Kivo

// An item's action list: the drag handle (sheet) or a gap (anchored menu),
// the header with art, title and subtitle, a divider and the entries.
FocusScope {
    id: sheet
    objectName: "mediaItemActions"
    required property MediaItemActionsModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight
    focus: true

    Column {
        id: column
        width: parent.width
        AppModalDragHandle {
            visible: !sheet.viewModel.anchored
            dialogForm: !sheet.viewModel.sheetForm
            gapAbove: 10
            gapBelow: 12
            barWidth: 40
        }
        Item {
            visible: sheet.viewModel.anchored
            width: parent.width
            height: visible ? 14 : 0
        }
        Item {
            width: parent.width
            height: Math.max(art.height, heading.implicitHeight) + 24
            Rectangle {
                id: art
                x: 16
                y: 12
                width: sheet.viewModel.artPortrait ? 44 : 72
                height: sheet.viewModel.artPortrait ? 66 : 40
                radius: Theme.radiusMd
                clip: true
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.outline }
                    GradientStop { position: 1; color: Theme.sheetGlow }
                }
                KivoArt {
                    anchors.fill: parent
                    url: sheet.viewModel.artUrl
                    cacheWidth: sheet.viewModel.artDecodeWidth
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: sheet.viewModel.artUrl.length === 0
                    color: Theme.textSecondary
                    name: sheet.viewModel.placeholder === "series" ? "video_library"
                        : sheet.viewModel.placeholder === "live" ? "live_tv" : "movie"
                }
            }
            Column {
                id: heading
                anchors.left: art.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: art.verticalCenter
                spacing: 2
                AppText {
                    objectName: "actionsTitle"
                    width: parent.width
                    text: sheet.viewModel.title
                    style: Theme.leadBold
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                AppText {
                    width: parent.width
                    visible: text.length > 0
                    text: sheet.viewModel.subtitle
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                }
            }
        }
        Divider {
            width: parent.width
            color: Theme.outline
        }
        Repeater {
            model: sheet.viewModel
            delegate: MediaActionRow {
                required property int index
                required property var model
                objectName: "actionRow" + index
                width: column.width
                focus: index === 0
                icon: model.icon
                label: model.label
                active: model.active
                destructive: model.destructive
                onActivated: sheet.viewModel.activate(index)
            }
        }
        Item {
            width: parent.width
            height: 8
        }
    }
}
