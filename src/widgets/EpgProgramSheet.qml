import QtQuick
import QtQuick.Controls
import Kivo

// One guide programme: picture, title, channel, time line, reminder mark,
// description and the buttons that fit the programme's time.
FocusScope {
    id: sheet
    objectName: "epgProgramSheet"
    required property EpgProgramSheetModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 16
    focus: true

    Column {
        id: column
        x: 20
        width: parent.width - 40
        spacing: 10

        AppModalDragHandle {
            x: -20
            width: sheet.width
            dialogForm: sheet.viewModel.dialogForm
        }
        Rectangle {
            objectName: "epgProgramPicture"
            visible: sheet.viewModel.imageUrl.length > 0
            width: parent.width
            height: visible ? width * 9 / 16 : 0
            radius: Theme.radiusLg
            clip: true
            color: Theme.raised
            AppIcon { anchors.centerIn: parent; name: "live_tv"; color: Theme.textSecondary; size: 36 }
            KivoArt {
                anchors.fill: parent
                url: sheet.viewModel.imageUrl
                cacheWidth: 720
                fadeIn: true
            }
        }
        AppText {
            objectName: "epgProgramTitle"
            width: parent.width
            text: sheet.viewModel.title
            style: Theme.headingBold
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "epgProgramChannel"
            width: parent.width
            text: sheet.viewModel.channelTitle
            color: Theme.textSecondary
            style: Theme.bodyStrong
            elide: Text.ElideRight
        }
        AppText {
            objectName: "epgProgramTime"
            width: parent.width
            text: sheet.viewModel.timeLine
            style: Theme.body
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: "epgProgramReminder"
            visible: sheet.viewModel.reminded
            width: reminderRow.implicitWidth + 20
            height: visible ? 30 : 0
            radius: Theme.radiusChip
            color: Theme.raised
            border.color: Theme.outline
            Row {
                id: reminderRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "notifications_active"; size: 16; color: Theme.success; anchors.verticalCenter: parent.verticalCenter }
                AppText { text: sheet.viewModel.reminderLabel; style: Theme.small; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        AppText {
            objectName: "epgProgramDescription"
            width: parent.width
            text: sheet.viewModel.description
            color: sheet.viewModel.hasDescription ? Theme.textMain : Theme.textSecondary
            style: Theme.body
            lineHeight: 1.4
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 4 }
        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: sheet.viewModel.buttons
                AppActionButton {
                    required property var modelData
                    required property int index
                    objectName: "epgProgramButton:" + modelData.key
                    width: column.width
                    expand: true
                    focus: index === 0
                    variant: modelData.variant
                    icon: modelData.icon
                    label: modelData.label
                    onPressed: function() { sheet.viewModel.press(modelData.key) }
                }
            }
        }
    }
}
