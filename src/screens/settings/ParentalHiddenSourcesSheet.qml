import QtQuick
import QtQuick.Controls
import Kivo

// The hidden sources sheet: a check box per source; each change goes to the
// parental lock at once and the rows follow it.
FocusScope {
    id: sheet
    objectName: "parentalHiddenSourcesSheet"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    implicitHeight: Math.max(240, (sheet.Window.height > 0 ? sheet.Window.height : 720) * 0.7)
    focus: true

    AppText {
        id: help
        x: 24
        y: 8
        width: parent.width - 48
        bottomPadding: 8
        text: sheet.t.parentalHiddenSourcesHelp || ""
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }
    AppText {
        objectName: "parentalNoSources"
        visible: list.count === 0
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        text: sheet.t.parentalNoSources || ""
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }
    ListView {
        id: list
        objectName: "parentalHiddenSourcesList"
        anchors.top: help.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.viewModel.sourceRows
        ScrollBar.vertical: ScrollBar {}
        delegate: ChoiceRow {
            required property var modelData
            required property int index
            objectName: "parentalHiddenSource:" + modelData.id
            width: list.width
            focus: index === 0
            label: modelData.name
            detail: modelData.kind
            checked: modelData.checked
            multiple: true
            labelStyle: Theme.lead
            sideMargin: 24
            Accessible.role: Accessible.CheckBox
            Accessible.name: label
            Accessible.checked: checked
            onActivated: sheet.viewModel.toggleSource(modelData.id)
        }
    }
}
