import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The caption style page of "/captions": presets, the prefer-ASS switch, the
// fine-tune section and a preview of the look. The model edits through the
// caption style provider; this view lays out.
FocusScope {
    id: screen
    objectName: "captionStyleScreen"
    required property KivoRouter router
    required property Texts texts
    property CaptionStyleProvider captionStyle: null
    property PlaybackProvider playback: null
    readonly property alias model: captions
    readonly property var t: texts.current
    readonly property Item windowItem: Window.window ? Window.window.contentItem : null
    readonly property real screenWidth: windowItem ? windowItem.width : width
    readonly property real screenHeight: windowItem ? windowItem.height : height
    readonly property bool landscape: screenWidth > screenHeight
    // The TV layout: every control is a remote stop.
    readonly property bool tv: captions.tvShell
    // Room around the stops for their focus ring and scale inside the clipped columns.
    readonly property real tvInset: tv ? 40 : 20

    focus: true
    Component.onCompleted: Qt.callLater(function() {
        screen.forceActiveFocus()
        // On TV the page opens on the preset in use.
        const chip = screen.tv ? screen.findShown("captionPresetChip:" + Math.max(0, captions.preset)) : null
        if (chip)
            chip.focusStop()
    })

    // The shown item of a name (each layout builds its own copy).
    function findShown(name) {
        const stack = [screen]
        while (stack.length > 0) {
            const item = stack.pop()
            if (item.objectName === name && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i)
                stack.push(item.children[i])
        }
        return null
    }

    CaptionStyleScreenModel {
        id: captions
        captionStyle: screen.captionStyle
        playback: screen.playback
        router: screen.router
        texts: screen.texts
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            captions.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    // The app bar.
    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                objectName: "captionStyleBack"
                iconName: "arrow_back"
                tip: screen.t.back
                focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                onClicked: captions.leave()
                TvStop {
                    borderRadius: Theme.radiusLg
                    onSelected: captions.leave()
                }
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.captions
                style: Theme.titleStrong
            }
        }
    }

    // Landscape: two columns (5 to 6) with a divider.
    Item {
        id: columns
        objectName: "captionColumns"
        visible: screen.landscape
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        readonly property real leftWidth: Math.floor((width - 1) * 5 / 11)

        Item {
            id: leftColumn
            objectName: "captionLeftColumn"
            width: columns.leftWidth
            height: parent.height
            Column {
                id: leftHead
                x: 20
                y: 8
                width: parent.width - 40
                spacing: 8
                Heading {}
                PreviewCard { width: parent.width; shown: screen.landscape }
            }
            Flickable {
                anchors.top: leftHead.bottom
                anchors.topMargin: screen.tv ? 8 : 16
                anchors.bottom: parent.bottom
                x: screen.tv ? 12 : 20
                width: parent.width - 2 * x
                clip: true
                contentHeight: leftPresets.implicitHeight + 20
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                PresetSection {
                    id: leftPresets
                    x: screen.tv ? 8 : 0
                    y: screen.tv ? 8 : 0
                    width: parent.width - 2 * x
                    shown: screen.landscape
                }
            }
        }
        Rectangle {
            x: columns.leftWidth
            width: 1
            height: parent.height
            color: Theme.alpha(Theme.white, 0.122)
        }
        Flickable {
            id: rightColumn
            objectName: "captionRightColumn"
            x: columns.leftWidth + 1
            width: parent.width - x
            height: parent.height
            clip: true
            contentHeight: rightContent.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: rightContent
                x: screen.tvInset
                y: screen.tv ? 16 : 8
                width: rightColumn.width - 2 * screen.tvInset
                spacing: 12
                PreferAssSwitch { shown: screen.landscape }
                FineTuneSection { width: parent.width; shown: screen.landscape }
            }
        }
    }

    // Portrait: one scrolling list.
    Flickable {
        id: single
        objectName: "captionSingleColumn"
        visible: !screen.landscape
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentHeight: singleContent.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: singleContent
            x: 16
            y: 8
            width: single.width - 32
            spacing: 12
            Heading {}
            PreviewCard { width: parent.width; shown: !screen.landscape }
            PresetSection { width: parent.width; shown: !screen.landscape }
            PreferAssSwitch { shown: !screen.landscape }
            FineTuneSection { width: parent.width; shown: !screen.landscape }
        }
    }

    component Heading: Column {
        width: parent ? parent.width : 0
        spacing: 4
        AppText {
            text: screen.t.style
            style: Theme.headingBold
        }
        AppText {
            width: parent.width
            text: screen.t.howSubtitlesLook
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
    }

    // Only the shown layout's copy carries the names the probe looks for.
    component PreviewCard: Rectangle {
        id: card
        property bool shown: true
        objectName: shown ? "captionPreview" : ""
        readonly property var layout: captions.previewLayout(screen.screenWidth, screen.screenHeight, width, -1)
        readonly property var look: captions.previewStyle
        readonly property real textScale: layout.scale
        height: layout.height
        radius: Theme.radiusField
        clip: true
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.previewTop }
            GradientStop { position: 1; color: Theme.previewBottom }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.4) }
            }
        }
        Rectangle {
            x: card.width * 0.62
            y: -card.height * 0.25
            width: card.height * 0.9
            height: width
            radius: width / 2
            color: Theme.alpha(Theme.accent, 0.149)
        }
        Rectangle {
            x: -card.height * 0.2
            y: card.height * 0.35
            width: card.height * 0.7
            height: width
            radius: width / 2
            color: Theme.alpha(Theme.info, 0.102)
        }
        Rectangle {
            objectName: card.shown ? "captionPreviewBadge" : ""
            property string text: captions.badge
            x: 10
            y: 10
            width: badgeText.implicitWidth + 14
            height: badgeText.implicitHeight + 6
            radius: height / 2
            color: Theme.alpha(Theme.black, 0.6)
            Text {
                id: badgeText
                horizontalAlignment: Text.AlignLeft
                anchors.centerIn: parent
                text: captions.badge
                color: Theme.textMain
                font.pixelSize: card.layout.badgeSize
                font.weight: Font.DemiBold
            }
        }
        Item {
            id: sample
            objectName: card.shown ? "captionPreviewText" : ""
            readonly property string lines: "I'll protect everyone\u2026\nEven if it costs me everything!"
            x: 12
            width: card.width - 24
            height: mainText.implicitHeight
            y: card.height - height - Math.max(8, card.look.bottomPadding * 0.35 * card.textScale)
            Rectangle {
                anchors.centerIn: mainText
                width: mainText.contentWidth + 12
                height: mainText.contentHeight + 4
                radius: Theme.radiusTick
                color: card.look.background
            }
            // The outline and shadows: offset copies of the text behind it.
            Repeater {
                model: card.look.shadows
                Text {
                    required property var modelData
                    x: modelData.dx
                    y: modelData.dy
                    width: sample.width
                    text: sample.lines
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: modelData.color
                    opacity: modelData.blur > 0 ? 0.7 : 1
                    font: mainText.font
                    lineHeight: mainText.lineHeight
                }
            }
            Text {
                id: mainText
                width: sample.width
                text: sample.lines
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: card.look.color
                lineHeight: card.look.lineHeight
                font.family: card.look.family
                font.pixelSize: Math.max(1, card.look.fontSize * 0.48 * card.textScale)
                font.weight: card.look.fontWeight
                font.letterSpacing: card.look.letterSpacing
            }
        }
    }

    component PresetSection: Column {
        id: presets
        property bool shown: true
        spacing: 10
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: captions.presetLabels
                Chip {
                    required property int index
                    required property string modelData
                    objectName: presets.shown ? "captionPresetChip:" + index : ""
                    label: modelData
                    selected: captions.preset === index
                    onTapped: captions.choosePreset(index)
                }
            }
        }
        AppText {
            objectName: presets.shown ? "captionPresetDescription" : ""
            width: parent.width
            text: captions.presetDescription
            color: Theme.textSecondary
            style: Theme.detail
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: presets.shown ? "captionOutlineHint" : ""
            visible: captions.outlineHint
            width: parent.width
            height: visible ? hintRow.implicitHeight + 20 : 0
            radius: Theme.radiusLg
            color: Theme.raised
            Row {
                id: hintRow
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                AppIcon { name: "movie"; size: 20; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                AppText {
                    width: presets.width - 56
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.t.outlinePresetHelp
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    component Chip: Rectangle {
        id: chip
        property string label
        property bool selected: false
        property string family: ""
        property bool removable: false
        signal tapped()
        signal removeTapped()
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 36
        radius: height / 2
        color: selected ? Theme.alpha(Theme.accent, 0.149) : Theme.raised
        border.width: selected ? 1.5 : 1
        border.color: selected ? Theme.accent : Theme.outline
        activeFocusOnTab: !screen.tv
        Keys.onReturnPressed: if (!screen.tv) chip.tapped()
        Keys.onSpacePressed: if (!screen.tv) chip.tapped()
        function focusStop() { chipStop.forceActiveFocus() }
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                color: chip.selected ? Theme.textMain : Theme.textSecondary
                style: Theme.body
                font.weight: chip.selected ? Font.Bold : Font.Normal
                font.family: chip.family.length > 0 ? chip.family : Qt.application.font.family
            }
            AppIcon {
                visible: chip.removable
                name: "close"
                size: 16
                color: Theme.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: (mouse) => {
                if (chip.removable && mouse.x > chip.width - 30)
                    chip.removeTapped()
                else
                    chip.tapped()
            }
        }
        // OK picks the chip; a held OK removes a custom font.
        TvStop {
            id: chipStop
            borderRadius: chip.radius
            hasLongPress: chip.removable
            onSelected: chip.tapped()
            onLongPressed: chip.removeTapped()
        }
    }

    // A dialog's body on TV: the arrows move between its stops and stay inside it.
    component TvDialogBody: Column {
        id: body
        // Where Up goes from the first stop (the dialog's text field).
        property Item above: null
        TvFocus.scope: screen.tv
        Keys.onPressed: (event) => {
            if (!screen.tv)
                return
            const direction = event.key === Qt.Key_Left ? SpatialNavigator.Left
                            : event.key === Qt.Key_Right ? SpatialNavigator.Right
                            : event.key === Qt.Key_Up ? SpatialNavigator.Up
                            : event.key === Qt.Key_Down ? SpatialNavigator.Down : -1
            const from = Window.activeFocusItem
            if (direction < 0 || !from)
                return
            event.accepted = true
            if (SpatialNavigator.move(from, direction))
                return
            if (from === body.above && direction === SpatialNavigator.Down)
                SpatialNavigator.next(body, true)
            else if (direction === SpatialNavigator.Up && body.above)
                body.above.forceActiveFocus()
        }
    }

    // A remote stop over a control of the TV layout; none on the desktop.
    component TvStop: TvFocusable {
        anchors.fill: parent
        visible: screen.tv
        enabled: screen.tv
    }

    component SwitchRow: Item {
        id: row
        property string title
        property string subtitle
        property bool checked
        property string name
        signal toggled(bool value)
        width: parent ? parent.width : 0
        implicitHeight: Math.max(48, texts.implicitHeight + 16)
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                width: parent.width
                text: row.title
                style: Theme.itemStrong
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: toggle
            objectName: row.name
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: row.checked
            focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
            onToggled: row.toggled(checked)
        }
        TvStop {
            objectName: row.name.length > 0 ? row.name + ":tv" : ""
            borderRadius: Theme.radiusLg
            onSelected: row.toggled(!row.checked)
        }
    }

    component PreferAssSwitch: SwitchRow {
        property bool shown: true
        name: shown ? "captionPreferAss" : ""
        title: screen.t.preferAssStyling
        subtitle: screen.t.preferAssStylingSubtitle
        checked: captions.preferAss
        onToggled: (value) => captions.setPreferAss(value)
    }

    component SliderTile: Item {
        id: tile
        property var row
        property bool shown: true
        width: parent ? parent.width : 0
        height: tileColumn.implicitHeight
        implicitHeight: tileColumn.implicitHeight
        Column {
            id: tileColumn
            width: parent.width
            spacing: 0
            Item {
                width: parent.width
                height: 22
                AppText {
                    text: screen.t[tile.row.key]
                    style: Theme.body
                }
                AppText {
                    objectName: tile.shown ? "captionSliderLabel:" + tile.row.key : ""
                    anchors.right: parent.right
                    text: tile.row.label
                    color: Theme.textSecondary
                    style: Theme.body
                }
            }
            Slider {
                id: slider
                objectName: tile.shown ? "captionSlider:" + tile.row.key : ""
                width: parent.width
                from: tile.row.minimum
                to: tile.row.maximum
                value: tile.row.value
                focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                onMoved: captions.setSlider(tile.row.key, value)
            }
        }
        // Left and Right move the value; Up and Down leave the slider.
        TvStop {
            objectName: tile.shown ? "captionSliderStop:" + tile.row.key : ""
            borderRadius: Theme.radiusLg
            selectable: false
            Keys.onLeftPressed: captions.stepSlider(tile.row.key, slider.mirrored ? 1 : -1)
            Keys.onRightPressed: captions.stepSlider(tile.row.key, slider.mirrored ? -1 : 1)
        }
    }

    component FineTuneSection: Column {
        id: fine
        property bool shown: true
        spacing: 10
        AppText {
            text: screen.t.fineTune
            style: Theme.subtitleBold
        }
        AppText {
            width: parent.width
            text: screen.t.adjustingSwitchesCustom
            color: Theme.textSecondary
            style: Theme.detail
            wrapMode: Text.Wrap
        }
        AppText {
            text: screen.t.font
            style: Theme.body
        }
        FontPicker { width: parent.width; shown: fine.shown }
        SliderTile { row: captions.sliders[0]; shown: fine.shown }
        SliderTile { row: captions.sliders[1]; shown: fine.shown }
        SliderTile { row: captions.sliders[2]; shown: fine.shown }
        SwitchRow {
            name: fine.shown ? "captionBackgroundBox" : ""
            title: screen.t.backgroundBox
            subtitle: screen.t.backgroundBoxSubtitle
            checked: captions.backgroundEnabled
            onToggled: (value) => captions.setBackgroundEnabled(value)
        }
        SliderTile {
            visible: captions.backgroundEnabled
            row: captions.sliders[3]
            shown: fine.shown && captions.backgroundEnabled
        }
        AppText {
            text: screen.t.textColor
            style: Theme.body
        }
        Row {
            spacing: 14
            Repeater {
                model: captions.colors
                Rectangle {
                    id: dot
                    required property int index
                    required property var modelData
                    objectName: fine.shown ? "captionColorDot:" + index : ""
                    property bool selected: modelData.selected
                    width: 36
                    height: 36
                    radius: height / 2
                    color: modelData.color
                    border.width: selected ? 4 : 1
                    border.color: selected ? Theme.accent : Theme.outlineStrong
                    MouseArea {
                        anchors.fill: parent
                        onClicked: captions.chooseColor(parent.index)
                    }
                    TvStop {
                        borderRadius: dot.radius
                        onSelected: captions.chooseColor(dot.index)
                    }
                }
            }
        }
        ToolButton {
            objectName: fine.shown ? "captionResetOutline" : ""
            text: screen.t.resetToOutline
            icon.source: "qrc:/kivo/icons/restart_alt.svg"
            icon.color: Theme.accentBright
            palette.buttonText: Theme.accentBright
            focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
            onClicked: captions.resetToOutline()
            TvStop {
                borderRadius: Theme.radiusLg
                onSelected: captions.resetToOutline()
            }
        }
    }

    component FontPicker: Flow {
        id: picker
        property bool shown: true
        spacing: 8
        Repeater {
            model: captions.fontChips
            Chip {
                required property int index
                required property var modelData
                objectName: picker.shown ? "captionFontChip:" + index : ""
                label: modelData.label
                family: modelData.family
                selected: modelData.selected
                removable: modelData.kind === "custom"
                onTapped: captions.chooseFont(index)
                onRemoveTapped: captions.askRemoveFont(modelData.index)
            }
        }
        Rectangle {
            id: addFont
            objectName: picker.shown ? "captionAddFont" : ""
            implicitWidth: addRow.implicitWidth + 24
            width: implicitWidth
            height: 36
            radius: height / 2
            color: Theme.raised
            border.color: Theme.outline
            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "add"; size: 18; color: Theme.textMain; anchors.verticalCenter: parent.verticalCenter }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.t.addFont
                    style: Theme.body
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: captions.openAddFont()
            }
            TvStop {
                borderRadius: addFont.radius
                onSelected: captions.openAddFont()
            }
        }
    }

    // The add font dialog.
    Popup {
        id: addDialog
        objectName: "captionAddFontDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(440, screen.width - 32)
        modal: true
        focus: true
        visible: captions.addDialogOpen
        closePolicy: Popup.CloseOnEscape
        onClosed: captions.cancelAddFont()
        onOpened: {
            nameField.text = ""
            nameField.forceActiveFocus()
        }
        background: Rectangle { color: Theme.surface; radius: Theme.radiusCard; border.color: Theme.outline }
        contentItem: TvDialogBody {
            spacing: 12
            above: nameField
            AppText {
                text: screen.t.addFont
                style: Theme.titleBold
            }
            AppText {
                width: parent.width
                text: screen.t.fontNameHelp
                color: Theme.textSecondary
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            TextField {
                id: nameField
                objectName: "captionFontName"
                width: parent.width
                placeholderText: screen.t.fontNameHint
                inputMethodHints: Qt.ImhNoPredictiveText
                onAccepted: captions.addFontByName(text)
            }
            AppText {
                objectName: "captionFontError"
                visible: text.length > 0
                width: parent.width
                text: captions.addDialogError
                color: Theme.accentSoft
                style: Theme.detail
                wrapMode: Text.Wrap
            }
            ToolButton {
                objectName: "captionImportFont"
                text: screen.t.importFontFile
                icon.source: "qrc:/kivo/icons/folder_open.svg"
                focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                onClicked: captions.importFontFile()
                TvStop {
                    borderRadius: Theme.radiusLg
                    onSelected: captions.importFontFile()
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "captionFontCancel"
                    text: screen.t.cancel
                    flat: true
                    focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                    onClicked: captions.cancelAddFont()
                    TvStop {
                        borderRadius: Theme.radiusLg
                        onSelected: captions.cancelAddFont()
                    }
                }
                Button {
                    objectName: "captionFontAdd"
                    text: screen.t.add
                    focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                    onClicked: captions.addFontByName(nameField.text)
                    TvStop {
                        objectName: "captionFontAdd:tv"
                        borderRadius: Theme.radiusLg
                        onSelected: captions.addFontByName(nameField.text)
                    }
                }
            }
        }
    }

    // The remove confirmation.
    Popup {
        id: removeDialog
        objectName: "captionRemoveFontDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 32)
        modal: true
        visible: captions.removeFamily.length > 0
        closePolicy: Popup.CloseOnEscape
        onClosed: captions.answerRemove(false)
        // On TV the safe answer takes the focus.
        onOpened: if (screen.tv) removeCancelStop.forceActiveFocus()
        background: Rectangle { color: Theme.surface; radius: Theme.radiusCard; border.color: Theme.outline }
        contentItem: TvDialogBody {
            spacing: 12
            AppText {
                width: parent.width
                text: captions.removeTitle
                style: Theme.titleBold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: screen.t.removeFontBody
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "captionRemoveCancel"
                    text: screen.t.cancel
                    flat: true
                    focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                    onClicked: captions.answerRemove(false)
                    TvStop {
                        id: removeCancelStop
                        borderRadius: Theme.radiusLg
                        onSelected: captions.answerRemove(false)
                    }
                }
                Button {
                    objectName: "captionRemoveConfirm"
                    text: screen.t.remove
                    focusPolicy: screen.tv ? Qt.NoFocus : Qt.StrongFocus
                    onClicked: captions.answerRemove(true)
                    TvStop {
                        objectName: "captionRemoveConfirm:tv"
                        borderRadius: Theme.radiusLg
                        onSelected: captions.answerRemove(true)
                    }
                }
            }
        }
    }
}
