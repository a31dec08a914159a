import QtQuick
import QtQuick.Controls
import Kivo

// The TV add action's choice: pair another device, or enter the source here.
FocusScope {
    id: chooser
    objectName: "tvAddSourceChooser"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    implicitHeight: column.implicitHeight + 48
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 8
        AppText {
            text: chooser.t.addSource
            style: Theme.titleBold
        }
        Repeater {
            model: [
                { "value": "pair", "icon": "qr_code_2", "title": chooser.t.devicePairTitle,
                  "subtitle": chooser.t.devicePairShowQrBlurb },
                { "value": "manual", "icon": "edit", "title": chooser.t.devicePairAddOnTv,
                  "subtitle": chooser.t.devicePairAddOnTvBlurb }
            ]
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "choice:" + modelData.value
                width: column.width
                focus: index === 0
                onClicked: chooser.modalHost.close(chooser.modalId, modelData.value)
                Keys.onReturnPressed: chooser.modalHost.close(chooser.modalId, modelData.value)
                contentItem: Row {
                    spacing: 12
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        color: Theme.accent
                    }
                    Column {
                        width: column.width - 48
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: modelData.title
                            color: Theme.textMain
                            font.weight: Font.DemiBold
                        }
                        AppText {
                            width: parent.width
                            text: modelData.subtitle
                            color: Theme.textSecondary
                            style: Theme.small
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
