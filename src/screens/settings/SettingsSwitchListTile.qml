import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The on/off row of the settings tabs. The switch moves at once; `changed`
// reports the new value once per burst of toggles, after the movement has
// been painted and the loop is idle; `changedImmediate` reports each toggle
// at once. The row is disabled with `enabled: false` (no handler for the
// change). `secondary` names a leading icon of the bundled set.
FocusScope {
    id: row
    property bool value: false
    property string title
    property string subtitle
    property string secondary
    property color secondaryColor: Theme.accent
    property real contentPadding: 16
    readonly property bool effectiveValue: state.effectiveValue
    readonly property alias switchState: state
    signal changed(bool value)
    signal changedImmediate(bool value)

    implicitHeight: Math.max(64, textColumn.implicitHeight + 20)
    activeFocusOnTab: !state.tvShell && row.enabled
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.checkable: true
    Accessible.checked: state.effectiveValue

    function toggle() { state.toggle() }

    OptimisticSwitch {
        id: state
        value: row.value
        enabled: row.enabled
        item: row
        reducedMotion: AppMotion.disabled
        onChangedImmediate: (v) => row.changedImmediate(v)
        onChanged: (v) => row.changed(v)
    }
    Component.onDestruction: state.dispose()

    Keys.onSpacePressed: if (!state.tvShell) row.toggle()
    Keys.onReturnPressed: if (!state.tvShell) row.toggle()
    Keys.onEnterPressed: if (!state.tvShell) row.toggle()

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusXl
        color: !state.tvShell && row.enabled && (hover.hovered || row.activeFocus) ? Theme.raised : "transparent"
    }

    TvFocusable {
        objectName: "settingsSwitchFocus"
        anchors.fill: parent
        visible: state.tvShell
        enabled: state.tvShell
        focus: state.tvShell
        disabled: !row.enabled
        borderRadius: Theme.radiusXl
        padding: 0
        onSelected: row.toggle()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: row.contentPadding
        anchors.rightMargin: row.contentPadding
        spacing: 16
        AppIcon {
            visible: row.secondary.length > 0
            name: row.secondary
            color: row.secondaryColor
            opacity: row.enabled ? 1 : 0.5
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            id: textColumn
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            AppText {
                width: parent.width
                text: row.title
                color: row.enabled ? Theme.textMain : Theme.textSecondary
                style: Theme.leadStrong
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            AppText {
                width: parent.width
                visible: text.length > 0
                text: row.subtitle
                color: Theme.textSecondary
                style: Theme.detail
                lineHeight: 1.35
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        SnappySwitch {
            id: snappy
            checked: state.effectiveValue
            active: row.enabled
            reducedMotion: state.reducedMotion
            Layout.alignment: Qt.AlignVCenter
        }
    }

    HoverHandler {
        id: hover
        enabled: !state.tvShell && row.enabled
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: !state.tvShell && row.enabled
        onTapped: row.toggle()
    }
}
