import QtQuick
import QtQuick.Controls
import Kivo

// The browse panes over the live video: sections, the section's channels
// and the focused channel's details (or its guide). Left and Right move
// between the columns; Back closes a level.
FocusScope {
    id: panes
    objectName: "tvLiveBrowsePanes"
    required property TvLiveOverlayModel model
    required property var t
    property bool guideExpanded: false
    property bool searchEditing: false
    property bool loadMoreAsked: false
    readonly property var widths: model.browseWidths(width - 96, guideExpanded)

    function focusChannels() {
        guideExpanded = false
        searchEditing = false
        if (channelList.count === 0) {
            // An empty list draws no row: the search chip or the sections take the focus.
            if (searchChip.visible)
                searchChip.forceActiveFocus()
            else if (sectionList.count > 0)
                panes.focusSections()
            else
                channelsColumn.forceActiveFocus()
            return
        }
        const row = Math.max(0, panes.model.browseFocusRow)
        channelList.currentIndex = Math.min(row, channelList.count - 1)
        channelList.positionViewAtIndex(channelList.currentIndex, ListView.Center)
        channelList.forceActiveFocus()
        panes.reportVisible()
    }
    function focusSections() {
        guideExpanded = false
        searchEditing = false
        sectionList.currentIndex = panes.model.selectedSectionRow
        sectionList.positionViewAtIndex(sectionList.currentIndex, ListView.Contain)
        sectionList.forceActiveFocus()
    }
    function focusDetails() {
        if (channelList.count === 0)
            return
        searchEditing = false
        guideExpanded = true
        Qt.callLater(function() {
            if (!panes.guideExpanded)
                return
            if (programmeList.count === 0) {
                watchButton.forceActiveFocus()
                return
            }
            programmeList.currentIndex = Math.max(0, panes.model.programmes.airingRow)
            programmeList.positionViewAtIndex(programmeList.currentIndex, ListView.Center)
            programmeList.forceActiveFocus()
        })
    }
    function reportVisible() {
        const first = Math.floor(channelList.contentY / Theme.tv.channelRowExtent)
        const last = Math.ceil((channelList.contentY + channelList.height) / Theme.tv.channelRowExtent)
        panes.model.setVisibleRows(first, last)
    }

    Connections {
        target: panes.model
        function onFocusBrowseRow(row) { panes.focusChannels() }
    }
    Component.onCompleted: Qt.callLater(panes.focusChannels)

    // Where focus is, for the model's key map.
    function focusArea() {
        if (sectionList.activeFocus) return "sections"
        if (searchField.activeFocus) return "searchField"
        if (searchChip.activeFocus) return "searchChip"
        if (watchButton.activeFocus) return "watch"
        if (programmeList.activeFocus) return "details"
        if (channelsColumn.activeFocus) return "channels"
        return ""
    }
    Keys.onPressed: (event) => {
        const action = panes.model.browseKey(event.key, event.isAutoRepeat, panes.focusArea(), panes.searchEditing,
                                             panes.guideExpanded, channelList.currentIndex)
        if (action.length === 0)
            return
        event.accepted = true
        if (action === "close")
            panes.model.closePanels()
        else if (action === "focusSections")
            panes.focusSections()
        else if (action === "focusChannels")
            panes.focusChannels()
        else if (action === "focusDetails")
            panes.focusDetails()
        else if (action === "focusSearchChip")
            searchChip.forceActiveFocus()
    }

    // The scrim: darkest at the left edge.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.92) }
            GradientStop { position: 0.7; color: Theme.alpha(Theme.black, 0.6) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
        }
    }

    Row {
        id: columns
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 48
        spacing: 10

        // Sections.
        Rectangle {
            id: sectionsPanel
            objectName: "tvLiveSections"
            visible: !panes.guideExpanded
            width: panes.widths.sections
            height: parent.height
            radius: Theme.radiusLg
            color: Theme.alpha(Theme.surface, 0.86)
            AppText {
                id: sectionsTitle
                x: 14; y: 12
                text: panes.t.categories.toUpperCase()
                style: Theme.smallBold
                color: Theme.textSecondary
            }
            ListView {
                id: sectionList
                objectName: "tvLiveSectionList"
                anchors.fill: parent
                anchors.topMargin: 40
                anchors.margins: 6
                clip: true
                model: panes.model.sections
                currentIndex: panes.model.selectedSectionRow
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                delegate: TvFocusable {
                    id: sectionRow
                    required property var modelData
                    required property int index
                    // Narrower by the focus scale: the focused row stays inside the list.
                    width: ListView.view.width / Theme.tv.focusScale
                    x: (ListView.view.width - width) / 2
                    height: Theme.tv.sectionRowHeight
                    borderRadius: Theme.radiusMd
                    focus: ListView.isCurrentItem
                    hasLongPress: modelData.hasCategory
                    onSelected: panes.model.selectSection(index)
                    onLongPressed: panes.model.openSectionActions(index)
                    Rectangle {
                        width: sectionRow.width
                        height: 36
                        y: 4
                        radius: Theme.radiusMd
                        color: sectionRow.index === panes.model.selectedSectionRow
                               ? Theme.alpha(Theme.white, 0.14) : Theme.alpha(Theme.white, 0)
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 10
                            spacing: 6
                            AppIcon {
                                visible: sectionRow.modelData.favourite
                                name: "star"
                                filled: true
                                size: 16
                                color: Theme.warning
                            }
                            AppText {
                                width: sectionRow.width - 30
                                text: sectionRow.modelData.label
                                elide: Text.ElideRight
                                style: Theme.tv.rowTitle
                                font.weight: sectionRow.index === panes.model.selectedSectionRow ? Font.Bold : Font.Normal
                                color: Theme.white
                            }
                        }
                    }
                }
            }
        }

        // Channels.
        Rectangle {
            id: channelsPanel
            objectName: "tvLiveChannels"
            width: panes.widths.channels
            height: parent.height
            radius: Theme.radiusLg
            color: Theme.alpha(Theme.surface, 0.86)
            AppText {
                x: 14; y: 12
                text: panes.t.channels.toUpperCase()
                style: Theme.smallBold
                color: Theme.textSecondary
            }
            FocusScope {
                id: channelsColumn
                anchors.fill: parent
                anchors.topMargin: 40
                anchors.margins: 6
                enabled: !panes.guideExpanded || true
                TvFocusable {
                    id: searchChip
                    objectName: "tvLiveSearchChip"
                    visible: panes.model.sectionPages && !panes.searchEditing
                    width: parent.width
                    height: visible ? 40 : 0
                    borderRadius: Theme.radiusMd
                    onSelected: {
                        panes.searchEditing = true
                        Qt.callLater(function() { searchField.forceActiveFocus() })
                    }
                    Rectangle {
                        width: searchChip.width
                        height: 40
                        radius: Theme.radiusMd
                        color: Theme.alpha(Theme.white, 0.08)
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 10
                            spacing: 8
                            AppIcon { name: "search"; size: 20; color: Theme.textSecondary }
                            AppText {
                                text: panes.model.query.trim().length > 0 ? panes.model.query.trim()
                                                                          : panes.t.searchChannels
                                style: Theme.body
                                color: panes.model.query.trim().length > 0 ? Theme.white : Theme.textHint
                            }
                        }
                    }
                }
                TextField {
                    id: searchField
                    objectName: "tvLiveSearchField"
                    visible: panes.model.sectionPages && panes.searchEditing
                    width: parent.width
                    height: visible ? 40 : 0
                    text: panes.model.query
                    placeholderText: panes.t.searchChannels
                    color: Theme.white
                    placeholderTextColor: Theme.textHint
                    background: Rectangle { radius: Theme.radiusMd; color: Theme.alpha(Theme.white, 0.12) }
                    onTextEdited: panes.model.searchChanged(text)
                    onAccepted: panes.focusChannels()
                    onActiveFocusChanged: if (!activeFocus) panes.searchEditing = false
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: panes.model.loading && channelList.count === 0
                    running: visible
                }
                AppText {
                    anchors.centerIn: parent
                    visible: !panes.model.loading && channelList.count === 0
                    text: panes.t.noChannelsInThisList
                    style: Theme.body
                    color: Theme.textSecondary
                }
                ListView {
                    id: channelList
                    objectName: "tvLiveChannelList"
                    anchors.fill: parent
                    anchors.topMargin: searchChip.height + searchField.height + (searchChip.visible || searchField.visible ? 6 : 0)
                    clip: true
                    model: panes.model.channels
                    keyNavigationEnabled: true
                    highlightMoveDuration: 0
                    onCountChanged: panes.loadMoreAsked = false
                    onContentYChanged: {
                        panes.reportVisible()
                        if (panes.model.sectionPages && !panes.loadMoreAsked
                                && contentY >= contentHeight - height - 240 && count > 0) {
                            panes.loadMoreAsked = true
                            panes.model.loadMore()
                        }
                    }
                    onCurrentIndexChanged: if (activeFocus) panes.model.focusRow(currentIndex)
                    onActiveFocusChanged: if (activeFocus) panes.model.focusRow(currentIndex)
                    delegate: TvFocusable {
                        id: channelRow
                        required property int index
                        required property string title
                        required property int number
                        required property string logo
                        required property string now
                        required property bool playing
                        required property bool favourite
                        // Narrower by the focus scale: the focused row stays inside the list.
                        width: ListView.view.width / Theme.tv.focusScale
                        x: (ListView.view.width - width) / 2
                        height: Theme.tv.channelRowExtent
                        borderRadius: Theme.radiusLg
                        focus: ListView.isCurrentItem
                        hasLongPress: true
                        onSelected: panes.model.watchRow(index)
                        onLongPressed: panes.model.openChannelActions(index)
                        Rectangle {
                            width: channelRow.width
                            height: Theme.tv.channelRowHeight
                            y: (channelRow.height - height) / 2
                            radius: Theme.radiusLg
                            color: channelRow.playing ? Theme.alpha(Theme.accent, 0.22) : Theme.alpha(Theme.white, 0.04)
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 10
                                spacing: 10
                                AppText {
                                    width: 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: channelRow.number
                                    style: Theme.tv.rowNumber
                                    color: Theme.textSecondary
                                }
                                TvChannelLogo {
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 44
                                    url: channelRow.logo
                                    title: channelRow.title
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: channelRow.width - 140
                                    AppText {
                                        width: parent.width
                                        text: channelRow.title
                                        elide: Text.ElideRight
                                        style: Theme.tv.rowTitle
                                        color: Theme.white
                                    }
                                    AppText {
                                        width: parent.width
                                        visible: text.length > 0
                                        text: channelRow.now
                                        elide: Text.ElideRight
                                        style: Theme.tv.rowMeta
                                        color: Theme.textSecondary
                                    }
                                }
                            }
                            Rectangle {
                                visible: channelRow.playing
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8; height: 8; radius: Theme.radiusXs
                                color: Theme.accent
                            }
                        }
                    }
                }
            }
        }

        // Details: the preview, or the guide while expanded.
        Rectangle {
            id: detailsPanel
            objectName: "tvLiveDetails"
            width: panes.widths.details
            height: parent.height
            radius: Theme.radiusLg
            color: Theme.alpha(Theme.surface, 0.86)
            AppText {
                x: 14; y: 12
                text: (panes.guideExpanded ? panes.t.guide : panes.t.onNow).toUpperCase()
                style: Theme.smallBold
                color: Theme.textSecondary
            }
            // The preview of the focused channel.
            Flickable {
                id: preview
                objectName: "tvLivePreview"
                visible: !panes.guideExpanded
                anchors.fill: parent
                anchors.topMargin: 40
                anchors.margins: 14
                clip: true
                contentHeight: previewColumn.height
                interactive: false
                Column {
                    id: previewColumn
                    width: preview.width
                    spacing: 8
                    Rectangle {
                        objectName: "tvLivePreviewThumbnail"
                        visible: panes.model.previewHasChannel
                        width: parent.width
                        height: width * 9 / 16
                        radius: Theme.radiusMd
                        color: Theme.alpha(Theme.white, 0.06)
                        clip: true
                        Image {
                            id: thumbnail
                            anchors.fill: parent
                            anchors.margins: 8
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            source: panes.model.previewThumbnail
                            sourceSize.width: 2 * width
                            visible: status === Image.Ready
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: thumbnail.status !== Image.Ready
                            name: "live_tv"
                            size: 48
                            color: Theme.textSecondary
                        }
                    }
                    AppText {
                        objectName: "tvLivePreviewTitle"
                        width: parent.width
                        text: panes.model.previewTitle
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        style: Theme.subtitleBold
                        color: Theme.white
                    }
                    AppText {
                        objectName: "tvLivePreviewNow"
                        width: parent.width
                        visible: text.length > 0
                        text: panes.model.previewNowLine
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        style: Theme.bodyStrong
                        color: Theme.white
                    }
                    GlowProgressBar {
                        objectName: "tvLivePreviewProgress"
                        width: parent.width
                        visible: panes.model.previewProgress >= 0
                        value: panes.model.previewProgress
                    }
                    AppText {
                        objectName: "tvLivePreviewNext"
                        width: parent.width
                        visible: text.length > 0
                        text: panes.model.previewNextLine
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        style: Theme.body
                        color: Theme.textSecondary
                    }
                    AppText {
                        objectName: "tvLivePreviewDescription"
                        width: parent.width
                        visible: text.length > 0
                        text: panes.model.previewDescription
                        maximumLineCount: 5
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        style: Theme.body
                        color: Theme.textSecondary
                    }
                    AppText {
                        width: parent.width
                        visible: panes.model.previewHasChannel && panes.model.previewProgress < 0
                        text: panes.t.noGuideEntriesYet
                        wrapMode: Text.Wrap
                        style: Theme.body
                        color: Theme.textSecondary
                    }
                }
            }
            // The focused channel's guide.
            Column {
                visible: panes.guideExpanded
                anchors.fill: parent
                anchors.topMargin: 40
                anchors.margins: 14
                spacing: 8
                AppText {
                    width: parent.width
                    text: panes.model.previewTitle
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    style: Theme.subtitleBold
                    color: Theme.white
                }
                AppText {
                    width: parent.width
                    visible: programmeList.count === 0
                    text: panes.t.noGuideEntriesYet
                    wrapMode: Text.Wrap
                    style: Theme.body
                    color: Theme.textSecondary
                }
                TvFocusable {
                    id: watchButton
                    objectName: "tvLiveWatchButton"
                    visible: panes.guideExpanded && programmeList.count === 0
                    borderRadius: Theme.radiusLg
                    onSelected: panes.model.watchRow(channelList.currentIndex)
                    Rectangle {
                        width: watchRow.width + 24
                        height: 44
                        radius: Theme.radiusLg
                        color: Theme.alpha(Theme.white, 0.12)
                        Row {
                            id: watchRow
                            anchors.centerIn: parent
                            spacing: 8
                            AppIcon { name: "play_arrow"; size: 22; color: Theme.white }
                            AppText { text: panes.t.watchFullscreen; style: Theme.bodyStrong; color: Theme.white }
                        }
                    }
                }
                ListView {
                    id: programmeList
                    objectName: "tvLiveProgrammeList"
                    width: parent.width
                    height: parent.height - y
                    clip: true
                    model: panes.model.programmes
                    keyNavigationEnabled: true
                    highlightMoveDuration: 0
                    focus: panes.guideExpanded
                    delegate: TvFocusable {
                        id: programmeRow
                        required property int index
                        required property string title
                        required property string time
                        required property bool airing
                        required property bool catchup
                        // Narrower by the focus scale: the focused row stays inside the list.
                        width: ListView.view.width / Theme.tv.focusScale
                        x: (ListView.view.width - width) / 2
                        height: Theme.tv.programRowHeight
                        borderRadius: Theme.radiusMd
                        focus: ListView.isCurrentItem
                        opacity: airing || catchup ? 1 : 0.55
                        onSelected: panes.model.watchProgramme(index)
                        Column {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: programmeRow.width - 16
                            AppText {
                                text: programmeRow.time
                                style: Theme.tv.rowMeta
                                color: programmeRow.airing ? Theme.accentLabel : Theme.textSecondary
                            }
                            AppText {
                                width: parent.width
                                text: programmeRow.title
                                elide: Text.ElideRight
                                style: Theme.tv.rowTitle
                                color: Theme.white
                            }
                        }
                    }
                }
            }
        }
    }
}
