import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/title": backdrop header, poster and meta line, the action
// row, overview, cast and collection. The model decides every value and
// runs the actions; this view lays out.
FocusScope {
    id: screen
    objectName: "titleDetailScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    property var item: null
    readonly property alias model: detail
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() {
        if (playStop.item)
            playStop.item.forceActiveFocus()
        else
            playButton.forceActiveFocus()
    })

    // In the TV layout an action is a focus stop over its button, without a
    // lift; select runs the action.
    component TvStop: Loader {
        id: stop
        property string name
        property real radius: Theme.radiusLg
        property bool off: false
        signal chosen()
        anchors.fill: parent
        z: 1
        active: detail.tvShell
        sourceComponent: Component {
            TvFocusable {
                objectName: stop.name + ":tv"
                borderRadius: stop.radius
                lift: false
                disabled: stop.off
                onSelected: stop.chosen()
            }
        }
    }

    TitleDetailViewModel {
        id: detail
        library: screen.library
        router: screen.router
        texts: screen.texts
        actions: screen.actions
        item: screen.item
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            detail.leave()
        }
    }

    AppBackdrop {
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: detail.leave()
    }

    Flickable {
        id: page
        objectName: "titleDetailPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.y + body.height + 32
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: header
            objectName: "titleDetailHeader"
            width: page.width
            height: 240
            clip: true
            Rectangle {
                anchors.fill: parent
                color: Theme.backdropDeep
            }
            KivoArt {
                objectName: "titleDetailBackdrop"
                anchors.fill: parent
                // Pulling down zooms the backdrop.
                scale: page.contentY < 0 ? 1 + (-page.contentY) / header.height : 1
                url: detail.backdropUrl
                cacheWidth: 1080
                fadeIn: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: Theme.scaffold }
                }
            }
        }

        Column {
            id: body
            x: 20
            y: header.height - 40
            width: page.width - 40
            spacing: 0

            Row {
                id: headRow
                width: parent.width
                spacing: 16
                Rectangle {
                    width: 110
                    height: 165
                    radius: Theme.radiusLg
                    color: Theme.raised
                    clip: true
                    AppIcon {
                        visible: detail.posterUrl.length === 0
                        anchors.centerIn: parent
                        name: "movie"
                        size: 36
                        color: Theme.muted
                    }
                    KivoArt {
                        objectName: "titleDetailPoster"
                        anchors.fill: parent
                        url: detail.posterUrl
                        cacheWidth: 330
                    }
                }
                Column {
                    width: headRow.width - 126
                    anchors.bottom: parent.bottom
                    spacing: 6
                    AppText {
                        objectName: "titleDetailTitle"
                        width: parent.width
                        text: detail.title
                        style: Theme.headlineBold
                        font.weight: Font.ExtraBold
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "titleDetailMeta"
                        visible: text.length > 0
                        width: parent.width
                        text: detail.metaLine
                        color: Theme.textSecondary
                        style: Theme.detail
                        elide: Text.ElideRight
                    }
                    Flow {
                        objectName: "titleDetailGenres"
                        visible: detail.genres.length > 0
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: detail.genres
                            delegate: Rectangle {
                                required property string modelData
                                width: genreText.implicitWidth + 16
                                height: genreText.implicitHeight + 8
                                radius: Theme.radiusXl
                                color: Theme.raised
                                AppText {
                                    id: genreText
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    style: Theme.small
                                }
                            }
                        }
                    }
                    VodAvailabilityLine {
                        width: parent.width
                        layout: detail.familyLayout
                        languageCodes: detail.languageCodes
                    }
                }
            }

            Item { width: 1; height: 16 }

            Flow {
                id: actionRow
                objectName: "titleDetailActions"
                width: parent.width
                spacing: 10
                AppButton {
                    id: playButton
                    objectName: "titleDetailPlay"
                    label: screen.t.play
                    icon: "play_arrow"
                    onPressed: detail.series ? null : function() { detail.play() }
                    TvStop {
                        id: playStop
                        name: "titleDetailPlay"
                        radius: Theme.radiusXl
                        off: detail.series
                        onChosen: detail.play()
                    }
                }
                // Each button beside its TV stop (inside it, the button's own TV
                // face would take the focus back).
                Item {
                    width: titleDetailMyListButton.width
                    height: titleDetailMyListButton.height
                    AppActionButton {
                        id: titleDetailMyListButton
                        objectName: "titleDetailMyList"
                        variant: detail.inWatchlist ? 0 : 2
                        icon: "bookmark"
                        label: detail.inWatchlist ? screen.t.inMyList : screen.t.myList
                        onPressed: function() { detail.toggleWatchlist() }
                    }
                    TvStop {
                        name: "titleDetailMyList"
                        onChosen: detail.toggleWatchlist()
                    }
                }
                Item {
                    visible: detail.trailerShown
                    width: titleDetailTrailerButton.width
                    height: titleDetailTrailerButton.height
                    AppActionButton {
                        id: titleDetailTrailerButton
                        objectName: "titleDetailTrailer"
                        variant: 2
                        icon: "play_circle"
                        label: screen.t.trailer
                        onPressed: function() { detail.openTrailer() }
                    }
                    TvStop {
                        name: "titleDetailTrailer"
                        onChosen: detail.openTrailer()
                    }
                }
                Item {
                    visible: detail.series
                    width: titleDetailSeriesDownloadButton.width
                    height: titleDetailSeriesDownloadButton.height
                    AppActionButton {
                        id: titleDetailSeriesDownloadButton
                        objectName: "titleDetailSeriesDownload"
                        variant: 2
                        icon: "download"
                        label: screen.t.download
                        onPressed: function() { detail.showSeriesDownloadOptions() }
                    }
                    TvStop {
                        name: "titleDetailSeriesDownload"
                        onChosen: detail.showSeriesDownloadOptions()
                    }
                }
                // On TV the download wears the face of the actions beside it.
                Item {
                    visible: !detail.series && detail.downloadButton !== null
                    width: detail.tvShell ? titleDetailDownloadTvButton.width : titleDetailDownloadButton.width
                    height: detail.tvShell ? titleDetailDownloadTvButton.height : titleDetailDownloadButton.height
                    DownloadStatusButton {
                        id: titleDetailDownloadButton
                        objectName: "titleDetailDownload"
                        visible: !detail.tvShell
                        takesFocus: !detail.tvShell
                        viewModel: detail.downloadButton
                    }
                    AppActionButton {
                        id: titleDetailDownloadTvButton
                        objectName: "titleDetailDownloadTv"
                        visible: detail.tvShell
                        variant: 2
                        icon: detail.downloadButton ? detail.downloadButton.icon : "download"
                        busy: !!detail.downloadButton && detail.downloadButton.downloading
                        label: detail.downloadButton ? detail.downloadButton.label : ""
                        onPressed: function() { if (detail.downloadButton) detail.downloadButton.activate() }
                    }
                    TvStop {
                        name: "titleDetailDownload"
                        onChosen: if (detail.downloadButton) detail.downloadButton.activate()
                    }
                }
                Item {
                    visible: detail.matchAvailable
                    width: titleDetailMatchButton.width
                    height: titleDetailMatchButton.height
                    AppActionButton {
                        id: titleDetailMatchButton
                        objectName: "titleDetailMatch"
                        variant: 3
                        icon: "search"
                        busy: detail.matching
                        label: screen.t.matchMetadata
                        onPressed: function() { detail.matchMetadata() }
                    }
                    TvStop {
                        name: "titleDetailMatch"
                        radius: Theme.radiusSheet
                        off: detail.matching
                        onChosen: detail.matchMetadata()
                    }
                }
            }

            Item {
                width: parent.width
                height: detail.loading ? 22 : 0
                ProgressBar {
                    objectName: "titleDetailLoading"
                    visible: detail.loading
                    indeterminate: true
                    y: 20
                    width: parent.width
                    height: 2
                }
            }

            Item { width: 1; height: 20 }

            Column {
                objectName: "titleDetailOverview"
                visible: detail.overview.length > 0
                width: parent.width
                spacing: 8
                AppText {
                    text: screen.t.overview
                    style: Theme.subtitleBold
                }
                AppText {
                    width: parent.width
                    text: detail.overview
                    color: Theme.textSecondary
                    style: Theme.body
                    wrapMode: Text.WordWrap
                    lineHeight: 1.45
                }
            }

            Item { width: 1; height: detail.cast.length > 0 ? 20 : 0 }

            Column {
                objectName: "titleDetailCast"
                visible: detail.cast.length > 0
                width: parent.width
                spacing: 8
                AppText {
                    text: screen.t.cast
                    style: Theme.subtitleBold
                }
                ListView {
                    width: parent.width
                    height: 120
                    orientation: ListView.Horizontal
                    spacing: 12
                    clip: true
                    model: detail.cast
                    delegate: Column {
                        required property var modelData
                        width: 88
                        spacing: 4
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 64
                            height: 64
                            radius: width / 2
                            color: Theme.raised
                            clip: true
                            AppText {
                                anchors.centerIn: parent
                                visible: modelData.portrait.length === 0
                                text: modelData.initial
                                style: Theme.titleBold
                            }
                            KivoArt {
                                anchors.fill: parent
                                visible: modelData.portrait.length > 0
                                url: modelData.portrait
                                cacheWidth: 128
                            }
                        }
                        AppText {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.name
                            style: Theme.smallBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        AppText {
                            visible: modelData.character.length > 0
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.character
                            color: Theme.textSecondary
                            style: Theme.caption
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }

            Item {
                objectName: "titleDetailCollection"
                visible: detail.collectionName.length > 0
                width: parent.width
                height: visible ? 64 : 0
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 8
                    radius: Theme.radiusLg
                    color: collectionPointer.containsMouse ? Theme.raised : "transparent"
                }
                MouseArea {
                    id: collectionPointer
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: detail.openCollection()
                }
                AppIcon {
                    id: collectionIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "collections_bookmark"
                    size: 22
                }
                Column {
                    anchors.left: collectionIcon.right
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    AppText { text: detail.collectionName; style: Theme.itemStrong }
                    AppText { text: screen.t.collection; color: Theme.textSecondary; style: Theme.small }
                }
            }
        }
    }

    // The top bar over the header: back.
    IconButton {
        objectName: "titleDetailBack"
        x: 8
        y: 8
        iconName: "arrow_back"
        tip: screen.t.back
        onClicked: detail.leave()
    }
}
