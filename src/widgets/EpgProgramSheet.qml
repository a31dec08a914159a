import QtQuick
import QtQuick.Controls
import Kivo

// One guide programme: picture, title, channel, time line, reminder mark,
// description and the buttons that fit the programme's time.
FocusScope {
    id: sheet
    objectName: "epgProgramSheet"
    required property QtObject viewModel
    required property QtObject modalHost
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
            radius: 10
            clip: true
            color: "#1C1F28"
            AppIcon { anchors.centerIn: parent; name: "live_tv"; color: "#9AA3B2"; size: 36 }
            KivoArt {
                anchors.fill: parent
                url: sheet.viewModel.imageUrl
                cacheWidth: 720
                fadeIn: true
            }
        }
        Text {
            objectName: "epgProgramTitle"
            width: parent.width
            text: sheet.viewModel.title
            color: "#F4F5F7"
            font.pixelSize: 22
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "epgProgramChannel"
            width: parent.width
            text: sheet.viewModel.channelTitle
            color: "#9AA3B2"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            objectName: "epgProgramTime"
            width: parent.width
            text: sheet.viewModel.timeLine
            color: "#F4F5F7"
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: "epgProgramReminder"
            visible: sheet.viewModel.reminded
            width: reminderRow.implicitWidth + 20
            height: visible ? 30 : 0
            radius: 15
            color: "#1C1F28"
            border.color: "#2A2F3A"
            Row {
                id: reminderRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "notifications_active"; size: 16; color: "#22C55E"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: sheet.viewModel.reminderLabel; color: "#F4F5F7"; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Text {
            objectName: "epgProgramDescription"
            width: parent.width
            text: sheet.viewModel.description
            color: sheet.viewModel.hasDescription ? "#F4F5F7" : "#9AA3B2"
            font.pixelSize: 14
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
