import QtQuick
import QtQuick.Controls
import Kivo

// The content language picker: Follow device languages, then a check box
// per supported language; each change goes to the locale controller at
// once and the sheet shows it. Only dismissing closes it.
FocusScope {
    id: sheet
    objectName: "contentLanguagePickerSheet"
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    implicitHeight: column.implicitHeight + 16
    focus: true

    Column {
        id: column
        width: parent.width
        y: 8
        AppText {
            x: 24
            width: parent.width - 48
            bottomPadding: 8
            text: sheet.t.preferredContentLanguagesSubtitle || ""
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        ContentRow {
            objectName: "contentLanguageFollowDevice"
            width: column.width
            focus: true
            label: sheet.t.preferredContentLanguagesFollowDevice || ""
            checked: sheet.viewModel.contentFollowsDevice
            box: false
            onActivated: sheet.viewModel.followDeviceLanguages()
        }
        Repeater {
            model: sheet.viewModel.contentLanguageRows
            delegate: ContentRow {
                required property var modelData
                objectName: "contentLanguageRow:" + modelData.code
                width: column.width
                label: modelData.name
                checked: modelData.selected
                box: true
                onActivated: sheet.viewModel.toggleContentLanguage(modelData.code)
            }
        }
    }

    component ContentRow: FocusScope {
        id: row
        property string label
        property bool checked
        property bool box
        signal activated()
        implicitHeight: 52
        activeFocusOnTab: true
        Keys.onReturnPressed: row.activated()
        Keys.onEnterPressed: row.activated()
        Keys.onSpacePressed: row.activated()
        Accessible.role: row.box ? Accessible.CheckBox : Accessible.Button
        Accessible.name: row.label
        Accessible.checked: row.checked
        Rectangle {
            anchors.fill: parent
            color: hover.hovered || row.activeFocus ? Theme.raised : "transparent"
        }
        AppText {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            style: Theme.lead
        }
        AppIcon {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.box && row.checked
            name: "check"
            color: Theme.accent
        }
        Rectangle {
            objectName: "contentLanguageBox"
            visible: row.box
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: Theme.radiusXs
            color: row.checked ? Theme.accent : "transparent"
            border.width: 2
            border.color: row.checked ? Theme.accent : Theme.textSecondary
            AppIcon {
                anchors.centerIn: parent
                visible: row.checked
                size: 16
                name: "check"
                color: Theme.white
            }
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: row.activated() }
    }
}
