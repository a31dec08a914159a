import QtQuick
import Kivo

// One row of a choice list: an optional leading icon, the label with an
// optional detail line, and the accent check on the checked row (a check box
// where several may be checked). The pointer's hover and the keyboard focus
// highlight it; Return, Enter, Select, Space, a click or a tap activate it;
// with `hasSecondary` the right button or a held press asks for its actions.
// The mouse area takes the press, so nothing beneath a sheet gets it. In a
// list that keeps the keyboard focus itself, `current` names the row the
// keys are on. `extras` (buttons) sit between the label and the check.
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
    // The fill of a row neither checked nor highlighted, its corners, and
    // the fade between fills.
    property color restColor: "transparent"
    property real fillRadius: framed ? Theme.radiusLg : 0
    property int fillFadeMs: 0
    property themeTextStyle labelStyle: Theme.item
    property color labelColor: Theme.textMain
    property int labelWeight: labelStyle.weight
    property themeTextStyle detailStyle: Theme.small
    property color detailColor: Theme.textSecondary
    property bool wrap: false
    // The label scrolls sideways under the user's finger when it does not fit.
    property bool labelScrolls: false
    property real lineSpacing: 2
    property int maximumLineCount: wrap ? 1000 : 1
    property real detailLineHeight: 1
    property real sideMargin: 12
    property real trailingMargin: sideMargin
    property real trailingGap: 8
    property real minimumHeight: 52
    property string leadingIcon
    // The icon's place stays when it has none (rows beside rows that show one).
    property bool keepsLeadingPlace: false
    property color leadingColor: Theme.textSecondary
    property color checkColor: Theme.accent
    property int checkSize: 24
    // The check on a round accent badge, and the icon an unchecked row shows
    // in its place (a chevron).
    property bool checkBadge: false
    property string uncheckedIcon
    // A hairline along the bottom edge.
    property bool divided: false
    property color dividerColor: Theme.divider
    property alias extras: extraRow.data
    // The check's place stays on rows that are not checked, and the gap
    // before it.
    property bool keepsCheckPlace: false
    property real uncheckedGap: 0
    property alias checkName: check.objectName
    property alias labelName: labelText.objectName
    property alias scrollingLabelName: scrollingLabel.objectName
    property alias boxName: box.objectName
    // Pointer input off while the list is busy.
    property bool pointerEnabled: true
    property bool hasSecondary: false
    readonly property bool hovered: pointer.containsMouse
    readonly property bool pressed: pointer.pressed
    signal activated()
    signal secondaryActivated()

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
        radius: row.fillRadius
        color: row.checked && row.checkedColor.a > 0 ? row.checkedColor
             : (row.framed ? row.hovered : row.hovered || row.current) ? row.highlightColor : row.restColor
        border.width: row.framed && row.current ? 2 : 0
        border.color: Theme.accent
        Behavior on color {
            enabled: row.fillFadeMs > 0
            ColorAnimation { duration: row.fillFadeMs }
        }
    }
    Divider {
        visible: row.divided
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: row.dividerColor
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.pointerEnabled
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: row.hasSecondary ? Qt.LeftButton | Qt.RightButton : Qt.LeftButton
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton)
                row.secondaryActivated()
            else
                row.activated()
        }
        onPressAndHold: if (row.hasSecondary) row.secondaryActivated()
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
        anchors.rightMargin: trailing.width > 0 ? row.trailingGap : row.uncheckedGap
        anchors.verticalCenter: parent.verticalCenter
        spacing: row.lineSpacing
        HorizontalScrollText {
            id: scrollingLabel
            visible: row.labelScrolls
            width: parent.width
            text: row.label
            color: row.labelColor
            font.pixelSize: row.labelStyle.size
            font.weight: row.labelWeight > 0 ? row.labelWeight : Font.Normal
        }
        AppText {
            id: labelText
            visible: !row.labelScrolls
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
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: row.trailingMargin
        anchors.verticalCenter: parent.verticalCenter
        Row {
            id: extraRow
            anchors.verticalCenter: parent.verticalCenter
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: row.multiple ? box.width
                 : row.checked || row.keepsCheckPlace || row.uncheckedIcon.length > 0 ? check.width : 0
            height: Math.max(check.height, box.height)
            AppIcon {
                id: check
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.multiple && row.checked && !row.checkBadge
                name: "check"
                size: row.checkSize
                color: row.checkColor
            }
            Rectangle {
                visible: !row.multiple && row.checked && row.checkBadge
                anchors.fill: check
                radius: height / 2
                color: row.checkColor
                AppIcon {
                    anchors.centerIn: parent
                    name: "check"
                    size: Math.round(row.checkSize * 0.7)
                    color: Theme.textMain
                }
            }
            AppIcon {
                visible: !row.multiple && !row.checked && row.uncheckedIcon.length > 0
                anchors.centerIn: check
                name: row.uncheckedIcon
                size: row.checkSize
                color: Theme.textSecondary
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
}
