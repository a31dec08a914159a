import QtQuick
import QtQuick.Controls
import Kivo

// The time-scaled guide: a fixed channel column on the left, the ruler and
// the programme rows scrolling sideways together at 2.4 pixels a minute.
// EpgGuideGridModel holds the window, the blocks and the guide prefetch;
// this view lays them out, mirrors the two vertical lists and reports
// scrolling. Keys on the desktop: Tab reaches the grid, the arrows move a
// cursor between programmes and rows (a row without a guide puts it on the
// channel), Return opens the programme or plays the channel, Page Up/Down
// scroll by a screen, Home jumps to live; in the TV shell channel cells and
// programme blocks are focus stops.
FocusScope {
    id: grid
    objectName: "epgGuideGrid"
    // Time runs left to right in every language; texts keep their own direction.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    required property Texts texts
    property LibraryProvider library: null
    // The live TV screen model whose list is shown.
    property QtObject channelSource: null
    property bool active: visible
    property bool overlay: false
    property string focusChannelId: ""
    readonly property alias model: gm
    readonly property var t: texts.current
    readonly property int rowHeight: gm.rowHeight
    readonly property bool animationsDisabled: AppMotion.disabled
    readonly property color headerColor: Theme.alpha(Theme.raised, overlay ? 0.72 : 1)
    property bool syncingScroll: false
    // Back to now once the rows have a width.
    property bool liveDue: false
    // The desktop's keyboard cursor: a row and a block of it (-1: the channel).
    property int cursorRow: -1
    property int cursorBlock: -1
    readonly property bool keyCursor: activeFocus && !gm.tvShell
    activeFocusOnTab: !gm.tvShell
    onKeyCursorChanged: if (keyCursor && cursorRow < 0) placeCursor()

    signal playChannel(int row)
    signal playProgram(int row, int index)
    signal openProgram(int row, int index)
    signal nearEnd()

    EpgGuideGridModel {
        id: gm
        library: grid.library
        channelSource: grid.channelSource
        active: grid.active
        overlay: grid.overlay
        focusChannelId: grid.focusChannelId
        onPlayChannel: (row) => grid.playChannel(row)
        onPlayProgram: (row, index) => grid.playProgram(row, index)
        onOpenProgram: (row, index) => grid.openProgram(row, index)
        onNearEnd: grid.nearEnd()
        onListReplaced: Qt.callLater(grid.afterNewList)
    }

    Component.onCompleted: Qt.callLater(grid.afterNewList)

    function afterNewList() {
        cursorRow = -1
        cursorBlock = -1
        if (keyCursor)
            Qt.callLater(placeCursor)
        gm.primeGuides()
        // The lists lay out their new rows first, which would undo the jump.
        liveDue = true
        if (rows.width <= 0)
            return
        rows.forceLayout()
        channels.forceLayout()
        jumpToLive(false)
    }

    function jumpToLive(animated) {
        if (rows.width <= 0)
            return
        const target = gm.liveScrollTarget(rows.width)
        liveDue = false
        liveAnimation.stop()
        if (animated && !animationsDisabled) {
            liveAnimation.to = target
            liveAnimation.start()
        } else {
            rows.contentX = target
        }
    }

    // Centres an element of a row or the column in the lists.
    function ensureVisible(element, inRows) {
        const view = inRows ? rows : channels
        const p = element.mapToItem(view.contentItem, 0, 0)
        const y = p.y + element.height / 2 - view.height / 2
        centreY.to = Math.max(0, Math.min(y, Math.max(0, view.contentHeight - view.height)))
        centreY.target = view
        centreY.restart()
        if (inRows) {
            const x = p.x + element.width / 2 - rows.width / 2
            centreX.to = Math.max(0, Math.min(x, Math.max(0, rows.contentWidth - rows.width)))
            centreX.restart()
        }
    }

    // The block items a row has now (those in view and a margin).
    function blocksOf(row) {
        const r = rows.itemAtIndex(row)
        const out = []
        if (r)
            for (let i = 0; i < r.children.length; ++i)
                if (r.children[i].blockIndex !== undefined)
                    out.push(r.children[i])
        return out
    }
    function blockItem(row, index) {
        return blocksOf(row).find(b => b.blockIndex === index) || null
    }
    // The block of the row under x, or the nearest one.
    function blockNear(row, x) {
        let best = null
        let distance = Infinity
        for (const b of blocksOf(row)) {
            const d = x < b.x ? b.x - x : (x > b.x + b.width ? x - b.x - b.width : 0)
            if (d < distance) {
                best = b
                distance = d
            }
        }
        return best
    }
    function cursorTo(row, block) {
        cursorRow = row
        cursorBlock = block ? block.blockIndex : -1
        if (block)
            ensureVisible(block, true)
        else
            rows.positionViewAtIndex(row, ListView.Contain)
    }
    // On the first whole row in view, at the programme airing now (or in
    // the middle); the view stays where it is.
    function placeCursor() {
        if (gm.count === 0 || gm.tvShell)
            return
        const row = Math.max(0, Math.min(gm.count - 1, Math.ceil((rows.contentY - rows.originY) / rowHeight)))
        const inView = gm.nowX >= rows.contentX && gm.nowX <= rows.contentX + rows.width
        const block = blockNear(row, inView ? gm.nowX : rows.contentX + rows.width / 2)
        cursorRow = row
        cursorBlock = block ? block.blockIndex : -1
    }
    // The middle of the cursor's block where it shows, else of the view.
    function cursorX() {
        const b = cursorBlock >= 0 ? blockItem(cursorRow, cursorBlock) : null
        const left = rows.contentX
        const right = rows.contentX + rows.width
        if (!b)
            return (left + right) / 2
        return (Math.max(b.x, left) + Math.min(b.x + b.width, right)) / 2
    }
    function moveRow(step) {
        const row = cursorRow + step
        if (row < 0 || row >= gm.count)
            return
        const x = cursorX()
        rows.positionViewAtIndex(row, ListView.Contain)
        cursorTo(row, blockNear(row, x))
    }
    function moveBlock(step) {
        if (cursorBlock < 0) {
            cursorTo(cursorRow, blockNear(cursorRow, cursorX()))
            return
        }
        const index = cursorBlock + step
        if (!gm.programmeValue(cursorRow, index))
            return
        let next = blockItem(cursorRow, index)
        if (!next) {
            // Past the blocks the row has made: bring the cursor's edge into view first.
            const b = blockItem(cursorRow, cursorBlock)
            if (b)
                rows.contentX = Math.max(0, Math.min(step > 0 ? b.x + b.width - rows.width / 2 : b.x - rows.width / 2,
                                                     rows.contentWidth - rows.width))
            next = blockItem(cursorRow, index)
        }
        if (next)
            cursorTo(cursorRow, next)
    }
    // A click on the timeline gives the keys to the cursor, not to Jump to live.
    function takeKeys() {
        jump.focus = false
        grid.forceActiveFocus()
    }
    function activateCursor() {
        if (cursorRow < 0)
            return
        if (cursorBlock >= 0)
            gm.openProgramAt(cursorRow, cursorBlock)
        else
            gm.playChannelAt(cursorRow)
    }

    function report(fromColumn) {
        gm.verticalScrolled(channels.contentY - channels.originY, channels.height, channels.contentHeight, fromColumn)
    }

    function mirror(from, to) {
        if (syncingScroll)
            return
        syncingScroll = true
        const maxY = Math.max(0, to.contentHeight - to.height)
        to.contentY = Math.max(0, Math.min(from.contentY - from.originY, maxY)) + to.originY
        syncingScroll = false
    }

    NumberAnimation {
        id: liveAnimation
        target: rows
        property: "contentX"
        duration: 280
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: centreX
        target: rows
        property: "contentX"
        duration: grid.animationsDisabled ? 0 : 180
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: centreY
        property: "contentY"
        duration: grid.animationsDisabled ? 0 : 180
        easing.type: Easing.OutCubic
    }

    Keys.onPressed: (event) => {
        if (gm.tvShell)
            return
        const maxX = Math.max(0, rows.contentWidth - rows.width)
        const maxY = Math.max(0, rows.contentHeight - rows.height)
        let x = rows.contentX
        let y = rows.contentY
        const arrow = event.key === Qt.Key_Left || event.key === Qt.Key_Right || event.key === Qt.Key_Up
                   || event.key === Qt.Key_Down
        if (cursorRow < 0 && arrow) {
            // The first arrow shows the cursor where the view is.
            placeCursor()
            event.accepted = true
            return
        }
        switch (event.key) {
        case Qt.Key_Left: moveBlock(-1); event.accepted = true; return
        case Qt.Key_Right: moveBlock(1); event.accepted = true; return
        case Qt.Key_Up: moveRow(-1); event.accepted = true; return
        case Qt.Key_Down: moveRow(1); event.accepted = true; return
        case Qt.Key_Return:
        case Qt.Key_Enter:
            activateCursor()
            event.accepted = true
            return
        case Qt.Key_PageUp: y -= rows.height; break
        case Qt.Key_PageDown: y += rows.height; break
        case Qt.Key_Home: grid.jumpToLive(true); event.accepted = true; return
        default: return
        }
        rows.contentX = Math.max(0, Math.min(x, maxX))
        rows.contentY = Math.max(0, Math.min(y, maxY))
        event.accepted = true
    }

    AppText {
        objectName: "epgGuideEmpty"
        anchors.centerIn: parent
        visible: gm.count === 0
        text: grid.t.noChannelsForGuideYet
        color: Theme.textSecondary
        style: Theme.body
    }

    Item {
        id: header
        visible: gm.count > 0
        anchors.left: parent.left
        anchors.right: parent.right
        height: 36
        AppText {
            objectName: "epgGuideRange"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: jump.left
            anchors.verticalCenter: parent.verticalCenter
            text: gm.count + " channels · " + gm.rangeLabel
            color: Theme.textSecondary
            style: Theme.small
            elide: Text.ElideRight
        }
        AbstractButton {
            id: jump
            objectName: "epgGuideJumpToLive"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 30
            width: jumpRow.implicitWidth + 16
            // On the desktop Tab reaches it; a click leaves the focus on the grid.
            focusPolicy: gm.tvShell ? Qt.StrongFocus : Qt.TabFocus
            text: grid.t.jumpToLive
            Accessible.name: text
            onClicked: grid.jumpToLive(true)
            background: Rectangle {
                radius: Theme.radiusSm
                color: jump.hovered || jump.visualFocus ? Theme.raised : "transparent"
                border.width: jump.visualFocus ? 2 : 0
                border.color: Theme.white
            }
            contentItem: Item {
                Row {
                    id: jumpRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: "live_tv"; size: 16; color: Theme.accentSoft; anchors.verticalCenter: parent.verticalCenter }
                    AppText {
                        text: jump.text
                        color: Theme.accentSoft
                        style: Theme.detailStrong
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    Item {
        id: body
        visible: gm.count > 0
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // ---- The channel column.
        Rectangle {
            id: columnHeader
            objectName: "epgGuideColumnHeader"
            width: 112
            height: 28
            color: grid.headerColor
            AppText {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: grid.t.channel
                color: Theme.textSecondary
                style: Theme.captionStrong
            }
        }
        ListView {
            id: channels
            objectName: "epgGuideChannels"
            anchors.top: columnHeader.bottom
            anchors.bottom: parent.bottom
            width: 112
            clip: true
            model: gm
            focus: gm.tvShell
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            reuseItems: true
            cacheBuffer: 0
            delegate: Loader {
                id: cellLoader
                required property int index
                required property string title
                required property bool favorite
                required property string sourceMark
                required property string sourceColor
                width: 112
                height: grid.rowHeight
                // Loaders and lists are focus scopes: the first focus passes through.
                focus: gm.tvShell && index === gm.focusIndex
                sourceComponent: gm.tvShell ? tvChannelCell : channelCell
            }
            onContentYChanged: {
                grid.report(true)
                grid.mirror(channels, rows)
            }
            onHeightChanged: grid.report(true)
        }

        // ---- The ruler and the programme rows.
        Item {
            id: ruler
            objectName: "epgGuideRuler"
            anchors.left: channels.right
            anchors.right: parent.right
            height: 28
            clip: true
            Item {
                x: -rows.contentX
                width: gm.timelineWidth
                height: 28
                Repeater {
                    model: gm.rulerSlots
                    Rectangle {
                        objectName: "epgGuideRulerSlot"
                        required property var modelData
                        x: modelData.x
                        width: 72
                        height: 28
                        color: grid.headerColor
                        AppText {
                            objectName: "epgGuideRulerLabel"
                            anchors.left: parent.left
                            anchors.leftMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            // The bold day word and clock at midnight shrink to stay in the slot.
                            width: parent.width - 8
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: Math.round(style.size * 0.7)
                            text: modelData.label
                            color: modelData.midnight ? Theme.textMain : Theme.textSecondary
                            style: Theme.caption
                            font.weight: modelData.midnight ? Font.Bold : Font.Normal
                        }
                    }
                }
            }
        }
        ListView {
            id: rows
            objectName: "epgGuideRows"
            anchors.top: ruler.bottom
            anchors.left: channels.right
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: gm
            contentWidth: gm.timelineWidth
            flickableDirection: Flickable.HorizontalAndVerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            // Rows are made afresh, not reused: a reused row would take another
            // channel's blocks all at once, past the pacing of new blocks.
            reuseItems: false
            cacheBuffer: 0
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Item {
                id: rowItem
                required property int index
                objectName: "epgGuideRow:" + index
                width: gm.timelineWidth
                height: grid.rowHeight
                // The software renderer paints a row once and moves the image
                // while the grid scrolls, until its blocks change.
                layer.enabled: GraphicsInfo.api === GraphicsInfo.Software
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.outline
                }
                // Only the blocks in view (and a margin) have items.
                EpgGuideRowBlocks {
                    id: rowBlocks
                    grid: gm
                    row: rowItem.index
                    viewLeft: rows.contentX
                    viewWidth: rows.width
                    paced: true
                }
                Repeater {
                    model: gm.tvShell ? null : rowBlocks
                    ProgramBlock { row: rowItem.index }
                }
                Repeater {
                    model: gm.tvShell ? rowBlocks : null
                    TvProgramBlock { row: rowItem.index }
                }
                Rectangle {
                    objectName: "epgGuideNowLine"
                    x: gm.nowX
                    width: 2
                    height: parent.height
                    color: Theme.success
                }
            }
            onContentYChanged: {
                grid.mirror(rows, channels)
                grid.report(false)
            }
            onWidthChanged: if (grid.liveDue) grid.afterNewList()
        }
    }

    // ---- Cells.

    component ChannelFace: Rectangle {
        property string title
        property bool favorite
        // Set when another row of another source has the same title.
        property string sourceMark
        property string sourceColor
        color: "transparent"
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.outline }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline }
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: favorite ? "star-fill" : "star"
                color: favorite ? Theme.accent : Theme.textSecondary
                size: 14
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 18
                AppText {
                    width: parent.width
                    text: title
                    style: Theme.small
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    objectName: "epgGuideSourceMark"
                    visible: sourceMark.length > 0
                    width: parent.width
                    spacing: 4
                    SourceColorDot {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 8
                        color: sourceColor.length > 0 ? sourceColor : undefined
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 12
                        text: sourceMark
                        color: Theme.textSecondary
                        style: Theme.tiny
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }

    component ProgramFace: Rectangle {
        id: face
        required property string title
        required property string timeWindow
        required property bool onNow
        required property bool ended
        required property bool replayable
        required property bool reminded
        readonly property real fillOpacity: grid.overlay ? 0.78 : 1
        readonly property real padding: width >= 28 ? 6 : (width >= 14 ? 2 : 0)
        readonly property bool showsTitle: width >= 14
        readonly property bool showsWindow: width >= 92
        readonly property bool showsIcon: width >= 36 && (replayable || reminded)
        // How far the block reaches past the visible left edge: the texts
        // move right by as much, so a title stays readable at the edge.
        property real textInset: 0
        readonly property real textLeft: padding + Math.max(0, Math.min(textInset, width - 2 * padding - 48))
        radius: Theme.radiusCell
        color: onNow ? Theme.alpha(Theme.accent, 0.35 * fillOpacity)
             : ended ? Theme.alpha(Theme.raised, fillOpacity)
             : Theme.alpha(Theme.surface, fillOpacity)
        border.width: 1
        border.color: onNow ? Theme.accent : reminded ? Theme.success
                    : replayable ? Theme.alpha(Theme.accent, 0.55) : Theme.outline
        // Texts that are not shown stay empty: nothing to lay out.
        AppText {
            id: titleText
            objectName: "epgGuideBlockTitle"
            x: face.textLeft
            width: Math.max(0, (face.showsIcon ? icon.x : face.width - face.padding) - x)
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: face.showsWindow ? -windowText.height / 2 : 0
            visible: face.showsTitle
            text: face.showsTitle ? face.title : ""
            textFormat: Text.PlainText
            style: Theme.caption
            font.weight: face.onNow ? Font.Bold : Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppText {
            id: windowText
            x: face.textLeft
            anchors.top: titleText.bottom
            width: titleText.width
            visible: face.showsWindow
            text: face.showsWindow ? face.timeWindow : ""
            textFormat: Text.PlainText
            color: face.replayable ? Theme.accentSoft : Theme.textSecondary
            style: Theme.tiny
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppIconGlyph {
            id: icon
            x: face.width - face.padding - 12
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            visible: face.showsIcon
            name: !face.showsIcon ? "" : face.replayable ? "history" : "schedule"
            color: face.replayable ? Theme.accent : Theme.success
        }
    }

    // A programme's block on the desktop, placed in its row.
    component ProgramBlock: ProgramFace {
        id: block
        required property int blockIndex
        required property real blockLeft
        required property real blockWidth
        property int row: -1
        objectName: "epgGuideBlock:" + row + ":" + blockIndex
        x: blockWidth >= 6 ? blockLeft + 1 : blockLeft
        y: 2
        width: blockWidth >= 6 ? blockWidth - 2 : Math.max(1, blockWidth)
        height: grid.rowHeight - 4
        textInset: rows.contentX - x
        readonly property bool selected: grid.keyCursor && grid.cursorRow === row && grid.cursorBlock === blockIndex
        border.width: selected ? 2 : 1
        border.color: selected ? Theme.white
                    : onNow ? Theme.accent : reminded ? Theme.success
                    : replayable ? Theme.alpha(Theme.accent, 0.55) : Theme.outline
        TapHandler {
            onTapped: {
                grid.cursorRow = block.row
                grid.cursorBlock = block.blockIndex
                grid.takeKeys()
                gm.openProgramAt(block.row, block.blockIndex)
            }
        }
    }

    // The same as a focus stop of the TV layout.
    component TvProgramBlock: TvFocusable {
        id: cell
        required property int blockIndex
        required property real blockLeft
        required property real blockWidth
        required property string title
        required property string timeWindow
        required property bool onNow
        required property bool ended
        required property bool replayable
        required property bool reminded
        property int row: -1
        objectName: "epgGuideBlock:" + row + ":" + blockIndex
        x: blockWidth >= 6 ? blockLeft + 1 : blockLeft
        y: 2
        width: blockWidth >= 6 ? blockWidth - 2 : Math.max(1, blockWidth)
        height: grid.rowHeight - 4
        borderRadius: Theme.radiusXs
        onSelected: gm.openProgramAt(row, blockIndex)
        onActiveFocusChanged: if (activeFocus) grid.ensureVisible(cell, true)
        ProgramFace {
            width: cell.width
            height: cell.height
            title: cell.title
            timeWindow: cell.timeWindow
            onNow: cell.onNow
            ended: cell.ended
            replayable: cell.replayable
            reminded: cell.reminded
            textInset: rows.contentX - cell.x
        }
    }

    Component {
        id: channelCell
        Item {
            id: cell
            readonly property Item slot: parent
            objectName: "epgGuideChannel:" + slot.index
            ChannelFace {
                anchors.fill: parent
                title: cell.slot.title
                favorite: cell.slot.favorite
                sourceMark: cell.slot.sourceMark
                sourceColor: cell.slot.sourceColor
            }
            // The keyboard cursor on a row without programmes.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                visible: grid.keyCursor && grid.cursorRow === cell.slot.index && grid.cursorBlock < 0
                color: "transparent"
                radius: Theme.radiusSm
                border.width: 2
                border.color: Theme.white
            }
            TapHandler {
                onTapped: {
                    grid.takeKeys()
                    gm.playChannelAt(cell.slot.index)
                }
                onLongPressed: gm.toggleFavoriteAt(cell.slot.index)
            }
        }
    }

    Component {
        id: tvChannelCell
        TvFocusable {
            id: cell
            readonly property Item slot: parent
            objectName: "epgGuideChannel:" + slot.index
            borderRadius: Theme.radiusSm
            hasLongPress: true
            focus: slot.index === gm.focusIndex
            onSelected: gm.playChannelAt(slot.index)
            onLongPressed: gm.toggleFavoriteAt(slot.index)
            onActiveFocusChanged: if (activeFocus) grid.ensureVisible(cell, false)
            ChannelFace {
                width: cell.width
                height: cell.height
                title: cell.slot.title
                favorite: cell.slot.favorite
                sourceMark: cell.slot.sourceMark
                sourceColor: cell.slot.sourceColor
            }
            // The channel that plays.
            Rectangle {
                objectName: "epgGuideMarkedChannel"
                visible: cell.slot.index === gm.markedIndex
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.margins: 6
                width: 3
                radius: Theme.radiusXs
                color: Theme.accent
            }
        }
    }

}
