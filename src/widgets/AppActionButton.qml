import QtQuick
import QtQuick.Controls
import Kivo

// The ordinary dialog and form button: a toolkit button on the desktop, a
// focusable face inside the TV shell. It acts only when enabled, not busy and
// given an action; a busy button shows a ring in place of its icon.
FocusScope {
    id: root
    objectName: "appActionButton"
    property string label
    property var onPressed: null
    // AppActionButtonState.Variant: 0 filled, 1 tonal, 2 outlined, 3 text.
    property int variant: 0
    // A name of the bundled icon set.
    property string icon
    property bool expand: false
    property bool enabled_: true
    property bool busy: false

    readonly property bool acts: model.acts
    implicitWidth: model.tvShell ? tvFace.implicitWidth : material.implicitWidth
    implicitHeight: model.tvShell ? tvFace.implicitHeight : material.implicitHeight
    width: expand && parent ? parent.width : implicitWidth

    function activate() {
        if (model.acts)
            root.onPressed()
    }

    AppActionButtonState {
        id: model
        variant: root.variant
        enabled: root.enabled_
        busy: root.busy
        hasAction: typeof root.onPressed === "function"
    }

    Button {
        id: material
        objectName: "appActionButtonMaterial"
        visible: !model.tvShell
        focus: !model.tvShell
        anchors.fill: parent
        enabled: model.acts
        flat: root.variant === 3
        highlighted: root.variant === 0
        // "&" stays a character, never a mnemonic.
        text: root.label.replace(/&/g, "&&")
        Accessible.name: root.label
        icon.source: root.busy || root.icon.length === 0 ? "" : "qrc:/kivo/icons/" + root.icon + ".svg"
        icon.width: 20
        icon.height: 20
        onClicked: root.activate()
        BusyIndicator {
            visible: root.busy
            running: root.busy
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 8
        }
    }

    Rectangle {
        id: tvFace
        objectName: "appActionButtonTv"
        visible: model.tvShell
        focus: model.tvShell
        anchors.fill: parent
        implicitWidth: tvRow.implicitWidth + 36
        implicitHeight: tvRow.implicitHeight + 28
        radius: Theme.radiusButton
        color: model.tvFill
        // A focus stop with the TV layout's white ring (an accent ring would vanish on the accent fill).
        activeFocusOnTab: model.tvShell
        TvFocus.stop: model.tvShell
        TvFocus.enabled: model.acts
        border.width: activeFocus ? 3.5 : model.tvBorderWidth
        border.color: activeFocus ? Theme.white : model.tvBorder
        Keys.onReturnPressed: root.activate()
        Keys.onEnterPressed: root.activate()
        Keys.onSelectPressed: root.activate()
        Row {
            id: tvRow
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                visible: root.busy
                running: root.busy
                width: 16
                height: 16
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: root.label
                color: model.tvContent
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.activate()
        }
    }
}
