import QtQuick
import Kivo

// A pick of a settings tab: the bold title, then one row per choice with the
// current one checked, and muted headings between groups. The checked row
// (else the first choice) takes the focus.
FocusScope {
    id: sheet
    objectName: "settingsChoiceSheet"
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId

    implicitHeight: column.implicitHeight + 24
    focus: true

    // Scrolls the modal's list so that a row the keys focused is in view.
    function reveal(item) {
        let view = sheet.parent
        while (view && (view.contentY === undefined || view.contentHeight === undefined))
            view = view.parent
        if (!view)
            return
        const top = item.mapToItem(view.contentItem, 0, 0).y
        if (top < view.contentY)
            view.contentY = Math.max(0, top - 8)
        else if (top + item.height > view.contentY + view.height)
            view.contentY = Math.min(view.contentHeight - view.height, top + item.height - view.height + 8)
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 2
        AppText {
            objectName: "settingsChoiceTitle"
            width: parent.width
            bottomPadding: 8
            text: sheet.viewModel.title
            style: Theme.leadBold
            wrapMode: Text.Wrap
        }
        Repeater {
            id: rows
            model: sheet.viewModel
            // The row that takes the focus: the checked one, else the first choice.
            readonly property int focusRow: {
                let first = -1
                for (let i = 0; i < count; ++i) {
                    const r = itemAt(i)
                    if (!r)
                        continue
                    if (r.checkedRow)
                        return i
                    if (first < 0 && !r.headingRow)
                        first = i
                }
                return first
            }
            delegate: Item {
                id: entry
                required property int index
                required property string title
                required property string subtitle
                required property bool checked
                required property bool heading
                readonly property bool checkedRow: checked
                readonly property bool headingRow: heading
                width: column.width
                height: heading ? headingText.implicitHeight + 12 : choice.implicitHeight
                AppText {
                    id: headingText
                    visible: entry.heading
                    objectName: "settingsChoiceHeading:" + entry.index
                    x: 12
                    y: 8
                    width: parent.width - 24
                    text: entry.title
                    color: Theme.textSecondary
                    style: Theme.detailStrong
                }
                FocusScope {
                    id: choice
                    visible: !entry.heading
                    enabled: !entry.heading
                    objectName: "settingsChoice:" + entry.index
                    width: parent.width
                    implicitHeight: Math.max(52, lines.implicitHeight + 16)
                    focus: entry.index === rows.focusRow
                    activeFocusOnTab: true
                    // The probe reads a row's mark as `selected`.
                    readonly property bool selected: entry.checked
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: entry.title
                    Accessible.checked: entry.checked
                    onActiveFocusChanged: if (activeFocus) sheet.reveal(choice)

                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                            // Up and down step through the choices (the remote's arrows too).
                            const next = choice.nextItemInFocusChain(event.key === Qt.Key_Down)
                            if (next && next !== choice)
                                next.forceActiveFocus()
                            event.accepted = true
                        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                || event.key === Qt.Key_Select || event.key === Qt.Key_Space) {
                            event.accepted = true
                            sheet.viewModel.choose(entry.index)
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radiusLg
                        color: pointer.containsMouse ? Theme.raised : "transparent"
                        border.width: choice.activeFocus ? 2 : 0
                        border.color: Theme.accent
                    }
                    // A mouse area, which takes the press: the rows under the modal get none.
                    MouseArea {
                        id: pointer
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.viewModel.choose(entry.index)
                    }
                    Column {
                        id: lines
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24 - (mark.visible ? mark.width + 8 : 0)
                        spacing: 2
                        AppText {
                            width: parent.width
                            text: entry.title
                            style: Theme.item
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            width: parent.width
                            visible: text.length > 0
                            text: entry.subtitle
                            color: Theme.textSecondary
                            style: Theme.small
                            lineHeight: 1.2
                            wrapMode: Text.Wrap
                        }
                    }
                    AppIcon {
                        id: mark
                        objectName: "settingsChoiceCheck:" + entry.index
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        visible: entry.checked
                        name: "check"
                        color: Theme.accent
                    }
                }
            }
        }
    }
}
