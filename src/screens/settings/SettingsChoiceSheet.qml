import QtQuick
import Kivo

// A pick of a settings tab: the bold title, then one row per choice with the
// current one checked, and muted headings between groups. The checked row
// (else the first choice) takes the focus.
FocusScope {
    id: sheet
    objectName: "settingsChoiceSheet"
    required property QtObject viewModel
    required property AppModalHost modalHost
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
                ChoiceRow {
                    id: choice
                    visible: !entry.heading
                    enabled: !entry.heading
                    objectName: "settingsChoice:" + entry.index
                    width: parent.width
                    focus: entry.index === rows.focusRow
                    label: entry.title
                    detail: entry.subtitle
                    checked: entry.checked
                    framed: true
                    wrap: true
                    detailLineHeight: 1.2
                    checkName: "settingsChoiceCheck:" + entry.index
                    // The probe reads a row's mark as `selected`.
                    readonly property bool selected: entry.checked
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: entry.title
                    Accessible.checked: entry.checked
                    onActiveFocusChanged: if (activeFocus) sheet.reveal(choice)
                    onActivated: sheet.viewModel.choose(entry.index)
                    // Up and down step through the choices (the remote's arrows too).
                    Keys.onUpPressed: (event) => choice.step(event, false)
                    Keys.onDownPressed: (event) => choice.step(event, true)
                    function step(event, forward) {
                        const next = choice.nextItemInFocusChain(forward)
                        if (next && next !== choice)
                            next.forceActiveFocus()
                        event.accepted = true
                    }
                }
            }
        }
    }
}
