import QtQuick
import QtQuick.Controls
import Kivo

// The player's settings panel over the controls: a side panel on screens at
// least 560 wide, else a bottom sheet of half the height. The model
// (PlayerSettingsPanel) holds the page, its rows and what a tap does; this
// lays out the barrier, the header, the divider and the page's list.
FocusScope {
    id: sheet
    objectName: "playerSettingsPanel"
    required property QtObject panel
    readonly property bool side: panel.sidePanel(width)
    readonly property color accent: Theme.accent
    readonly property color accentLabel: Theme.accentLabel
    readonly property color textMain: Theme.textMain
    readonly property color textSecondary: Theme.textSecondary

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; sheet.panel.popRequested() }
    Keys.onBackPressed: (event) => { event.accepted = true; sheet.panel.popRequested() }
    Component.onCompleted: forceActiveFocus()

    function checkedChoice() {
        const choices = sheet.panel.choices
        for (let i = 0; i < choices.length; ++i)
            if (choices[i].selected === true)
                return i
        return 0
    }

    // The barrier: a tap outside asks to leave, as Escape does.
    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.black, 0.349)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: sheet.panel.popRequested()
        }
    }

    Rectangle {
        id: surface
        objectName: "playerSettingsSurface"
        readonly property real sideWidth: sheet.panel.panelWidth(sheet.width)
        width: sheet.side ? sideWidth : Math.min(560, sheet.width)
        height: sheet.side ? sheet.height : sheet.height / 2
        x: sheet.side ? sheet.width - width : (sheet.width - width) / 2
        y: sheet.side ? 0 : sheet.height - height
        radius: Theme.radiusCard
        color: Theme.alpha(Theme.surface, sheet.side ? 0.94 : 0.96)
        clip: true

        // Square corners on the screen's edge.
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: sheet.side ? parent.radius : 0
            color: parent.color
            visible: sheet.side
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: sheet.side ? 0 : parent.radius
            color: parent.color
            visible: !sheet.side
        }

        // Pointers on the surface stay there.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        // Slides in from the right (the side panel) or from below; the
        // start is set once, so a later change of size leaves it in place.
        transform: Translate { id: slide }
        Component.onCompleted: {
            slide.x = sheet.side ? surface.width : 0
            slide.y = sheet.side ? 0 : surface.height
            enter.start()
        }
        ParallelAnimation {
            id: enter
            NumberAnimation { target: slide; property: "x"; to: 0; duration: 180; easing.type: Easing.OutCubic }
            NumberAnimation { target: slide; property: "y"; to: 0; duration: 180; easing.type: Easing.OutCubic }
        }

        Column {
            id: frame
            anchors.fill: parent

            // The sheet's drag handle.
            Item {
                width: parent.width
                height: sheet.side ? 0 : 18
                visible: !sheet.side
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 10
                    width: 40
                    height: 4
                    radius: height / 2
                    color: sheet.textSecondary
                }
            }

            Row {
                id: header
                width: parent.width
                height: 56
                leftPadding: sheet.panel.onRoot ? 8 : 4
                rightPadding: 4

                PlayerChromeButton {
                    objectName: "playerSettingsBack"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !sheet.panel.onRoot
                    iconName: "arrow_back"
                    tip: sheet.panel.backTip
                    onActivated: sheet.panel.goRoot()
                }
                AppText {
                    objectName: "playerSettingsTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: header.width - header.leftPadding - header.rightPadding - close.width
                           - (sheet.panel.onRoot ? 0 : 44) - 8
                    leftPadding: 8
                    text: sheet.panel.title
                    color: sheet.textMain
                    style: Theme.subtitleBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                PlayerChromeButton {
                    id: close
                    objectName: "playerSettingsClose"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tip: sheet.panel.closeTip
                    onActivated: sheet.panel.close()
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }

            ListView {
                id: list
                objectName: "playerSettingsList"
                width: parent.width
                height: frame.height - y
                clip: true
                topMargin: 4
                bottomMargin: 4
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
                ListWheel { view: list; rowHeight: 48 }
                model: sheet.panel.onRoot ? sheet.panel.rows : sheet.panel.choices
                delegate: sheet.panel.onRoot ? settingsRow : choiceRow
                // The arrows walk the rows; Return, Enter or Space takes the
                // current one. A page opens on its checked choice.
                focus: true
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                // The session's updates rebuild the rows: the keyed row stays
                // where it was on the same page.
                property string shownPage: ""
                property int keptIndex: 0
                Keys.onUpPressed: { decrementCurrentIndex(); keptIndex = currentIndex }
                Keys.onDownPressed: { incrementCurrentIndex(); keptIndex = currentIndex }
                onModelChanged: {
                    if (shownPage !== sheet.panel.page) {
                        shownPage = sheet.panel.page
                        keptIndex = sheet.panel.onRoot ? 0 : sheet.checkedChoice()
                    }
                    const rows = sheet.panel.onRoot ? sheet.panel.rows.length : sheet.panel.choices.length
                    currentIndex = Math.max(0, Math.min(keptIndex, rows - 1))
                }
                function takeCurrent() {
                    if (currentIndex < 0 || currentIndex >= count)
                        return
                    if (sheet.panel.onRoot)
                        sheet.panel.tapRow(sheet.panel.rows[currentIndex].key)
                    else if (!sheet.panel.busy)
                        sheet.panel.tapChoice(currentIndex)
                }
                Keys.onReturnPressed: list.takeCurrent()
                Keys.onEnterPressed: list.takeCurrent()
                Keys.onSpacePressed: list.takeCurrent()
                visible: !sheet.panel.boostPage
                // The page's help above its choices; the live quality page
                // adds its remember-for-this-channel switch.
                header: Item {
                    width: list.width
                    height: (hintText.visible ? hintText.implicitHeight + (sheet.panel.showRemember ? 12 : 16) : 0)
                            + (remember.visible ? remember.height : 0)
                    AppText {
                        id: hintText
                        objectName: "playerSettingsHint"
                        x: 16
                        y: 8
                        width: parent.width - 32
                        visible: !sheet.panel.onRoot && sheet.panel.hint.length > 0
                        text: sheet.panel.hint
                        color: sheet.textSecondary
                        style: Theme.small
                        wrapMode: Text.Wrap
                    }
                    Item {
                        id: remember
                        objectName: "playerSettingsRemember"
                        visible: sheet.panel.showRemember
                        y: hintText.visible ? hintText.y + hintText.implicitHeight + 4 : 0
                        width: parent.width
                        height: 48
                        AppText {
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.right: rememberSwitch.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.panel.rememberLabel
                            color: sheet.textMain
                            style: Theme.item
                            elide: Text.ElideRight
                        }
                        Switch {
                            id: rememberSwitch
                            objectName: "playerSettingsRememberSwitch"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            checked: sheet.panel.rememberQuality
                            onToggled: sheet.panel.rememberQuality = checked
                        }
                    }
                }
            }

            // The volume boost page: a hint, the slider between its ends and
            // the current value; each move applies at once.
            Column {
                id: boostPage
                objectName: "playerSettingsBoost"
                visible: sheet.panel.boostPage
                x: 16
                width: parent.width - 32
                topPadding: 12
                bottomPadding: 16
                AppText {
                    width: parent.width
                    text: sheet.panel.boostHint
                    color: sheet.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 20 }
                Row {
                    width: parent.width
                    spacing: 8
                    AppText {
                        id: boostOff
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.panel.boostOffText
                        color: sheet.textSecondary
                        style: Theme.small
                    }
                    Slider {
                        id: boostSlider
                        objectName: "playerSettingsBoostSlider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - boostOff.width - boostMax.width - 2 * parent.spacing
                        from: 100
                        to: 300
                        stepSize: 10
                        snapMode: Slider.SnapAlways
                        value: sheet.panel.boostValue
                        onMoved: sheet.panel.setBoost(value)
                        ToolTip.visible: pressed
                        ToolTip.text: sheet.panel.boostText
                    }
                    AppText {
                        id: boostMax
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.panel.boostMaxText
                        color: sheet.textSecondary
                        style: Theme.small
                    }
                }
                Item { width: 1; height: 4 }
                AppText {
                    objectName: "playerSettingsBoostValue"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.panel.boostText
                    color: sheet.textMain
                    style: Theme.bodyBold
                }
            }
        }
    }

    // A root row: icon, label, the value on the right and a chevron.
    Component {
        id: settingsRow
        Item {
            id: row
            required property var modelData
            objectName: "playerSettingsRow:" + modelData.key
            width: ListView.view.width
            height: 48
            // A page change swaps the model before the delegate: fields may be missing.
            readonly property bool hasValue: (modelData.value || "").length > 0
            readonly property bool keyed: row.ListView.isCurrentItem && list.activeFocus
            // The keyed row, as the keys see it.
            readonly property bool selected: keyed
            Rectangle {
                anchors.fill: parent
                color: sheet.textMain
                opacity: rowMouse.pressed ? 0.12 : rowMouse.containsMouse || row.keyed ? 0.06 : 0
            }
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                border.width: row.keyed ? 2 : 0
                border.color: sheet.accent
            }
            AppIcon {
                id: rowIcon
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                name: row.modelData.icon || ""
                color: sheet.textMain
            }
            Item {
                id: texts
                anchors.left: rowIcon.right
                anchors.leftMargin: 16
                anchors.right: chevron.left
                anchors.rightMargin: 8
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                AppText {
                    id: label
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.hasValue ? (parent.width - 10) * 2 / 5 : parent.width
                    text: row.modelData.label
                    color: sheet.textMain
                    style: Theme.item
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                AppText {
                    objectName: "playerSettingsValue:" + row.modelData.key
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: (parent.width - 10) * 3 / 5
                    visible: row.hasValue
                    text: row.modelData.value || ""
                    color: sheet.textSecondary
                    style: Theme.detail
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            AppIcon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                name: "chevron_right"
                color: sheet.textSecondary
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: sheet.panel.tapRow(row.modelData.key)
            }
        }
    }

    // A choice: its label, an optional subtitle and a check on the current one.
    Component {
        id: choiceRow
        ChoiceRow {
            id: choice
            required property var modelData
            required property int index
            objectName: "playerSettingsChoice:" + index
            width: ListView.view.width
            minimumHeight: 48
            activeFocusOnTab: false
            current: ListView.isCurrentItem && list.activeFocus
            readonly property bool selected: current
            highlightColor: Theme.alpha(sheet.textMain, choice.pressed ? 0.12 : 0.06)
            label: modelData.label
            detail: modelData.subtitle || ""
            checked: modelData.selected === true
            labelColor: checked ? sheet.accentLabel : sheet.textMain
            labelWeight: checked ? Font.DemiBold : Font.Normal
            detailStyle: Theme.detail
            detailColor: sheet.textSecondary
            wrap: true
            maximumLineCount: 2
            sideMargin: 16
            keepsCheckPlace: true
            checkSize: 22
            checkColor: sheet.accent
            checkName: "playerSettingsCheck:" + index
            pointerEnabled: !sheet.panel.busy
            onActivated: sheet.panel.tapChoice(index)
        }
    }
}
