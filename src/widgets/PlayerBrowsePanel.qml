import QtQuick
import QtQuick.Controls
import Kivo

// The player's browse panel beside the picture: the session's channel and
// programme, live actions, and the channels and guide tabs; for a film,
// episode or other title its details, actions and more like it; for a local
// file its lines and actions. The model (PlayerBrowsePanel) holds every text
// and what a tap does.
FocusScope {
    id: root
    objectName: "playerBrowsePanel"
    required property PlayerBrowsePanelModel panel
    required property Texts texts
    readonly property var t: texts ? texts.current : null
    readonly property color liveGreen: Theme.success
    readonly property color accentRose: Theme.accent

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Theme.dividerThickness
        color: Theme.divider
    }
    // Pointers on the panel stay there.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        AppText {
            objectName: "playerBrowseChannelTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: closeButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.panel.channelTitle
            style: Theme.titleBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        PlayerChromeButton {
            id: closeButton
            objectName: "playerBrowseClose"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            tip: root.t ? root.t.hideBrowsePanel : ""
            onActivated: root.panel.close()
        }
    }

    Flickable {
        id: scroller
        objectName: "playerBrowseScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: (root.panel.body === "live" ? body.implicitHeight : vodBody.implicitHeight) + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // A film, episode, address or torrent; a local file shows the top
        // part only.
        Column {
            id: vodBody
            objectName: root.panel.body === "local" ? "playerBrowseLocalBody" : "playerBrowseVodBody"
            x: 16
            width: scroller.width - 32
            spacing: 8
            visible: root.panel.body === "vod" || root.panel.body === "local"

            AppText {
                objectName: "playerBrowseItemTitle"
                width: parent.width
                text: root.panel.itemTitle
                style: Theme.titleBold
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            AppText {
                objectName: "playerBrowseItemSubtitle"
                width: parent.width
                visible: text.length > 0
                text: root.panel.itemSubtitle
                style: Theme.detail
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                objectName: "playerBrowseFacts"
                width: parent.width
                visible: text.length > 0
                text: root.panel.factsLine
                style: Theme.detail
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                id: itemDescription
                objectName: "playerBrowseItemDescription"
                width: parent.width
                visible: text.length > 0
                text: root.panel.itemDescription
                style: Theme.detail
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: root.panel.descriptionExpanded ? 1000 : 4
                elide: Text.ElideRight
                // Cross-fades between the cut and the whole text.
                property bool expandedShown: root.panel.descriptionExpanded
                onExpandedShownChanged: fade.restart()
                SequentialAnimation {
                    id: fade
                    NumberAnimation { target: itemDescription; property: "opacity"; to: 0.35; duration: 90 }
                    NumberAnimation { target: itemDescription; property: "opacity"; to: 1; duration: 90 }
                }
            }
            BrowsePanelChip {
                objectName: "playerBrowseShowMore"
                visible: root.panel.body === "vod" && root.panel.descriptionFoldable
                label: root.t ? (root.panel.descriptionExpanded ? root.t.showLess : root.t.showMore) : ""
                onActivated: root.panel.toggleDescription()
            }

            Flow {
                objectName: "playerBrowseVodActions"
                width: parent.width
                spacing: 8
                BrowsePanelChip {
                    objectName: "playerBrowseMyList"
                    icon: "bookmark"
                    iconFilled: root.panel.inMyList
                    label: root.t ? (root.panel.inMyList ? root.t.inMyList : root.t.myList) : ""
                    onActivated: root.panel.toggleWatchlist()
                }
                DownloadStatusButton {
                    objectName: "playerBrowseDownload"
                    visible: root.panel.downloadButton !== null
                    viewModel: root.panel.downloadButton
                }
                BrowsePanelChip {
                    objectName: "playerBrowseEpisodes"
                    visible: root.panel.body === "vod" && root.panel.episodesShown
                    icon: "video_library"
                    label: root.t ? root.t.episodes : ""
                    onActivated: root.panel.openEpisodes()
                }
            }

            // More like this.
            Column {
                objectName: "playerBrowseMoreLikeThis"
                width: parent.width
                spacing: 6
                visible: root.panel.body === "vod"
                Item { width: 1; height: 4 }
                Kicker {
                    visible: root.panel.suggestions.count > 0
                    sourceText: root.t ? root.t.moreLikeThis : ""
                }
                AppText {
                    objectName: "playerBrowseNoSuggestions"
                    visible: root.panel.suggestions.count === 0
                    width: parent.width
                    text: root.t ? root.t.moreTitlesAsCatalogFills : ""
                    style: Theme.detail
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: root.panel.suggestions
                    delegate: BrowsePanelRow {
                        required property int index
                        required property string title
                        required property string line
                        required property string art
                        objectName: "playerBrowseSuggestion" + index
                        width: parent.width
                        primary: title
                        secondary: line
                        artUrl: art
                        artHeight: 68
                        artGlyph: "movie"
                        glyph: "play_arrow"
                        onActivated: root.panel.playSuggestion(index)
                    }
                }
            }
        }

        Column {
            id: body
            objectName: "playerBrowseLiveBody"
            x: 16
            width: scroller.width - 32
            spacing: 8
            visible: root.panel.body === "live"

            AppText {
                width: parent.width
                visible: text.length > 0
                text: root.panel.subtitle
                style: Theme.detail
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "playerBrowseProgrammeTitle"
                width: parent.width
                visible: text.length > 0
                text: root.panel.programmeTitle
                style: Theme.bodyBold
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "playerBrowseProgrammeLine"
                width: parent.width
                visible: text.length > 0
                text: root.panel.programmeLine
                style: Theme.detail
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                id: description
                width: parent.width
                visible: text.length > 0
                text: root.panel.description
                style: Theme.detail
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: root.panel.descriptionExpanded ? 1000 : 3
                elide: Text.ElideRight
                Behavior on height { NumberAnimation { duration: 180 } }
            }
            BrowsePanelChip {
                visible: root.panel.description.length > 0
                label: root.t ? (root.panel.descriptionExpanded ? root.t.showLess : root.t.showMore) : ""
                onActivated: root.panel.toggleDescription()
            }

            Flow {
                width: parent.width
                spacing: 8
                BrowsePanelChip {
                    objectName: "playerBrowseStartOver"
                    visible: root.panel.canStartOver
                    icon: "restart_alt"
                    label: root.t ? root.t.startOver : ""
                    onActivated: root.panel.startOver()
                }
                BrowsePanelChip {
                    objectName: "playerBrowseJumpToLive"
                    visible: root.panel.canJumpToLive
                    icon: "live_tv"
                    label: root.t ? root.t.jumpToLive : ""
                    onActivated: root.panel.jumpToLive()
                }
                BrowsePanelChip {
                    objectName: "playerBrowseFavorite"
                    icon: "star"
                    iconFilled: root.panel.favorite
                    label: root.t ? (root.panel.favorite ? root.t.favorited : root.t.favorite) : ""
                    onActivated: root.panel.toggleFavorite()
                }
            }

            // The tabs: channels and guide.
            Row {
                spacing: 6
                Repeater {
                    model: root.t ? [root.t.channels, root.t.guide] : []
                    delegate: BrowsePanelChip {
                        required property int index
                        required property string modelData
                        objectName: index === 0 ? "playerBrowseTabChannels" : "playerBrowseTabGuide"
                        label: modelData
                        selected: root.panel.tab === index
                        onActivated: root.panel.tab = index
                    }
                }
            }

            // Channels.
            Column {
                objectName: "playerBrowseChannels"
                width: parent.width
                spacing: 6
                visible: root.panel.tab === 0
                AppText {
                    objectName: "playerBrowsePeerHeading"
                    visible: text.length > 0
                    text: root.panel.peerHeading
                    style: Theme.captionStrong
                    color: Theme.textSecondary
                }
                AppText {
                    visible: root.panel.peers.count === 0
                    width: parent.width
                    text: root.t ? root.t.noChannelsInThisList : ""
                    style: Theme.detail
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: root.panel.peers
                    delegate: BrowsePanelRow {
                        required property int index
                        required property string title
                        required property string line
                        required property string art
                        objectName: "playerBrowsePeer" + index
                        width: parent.width
                        primary: title
                        secondary: line
                        artUrl: art
                        glyph: "play_arrow"
                        onActivated: root.panel.playPeer(index)
                    }
                }
            }

            // Guide.
            Column {
                objectName: "playerBrowseGuide"
                width: parent.width
                spacing: 6
                visible: root.panel.tab === 1
                AppText {
                    visible: root.panel.guide.count > 0
                    text: root.t ? root.t.onThisChannel : ""
                    style: Theme.captionStrong
                    color: Theme.textSecondary
                }
                AppText {
                    visible: root.panel.guide.count === 0
                    width: parent.width
                    text: root.panel.guideEmptyText
                    style: Theme.detail
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: root.panel.guide
                    delegate: Loader {
                        id: guideRow
                        required property int index
                        required property string heading
                        required property var first
                        required property var title
                        required property var line
                        required property var tone
                        required property var glyph
                        width: parent.width
                        sourceComponent: heading.length > 0 ? dayHeading : programmeTile
                        Component {
                            id: dayHeading
                            Item {
                                implicitHeight: headingText.implicitHeight + (guideRow.first ? 2 : 10)
                                AppText {
                                    id: headingText
                                    anchors.bottom: parent.bottom
                                    text: guideRow.heading
                                    style: Theme.smallBold
                                    color: root.accentRose
                                }
                            }
                        }
                        Component {
                            id: programmeTile
                            BrowsePanelRow {
                                objectName: "playerBrowseGuideTile" + guideRow.index
                                primary: guideRow.title
                                secondary: guideRow.line
                                primaryBold: guideRow.tone !== "plain"
                                secondaryColor: guideRow.tone === "playing" ? root.accentRose
                                                : guideRow.tone === "airing" ? root.liveGreen : Theme.textSecondary
                                outline: guideRow.tone === "playing" ? Theme.alpha(root.accentRose, 0.55)
                                         : guideRow.tone === "airing" ? Theme.alpha(root.liveGreen, 0.45) : "transparent"
                                fill: guideRow.tone === "playing" ? Theme.alpha(root.accentRose, 0.2)
                                      : guideRow.tone === "airing" ? Theme.alpha(root.liveGreen, 0.1) : "transparent"
                                glyph: guideRow.glyph
                                glyphColor: guideRow.glyph === "live_tv" ? root.liveGreen : root.accentRose
                                showArt: false
                                onActivated: root.panel.playGuideRow(guideRow.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
