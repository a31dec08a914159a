import QtQuick
import Kivo

// One row of a choice list: an optional leading icon, the label with an
// optional detail line, and the accent check on the checked row (a check box
// where several may be checked). The pointer's hover and the keyboard focus
// highlight it; Return, Enter, Select, Space, a click or a tap activate it.
// The mouse area takes the press, so nothing beneath a sheet gets it. In a
// list that keeps the keyboard focus itself, `current` names the row the
// keys are on.
FocusScope {
    id: row
    property string label
    property string detail
    property bool checked
    // Several rows may be checked: a box instead of the check.
    property bool multiple: false
    property bool current: activeFocus
    // The look: a full-width fill under a highlighted row, or (framed) a
    // rounded fill under the pointer and an accent ring round the focus.
    property bool framed: false
    property color highlightColor: Theme.raised
    property color checkedColor: "transparent"
    property themeTextStyle labelStyle: Theme.item
    property color labelColor: Theme.textMain
    property int labelWeight: labelStyle.weight
    property themeTextStyle detailStyle: Theme.small
    property color detailColor: Theme.textSecondary
    property bool wrap: false
    property int maximumLineCount: wrap ? 1000 : 1
    property real detailLineHeight: 1
    property real sideMargin: 12
    property real minimumHeight: 52
    property string leadingIcon
    // The icon's place stays when it has none (rows beside rows that show one).
    property bool keepsLeadingPlace: false
    property color leadingColor: Theme.textSecondary
    property color checkColor: Theme.accent
    property int checkSize: 24
    // The check's place stays on rows that are not checked, and the gap
    // before it.
    property bool keepsCheckPlace: false
    property real uncheckedGap: 0
    property alias checkName: check.objectName
    property alias labelName: labelText.objectName
    property alias boxName: box.objectName
    // Pointer input off while the list is busy.
    property bool pointerEnabled: true
    readonly property bool hovered: pointer.containsMouse
    readonly property bool pressed: pointer.pressed
    signal activated()

    implicitHeight: Math.max(minimumHeight, lines.implicitHeight + 16)
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            row.activated()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: row.framed ? Theme.radiusLg : 0
        color: row.checked && row.checkedColor.a > 0 ? row.checkedColor
             : (row.framed ? row.hovered : row.hovered || row.current) ? row.highlightColor : "transparent"
        border.width: row.framed && row.current ? 2 : 0
        border.color: Theme.accent
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.pointerEnabled
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }

    AppIcon {
        id: leading
        visible: row.leadingIcon.length > 0
        anchors.left: parent.left
        anchors.leftMargin: row.sideMargin
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 24 : 0
        name: row.leadingIcon
        color: row.leadingColor
    }
    Column {
        id: lines
        anchors.left: leading.visible || row.keepsLeadingPlace ? leading.right : parent.left
        anchors.leftMargin: row.sideMargin
        anchors.right: trailing.left
        anchors.rightMargin: trailing.width > 0 ? 8 : row.uncheckedGap
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            id: labelText
            width: parent.width
            text: row.label
            style: row.labelStyle
            color: row.labelColor
            font.weight: row.labelWeight > 0 ? row.labelWeight : Font.Normal
            wrapMode: row.wrap ? Text.Wrap : Text.NoWrap
            elide: Text.ElideRight
            maximumLineCount: row.maximumLineCount
        }
        AppText {
            width: parent.width
            visible: text.length > 0
            text: row.detail
            style: row.detailStyle
            color: row.detailColor
            lineHeight: row.detailLineHeight
            wrapMode: row.wrap ? Text.Wrap : Text.NoWrap
            elide: Text.ElideRight
            maximumLineCount: row.maximumLineCount
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: row.sideMargin
        anchors.verticalCenter: parent.verticalCenter
        width: row.multiple ? box.width : row.checked || row.keepsCheckPlace ? check.width : 0
        height: Math.max(check.height, box.height)
        AppIcon {
            id: check
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.multiple && row.checked
            name: "check"
            size: row.checkSize
            color: row.checkColor
        }
        Rectangle {
            id: box
            visible: row.multiple
            anchors.right: parent.right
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
    }
}
