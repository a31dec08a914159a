import QtQuick
import QtQuick.Controls
import Kivo

// The Live TV screen's Guide tab: the Guide/List toggle over the grid or
// the channels grouped by tvg-id. The tab model decides what is listed.
FocusScope {
    id: tab
    objectName: "tvGuideTabContent"
    required property Texts texts
    required property LiveTvViewModel screenModel
    readonly property alias model: guide
    // The slot the grid is shown in while Guide is chosen.
    readonly property alias gridSlot: gridSlot

    LiveTvGuideTab {
        id: guide
        screen: tab.screenModel
    }

    Text {
        objectName: "tvGuideEmpty"
        anchors.fill: parent
        anchors.margins: 28
        visible: !guide.hasChannels
        text: guide.emptyText
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }

    Row {
        id: toggle
        objectName: "tvGuideToggle"
        visible: guide.hasChannels
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        height: visible ? 34 : 0
        Repeater {
            model: [
                { grid: true, label: guide.guideLabel, icon: "grid_view", name: "guide" },
                { grid: false, label: guide.listLabel, icon: "view_list", name: "list" }
            ]
            Rectangle {
                required property var modelData
                required property int index
                readonly property bool selected: guide.gridMode === modelData.grid
                objectName: "tvGuideMode:" + modelData.name
                width: segment.implicitWidth + 28
                height: 34
                radius: Theme.radiusMd
                color: selected ? Theme.accent : Theme.raised
                border.color: activeFocus ? Theme.accentBright : selected ? Theme.accent : Theme.outline
                activeFocusOnTab: true
                Row {
                    id: segment
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 18
                        color: parent.parent.selected ? Theme.white : Theme.textSecondary
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: parent.parent.selected ? Theme.white : Theme.textMain
                        style: Theme.detailStrong
                    }
                }
                TapHandler { onTapped: guide.gridMode = modelData.grid }
                Keys.onReturnPressed: guide.gridMode = modelData.grid
                Keys.onSpacePressed: guide.gridMode = modelData.grid
            }
        }
    }

    Item {
        id: gridSlot
        objectName: "tvGuideGridSlot"
        visible: guide.hasChannels && guide.gridMode
        anchors.top: toggle.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Item {
        id: listMode
        objectName: "tvGuideList"
        visible: guide.hasChannels && !guide.gridMode
        anchors.top: toggle.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        IptvToolbar {
            id: toolbar
            objectName: "tvGuideToolbar"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            texts: tab.texts
            hintText: guide.searchHint
            countText: guide.countText
            filtersActive: guide.filtersActive
            onEdited: function(value) { guide.searchText = value }
            onCleared: guide.clearSearch()
            onFilters: guide.showFilters()
        }

        ListView {
            id: list
            objectName: "tvGuideRows"
            anchors.top: toolbar.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: guide.rows
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            focus: true
            ListWheel { view: list; rowHeight: 56 }
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            // Room for the mini player after the last row.
            footer: MiniPlayerScrollClearance {}
            Keys.onReturnPressed: tab.activate(currentIndex)
            delegate: Loader {
                required property int index
                required property var model
                width: list.width
                sourceComponent: model.kind === "group" ? groupRow
                    : model.kind === "chips" ? chipsRow
                    : model.kind === "loading" ? loadingRow
                    : model.kind === "day" ? dayRow
                    : model.kind === "programme" ? programmeRow
                    : model.kind === "divider" ? dividerRow
                    : model.kind === "noTvgHeading" ? noTvgHeadingRow
                    : model.kind === "noTvg" ? noTvgRow
                    : textRow
                onLoaded: {
                    item.index = Qt.binding(function() { return index })
                    item.rowModel = model
                }
            }
        }
    }

    function activate(row) {
        const r = guide.rows
        if (row < 0)
            return
        const item = list.itemAtIndex(row)
        if (item && item.item && item.item.activate)
            item.item.activate()
    }

    Component {
        id: groupRow
        Rectangle {
            id: header
            property int index: -1
            property var rowModel: null
            objectName: "tvGuideGroup:" + (rowModel ? rowModel.title : "")
            width: parent ? parent.width : 0
            height: 60
            radius: Theme.radiusLg
            color: hover.hovered || (list.currentIndex === index && list.activeFocus)
                   ? Theme.raised : "transparent"
            function activate() { guide.toggleGroup(index) }
            HoverHandler { id: hover }
            TapHandler { onTapped: header.activate() }
            AppIcon {
                id: expandIcon
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: header.rowModel && header.rowModel.expanded ? "keyboard_arrow_down" : "chevron_right"
                color: Theme.textSecondary
                size: 22
            }
            Column {
                anchors.left: expandIcon.right
                anchors.leftMargin: 10
                anchors.right: actions.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: header.rowModel ? header.rowModel.title : ""
                    style: Theme.itemBold
                    elide: Text.ElideRight
                }
                AppText {
                    width: parent.width
                    text: header.rowModel ? header.rowModel.subtitle : ""
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                }
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                AppActionButton {
                    objectName: "tvGuideGroupStartOver"
                    visible: !!(header.rowModel && header.rowModel.startOver)
                    variant: 3
                    label: guide.startOverLabel
                    onPressed: function() { guide.startOverGroup(header.index) }
                }
                IconButton {
                    objectName: "tvGuideGroupRecord"
                    visible: !!(header.rowModel && header.rowModel.record)
                    iconName: "fiber_manual_record"
                    iconColor: Theme.accent
                    tip: guide.recordLabel
                    onClicked: guide.recordRow(header.index)
                }
                AppActionButton {
                    objectName: "tvGuideGroupLive"
                    variant: 3
                    label: guide.liveLabel
                    onPressed: function() { guide.playGroupLive(header.index) }
                }
            }
        }
    }

    Component {
        id: chipsRow
        Item {
            id: chipsItem
            property int index: -1
            property var rowModel: null
            width: parent ? parent.width : 0
            height: flow.implicitHeight + 12
            Flow {
                id: flow
                x: 44
                y: 4
                width: parent.width - 56
                spacing: 8
                Repeater {
                    model: chipsItem.rowModel ? chipsItem.rowModel.chips : []
                    Rectangle {
                        required property string modelData
                        required property int index
                        objectName: "tvGuideChip:" + index
                        width: chipLabel.implicitWidth + 24
                        height: 30
                        radius: height / 2
                        color: chipHover.hovered ? Theme.outline : Theme.raised
                        border.color: activeFocus ? Theme.accentBright : Theme.outline
                        activeFocusOnTab: true
                        AppText {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: parent.modelData
                            style: Theme.smallStrong
                        }
                        HoverHandler { id: chipHover }
                        TapHandler { onTapped: guide.playChip(chipsItem.index, parent.index) }
                        Keys.onReturnPressed: guide.playChip(chipsItem.index, index)
                    }
                }
            }
        }
    }

    Component {
        id: loadingRow
        Item {
            property int index: -1
            property var rowModel: null
            width: parent ? parent.width : 0
            height: 10
            ProgressBar {
                objectName: "tvGuideLoading"
                x: 44
                width: parent.width - 56
                anchors.verticalCenter: parent.verticalCenter
                height: 2
                indeterminate: true
            }
        }
    }

    Component {
        id: dayRow
        Item {
            property int index: -1
            property var rowModel: null
            width: parent ? parent.width : 0
            height: dayText.implicitHeight + (rowModel && rowModel.spaced ? 12 : 4) + 4
            AppText {
                id: dayText
                objectName: "tvGuideDay"
                x: 44
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                text: parent.rowModel ? parent.rowModel.title : ""
                color: Theme.accentLabel
                style: Theme.detailBold
            }
        }
    }

    Component {
        id: programmeRow
        Rectangle {
            id: programme
            property int index: -1
            property var rowModel: null
            objectName: "tvGuideProgramme:" + (rowModel ? rowModel.title : "")
            width: parent ? parent.width : 0
            height: 52
            color: progHover.hovered || (list.currentIndex === index && list.activeFocus)
                   ? Theme.raised : "transparent"
            function activate() { guide.openProgrammeRow(index) }
            HoverHandler { id: progHover }
            TapHandler { onTapped: programme.activate() }
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 44
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: programme.rowModel ? programme.rowModel.title : ""
                    style: Theme.body
                    font.weight: programme.rowModel && programme.rowModel.bold ? Font.Bold : Font.Medium
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "tvGuideProgrammeLine"
                    width: parent.width
                    text: programme.rowModel ? programme.rowModel.subtitle : ""
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                }
            }
            Item {
                id: trailing
                readonly property string mark: programme.rowModel ? programme.rowModel.trailing : ""
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: mark.length > 0 ? 40 : 0
                height: 40
                AppIcon {
                    anchors.centerIn: parent
                    visible: trailing.mark === "bell" || trailing.mark === "live"
                    name: trailing.mark === "bell" ? "notifications_active" : "sensors"
                    color: Theme.success
                    size: 22
                }
                IconButton {
                    objectName: "tvGuideProgrammePlay"
                    anchors.centerIn: parent
                    visible: trailing.mark === "catchup" || trailing.mark === "restart"
                    iconName: trailing.mark === "catchup" ? "history" : "restart_alt"
                    iconColor: Theme.accentBright
                    tip: trailing.mark === "catchup" ? tab.texts.current.playCatchup : tab.texts.current.startOver
                    onClicked: guide.playProgrammeRow(programme.index)
                }
            }
        }
    }

    Component {
        id: dividerRow
        Item {
            property int index: -1
            property var rowModel: null
            width: parent ? parent.width : 0
            height: 9
            Divider {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                color: Theme.outline
            }
        }
    }

    Component {
        id: noTvgHeadingRow
        Item {
            property int index: -1
            property var rowModel: null
            width: parent ? parent.width : 0
            height: 40
            AppText {
                objectName: "tvGuideNoTvgHeading"
                x: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                text: parent.rowModel ? parent.rowModel.title : ""
                style: Theme.itemBold
            }
        }
    }

    Component {
        id: noTvgRow
        Rectangle {
            id: noTvg
            property int index: -1
            property var rowModel: null
            objectName: "tvGuideNoTvg:" + (rowModel ? rowModel.title : "")
            width: parent ? parent.width : 0
            height: 56
            color: noTvgHover.hovered || (list.currentIndex === index && list.activeFocus)
                   ? Theme.raised : "transparent"
            function activate() { guide.playNoTvgRow(index) }
            HoverHandler { id: noTvgHover }
            TapHandler {
                onTapped: noTvg.activate()
                onLongPressed: {
                    const w = Window.window
                    const p = noTvg.mapToItem(null, point.position.x, point.position.y)
                    guide.showNoTvgActions(noTvg.index, p, Qt.size(w ? w.width : 0, w ? w.height : 0))
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: {
                    const w = Window.window
                    const p = noTvg.mapToItem(null, point.position.x, point.position.y)
                    guide.showNoTvgActions(noTvg.index, p, Qt.size(w ? w.width : 0, w ? w.height : 0))
                }
            }
            Column {
                x: 16
                anchors.right: noTvgRecord.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: noTvg.rowModel ? noTvg.rowModel.title : ""
                    style: Theme.body
                    elide: Text.ElideRight
                }
                AppText {
                    width: parent.width
                    text: noTvg.rowModel ? noTvg.rowModel.subtitle : ""
                    color: Theme.textSecondary
                    style: Theme.small
                    elide: Text.ElideRight
                }
            }
            IconButton {
                id: noTvgRecord
                objectName: "tvGuideNoTvgRecord"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                iconName: "fiber_manual_record"
                iconColor: Theme.accent
                tip: guide.recordLabel
                onClicked: guide.recordRow(noTvg.index)
            }
        }
    }

    Component {
        id: textRow
        Item {
            id: textItem
            property int index: -1
            property var rowModel: null
            readonly property bool recordable: !!(rowModel && rowModel.record)
            width: parent ? parent.width : 0
            height: Math.max(56, rowText.implicitHeight + 24) + (recordable ? textRecord.height + 8 : 0)
            AppText {
                id: rowText
                objectName: "tvGuideText"
                x: 28
                y: textItem.recordable ? 12 : (textItem.height - implicitHeight) / 2
                width: parent.width - 56
                text: parent.rowModel ? parent.rowModel.title : ""
                color: Theme.textSecondary
                style: Theme.detail
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            AppActionButton {
                id: textRecord
                objectName: "tvGuideEmptyRecord"
                visible: textItem.recordable
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: rowText.bottom
                anchors.topMargin: 8
                variant: 2
                icon: "fiber_manual_record"
                label: guide.recordLabel
                onPressed: function() { guide.recordRow(textItem.index) }
            }
        }
    }
}
