import QtQuick
import QtQuick.Controls
import Kivo

// The update dialog: what is new, the download's progress and the install.
// Desktop: the actions in a row at the end; TV: Later and Ignore side by
// side above the full-width primary button, which takes the focus, with
// the arrow keys moving between the three.
FocusScope {
    id: dialog
    objectName: "updateDialog"
    required property QtObject viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property bool tv: viewModel.tvShell
    readonly property real screenHeight: Window.window ? Window.window.height : 720

    implicitHeight: column.implicitHeight + 48
    focus: true

    function available(node) { return node && node.visible && node.enabled }
    function focusFirst(nodes) {
        for (let i = 0; i < nodes.length; ++i) {
            if (available(nodes[i])) {
                nodes[i].forceActiveFocus()
                return
            }
        }
    }
    Keys.onPressed: (event) => {
        if (!dialog.tv)
            return
        switch (event.key) {
        case Qt.Key_Left:
        case Qt.Key_Up:
            focusFirst([laterButton, ignoreButton])
            event.accepted = true
            break
        case Qt.Key_Right:
            if (laterButton.activeFocus && available(ignoreButton))
                ignoreButton.forceActiveFocus()
            else
                focusFirst([primaryButton])
            event.accepted = true
            break
        case Qt.Key_Down:
            focusFirst([primaryButton])
            event.accepted = true
            break
        }
    }
    Component.onCompleted: Qt.callLater(function() {
        if (dialog.tv)
            primaryButton.forceActiveFocus()
    })

    Column {
        id: column
        // At most 520 wide in the TV layout.
        width: dialog.tv ? Math.min(parent.width, 520) - 48 : parent.width - 48
        x: (parent.width - width) / 2
        y: 24
        spacing: 0

        AppText {
            objectName: "updateDialogTitle"
            width: parent.width
            text: dialog.viewModel.title
            style: dialog.tv ? Theme.headingBold : Theme.titleBold
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 }
        AppText {
            objectName: "updateDialogBody"
            width: parent.width
            text: dialog.viewModel.bodyLine
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12; visible: notes.visible }
        Rectangle {
            id: notes
            objectName: "updateDialogNotes"
            visible: dialog.viewModel.notesHtml.length > 0
            width: parent.width
            height: Math.min(notesText.implicitHeight + 24,
                             Math.max(160, Math.min(420, dialog.screenHeight * 0.45)))
            radius: Theme.radiusXl
            color: Theme.raised
            Flickable {
                id: notesFlick
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                contentHeight: notesText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Text {
                    id: notesText
                    objectName: "updateDialogNotesText"
                    horizontalAlignment: Text.AlignLeft
                    width: notesFlick.width
                    textFormat: Text.RichText
                    text: dialog.viewModel.notesHtml
                    color: Theme.textMain
                    wrapMode: Text.Wrap
                    onLinkActivated: (link) => dialog.viewModel.openLink(link)
                    HoverHandler {
                        cursorShape: notesText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
        }
        Column {
            objectName: "updateProgressMeter"
            visible: dialog.viewModel.progressShown
            width: parent.width
            Item { width: 1; height: 16 }
            ProgressBar {
                id: bar
                objectName: "updateProgressBar"
                width: parent.width
                from: 0
                to: 1
                value: Math.max(0, dialog.viewModel.progressValue)
                indeterminate: dialog.viewModel.progressValue < 0
                background: Rectangle { implicitHeight: 4; radius: height / 2; color: Theme.outline }
                contentItem: Item {
                    implicitHeight: 4
                    Rectangle {
                        visible: !bar.indeterminate
                        width: bar.visualPosition * parent.width
                        height: parent.height
                        radius: Theme.radiusHairline
                        color: Theme.accent
                    }
                    Rectangle {
                        id: runner
                        visible: bar.indeterminate
                        width: parent.width * 0.3
                        height: parent.height
                        radius: Theme.radiusHairline
                        color: Theme.accent
                        NumberAnimation on x {
                            running: bar.indeterminate && bar.visible
                            from: -runner.width
                            to: bar.width
                            duration: AppMotion.of(1200)
                            loops: Animation.Infinite
                        }
                    }
                }
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "updateProgressCaption"
                text: dialog.viewModel.progressCaption
                color: Theme.textSecondary
                style: Theme.small
            }
        }
        Item { width: 1; height: 12; visible: error.visible }
        AppText {
            id: error
            objectName: "updateDialogError"
            visible: text.length > 0
            width: parent.width
            text: dialog.viewModel.errorText
            color: Theme.accentLabel
            style: Theme.small
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20 }

        // Desktop: dismiss, ignore, then the primary button, at the end.
        Row {
            visible: !dialog.tv
            anchors.right: parent.right
            spacing: 8
            AppActionButton {
                objectName: "updateLater"
                visible: dialog.viewModel.secondaryShown
                label: dialog.viewModel.dismissLabel
                variant: 3
                onPressed: function() { dialog.viewModel.dismiss() }
            }
            AppActionButton {
                objectName: "updateIgnore"
                visible: dialog.viewModel.secondaryShown
                label: dialog.viewModel.ignoreLabel
                variant: 3
                onPressed: function() { dialog.viewModel.ignore() }
            }
            AppActionButton {
                objectName: "updatePrimary"
                label: dialog.viewModel.primaryLabel
                variant: 0
                enabled_: dialog.viewModel.primaryEnabled
                onPressed: dialog.viewModel.primaryEnabled ? function() { dialog.viewModel.primary() } : null
            }
        }

        // TV: the two secondary buttons side by side, the primary one below.
        Column {
            visible: dialog.tv
            width: parent.width
            spacing: 12
            Row {
                visible: dialog.viewModel.secondaryShown
                width: parent.width
                spacing: 12
                AppActionButton {
                    id: laterButton
                    objectName: "updateLaterTv"
                    visible: dialog.tv && dialog.viewModel.secondaryShown
                    width: (parent.width - 12) / 2
                    label: dialog.viewModel.dismissLabel
                    variant: 3
                    onPressed: function() { dialog.viewModel.dismiss() }
                }
                AppActionButton {
                    id: ignoreButton
                    objectName: "updateIgnoreTv"
                    visible: dialog.tv && dialog.viewModel.secondaryShown
                    width: (parent.width - 12) / 2
                    label: dialog.viewModel.ignoreLabel
                    variant: 3
                    onPressed: function() { dialog.viewModel.ignore() }
                }
            }
            AppActionButton {
                id: primaryButton
                objectName: "updatePrimaryTv"
                visible: dialog.tv
                width: parent.width
                label: dialog.viewModel.primaryLabel
                variant: 0
                enabled_: dialog.viewModel.primaryEnabled
                onPressed: dialog.viewModel.primaryEnabled ? function() { dialog.viewModel.primary() } : null
            }
        }
    }
}
