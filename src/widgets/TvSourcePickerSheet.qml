import QtQuick
import QtQuick.Controls
import Kivo

// The source picker: the title with OK in custom mode, the "All sources" and
// "Custom" chips, then the blurb, or the scope chips (when offered) and one
// row per source. Arrow keys never take focus out of the sheet.
FocusScope {
    id: sheet
    objectName: "tvSourcePicker"
    required property TvSourcePickerModel viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property bool tv: viewModel.tvShell

    implicitHeight: Math.min(column.implicitHeight + 24, (Window.window ? Window.window.height : 720) * 0.78)
    focus: true

    Component.onCompleted: Qt.callLater(sheet.focusHeader)

    function focusHeader() {
        (sheet.viewModel.customMode ? customChip : allChip).forceActiveFocus()
        sheet.revealHeader()
    }
    // Back to the top now and once more after the layout settled.
    function revealHeader() {
        flick.contentY = 0
        Qt.callLater(function() { flick.contentY = 0 })
    }
    // Keeps a focused item below the header in view.
    function reveal(target) {
        var top = target.mapToItem(column, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = top
        else if (top + target.height > flick.contentY + flick.height)
            flick.contentY = top + target.height - flick.height
    }
    function firstBelowModes() {
        if (!sheet.viewModel.customMode)
            return null
        if (sheet.viewModel.liveFilterOffered)
            return liveScope
        return rows.count > 0 ? rows.itemAt(0) : null
    }
    function focusItem(target) {
        if (target)
            target.forceActiveFocus()
    }

    // Arrows that nothing inside used stop here.
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Up || event.key === Qt.Key_Down || event.key === Qt.Key_Left
                || event.key === Qt.Key_Right)
            event.accepted = true
    }

    component Selectable: Rectangle {
        id: selectable
        signal activated()
        activeFocusOnTab: true
        Keys.onReturnPressed: selectable.activated()
        Keys.onEnterPressed: selectable.activated()
        Keys.onSpacePressed: selectable.activated()
        Keys.onSelectPressed: selectable.activated()
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: selectable.activated()
        }
        // The focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: selectable.radius - anchors.margins
            color: "transparent"
            border.width: 2
            border.color: selectable.activeFocus ? Theme.accentBright : "transparent"
        }
    }

    component ModeChip: Selectable {
        id: mode
        property string label
        property bool selected
        height: 44
        radius: Theme.radiusXl
        color: selected ? Theme.accent : Theme.raised
        border.width: 1
        border.color: selected ? Theme.accent : Theme.outline
        AppText {
            anchors.fill: parent
            anchors.margins: 8
            text: mode.label
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            color: mode.selected ? Theme.white : Theme.textMain
            style: Theme.detailBold
        }
    }

    component ScopeChip: Selectable {
        id: scope
        property string label
        property bool selected
        width: scopeText.implicitWidth + 28
        height: 32
        radius: sheet.tv ? Theme.radiusPanel : Theme.radiusMd
        color: selected ? Theme.accent : Theme.raised
        border.width: 1
        border.color: selected ? Theme.accent : Theme.outline
        AppText {
            id: scopeText
            anchors.centerIn: parent
            text: scope.label
            color: scope.selected ? Theme.white : Theme.textMain
            style: Theme.detailStrong
        }
    }

    Flickable {
        id: flick
        objectName: "tvSourcePickerList"
        ListWheel { view: flick; rowHeight: 52 }
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 20
            y: 8
            width: flick.width - 40
            spacing: 14

            Item {
                width: parent.width
                height: 40
                AppText {
                    anchors.left: parent.left
                    anchors.right: okAction.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.viewModel.title
                    style: Theme.titleBold
                    elide: Text.ElideRight
                }
                Selectable {
                    id: okAction
                    objectName: "tvSourcePickerOk"
                    visible: sheet.viewModel.customMode
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: okText.implicitWidth + 28
                    height: 36
                    radius: Theme.radiusLg
                    color: sheet.tv ? Theme.raised : "transparent"
                    KeyNavigation.down: customChip
                    onActivated: sheet.viewModel.applyCustom()
                    AppText {
                        id: okText
                        anchors.centerIn: parent
                        text: sheet.viewModel.okLabel
                        color: Theme.accentLabel
                        style: Theme.itemBold
                    }
                }
            }

            Row {
                id: modes
                width: parent.width
                spacing: 8
                ModeChip {
                    id: allChip
                    objectName: "tvSourcePickerAll"
                    width: (modes.width - modes.spacing) / 2
                    label: sheet.viewModel.allSourcesLabel
                    selected: !sheet.viewModel.customMode
                    KeyNavigation.right: customChip
                    Keys.onUpPressed: function(event) { if (okAction.visible) okAction.forceActiveFocus() }
                    Keys.onDownPressed: function(event) { sheet.focusItem(sheet.firstBelowModes()) }
                    onActivated: sheet.viewModel.chooseAll()
                }
                ModeChip {
                    id: customChip
                    objectName: "tvSourcePickerCustom"
                    width: (modes.width - modes.spacing) / 2
                    label: sheet.viewModel.customLabel
                    selected: sheet.viewModel.customMode
                    KeyNavigation.left: allChip
                    Keys.onUpPressed: function(event) { if (okAction.visible) okAction.forceActiveFocus() }
                    Keys.onDownPressed: function(event) { sheet.focusItem(sheet.firstBelowModes()) }
                    onActivated: {
                        sheet.viewModel.chooseCustom()
                        Qt.callLater(sheet.focusHeader)
                    }
                }
            }

            AppText {
                objectName: "tvSourcePickerBlurb"
                visible: !sheet.viewModel.customMode
                width: parent.width
                text: sheet.viewModel.allBlurb
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }

            Row {
                objectName: "tvSourcePickerScopes"
                visible: sheet.viewModel.customMode && sheet.viewModel.liveFilterOffered
                spacing: 8
                ScopeChip {
                    id: liveScope
                    objectName: "tvSourcePickerLiveScope"
                    label: sheet.viewModel.liveScopeLabel
                    selected: sheet.viewModel.liveOnly
                    KeyNavigation.right: allScope
                    KeyNavigation.up: customChip
                    Keys.onDownPressed: function(event) { if (rows.count > 0) rows.itemAt(0).forceActiveFocus() }
                    onActivated: sheet.viewModel.liveOnly = true
                }
                ScopeChip {
                    id: allScope
                    objectName: "tvSourcePickerAllScope"
                    label: sheet.viewModel.allScopeLabel
                    selected: !sheet.viewModel.liveOnly
                    KeyNavigation.left: liveScope
                    KeyNavigation.up: customChip
                    Keys.onDownPressed: function(event) { if (rows.count > 0) rows.itemAt(0).forceActiveFocus() }
                    onActivated: sheet.viewModel.liveOnly = false
                }
            }

            Column {
                visible: sheet.viewModel.customMode
                width: parent.width
                spacing: 8
                Repeater {
                    id: rows
                    model: sheet.viewModel
                    delegate: Selectable {
                        id: row
                        required property int index
                        required property string name
                        required property string subtitle
                        required property var sourceColor
                        required property bool selected
                        readonly property bool hasColor: sourceColor !== undefined && sourceColor !== null
                        readonly property color tint: hasColor ? sourceColor : Theme.accent
                        objectName: index === 0 ? "tvSourcePickerFirstSource" : "tvSourcePickerRow:" + index
                        width: parent ? parent.width : 0
                        height: 60
                        radius: Theme.radiusXl
                        color: selected ? Qt.tint(Theme.raised, Qt.rgba(tint.r, tint.g, tint.b, 0.18)) : Theme.raised
                        border.width: selected ? 1.5 : 1
                        border.color: selected ? tint : Theme.outline
                        onActivated: sheet.viewModel.toggle(index)
                        onActiveFocusChanged: {
                            if (!activeFocus)
                                return
                            if (index === 0 && sheet.tv)
                                sheet.revealHeader()
                            else
                                sheet.reveal(row)
                        }
                        Keys.onUpPressed: function(event) {
                            if (index > 0) {
                                rows.itemAt(index - 1).forceActiveFocus()
                            } else if (sheet.tv || !sheet.viewModel.liveFilterOffered) {
                                customChip.forceActiveFocus()
                                sheet.revealHeader()
                            } else {
                                liveScope.forceActiveFocus()
                            }
                        }
                        Keys.onDownPressed: function(event) {
                            if (index + 1 < rows.count)
                                rows.itemAt(index + 1).forceActiveFocus()
                        }

                        SourceColorDot {
                            id: dot
                            anchors.left: parent.left
                            anchors.leftMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            size: 16
                            color: row.sourceColor
                        }
                        Column {
                            anchors.left: dot.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            AppText {
                                objectName: "sourceRowName"
                                width: parent.width
                                text: row.name
                                style: Theme.item
                                font.weight: row.selected ? Font.Bold : Font.DemiBold
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            AppText {
                                objectName: "sourceRowSubtitle"
                                width: parent.width
                                text: row.subtitle
                                color: Theme.textSecondary
                                style: Theme.detail
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }
                }
            }
        }
    }
}
