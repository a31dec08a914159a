import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/series": the header with artwork and facts, the play and
// list actions, the overview and cast, the season chips and the episode
// cards of the chosen season. The model decides; this view lays out.
FocusScope {
    id: screen
    objectName: "seriesDetailScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    // The route's extra argument: the series.
    property var item
    readonly property alias model: vm
    readonly property var t: texts.current
    readonly property real sidePadding: 24

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    SeriesDetailViewModel {
        id: vm
        library: screen.library
        router: screen.router
        texts: screen.texts
        actions: screen.actions
        item: screen.item
        viewWidth: screen.width
        shown: screen.visible
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            vm.leave()
        }
    }

    AppBackdrop {
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: vm.leave()
    }

    BusyIndicator {
        objectName: "seriesLoading"
        anchors.centerIn: parent
        visible: vm.phase === "loading"
        running: visible
        palette.dark: Theme.accent
    }

    // The error body: back, the message and a retry.
    Item {
        objectName: "seriesError"
        anchors.fill: parent
        visible: vm.phase === "error"
        IconButton {
            objectName: "seriesErrorBack"
            x: 8
            y: 8
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: vm.leave()
        }
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            spacing: 16
            AppText {
                objectName: "seriesErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: vm.errorText
                color: Theme.textSecondary
                style: Theme.body
            }
            AppActionButton {
                objectName: "seriesRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                label: screen.t.retry
                onPressed: function() { vm.retry() }
            }
        }
    }

    Loader {
        id: pageLoader
        anchors.fill: parent
        active: vm.phase === "page"
        sourceComponent: vm.compact ? listPage : gridPage
    }

    // The top bar over the page: back, and the title once the header scrolled away.
    Item {
        id: bar
        objectName: "seriesBar"
        visible: vm.phase === "page"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        readonly property bool collapsed: pageLoader.item ? pageLoader.item.contentY - pageLoader.item.originY > 180 : false
        Rectangle {
            anchors.fill: parent
            color: Theme.scaffold
            opacity: bar.collapsed ? 0.96 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
        IconButton {
            id: back
            objectName: "seriesBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: vm.leave()
        }
        AppText {
            objectName: "seriesBarTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.collapsed
            text: vm.title
            style: Theme.titleStrong
            elide: Text.ElideRight
        }
    }

    Component {
        id: listPage
        ListView {
            id: list
            objectName: "seriesList"
            clip: true
            cacheBuffer: 900
            boundsBehavior: Flickable.DragOverBounds
            spacing: 12
            model: vm.body === "episodes" ? vm.episodes : null
            header: PageHeader { width: list.width }
            footer: PageFooter { width: list.width }
            ScrollBar.vertical: ScrollBar {}
            onDragEnded: if (contentY < originY - 80) vm.pullRefresh()
            delegate: Item {
                id: slot
                required property int index
                required property var model
                width: list.width
                height: card.implicitHeight
                EpisodeCard {
                    id: card
                    x: screen.sidePadding
                    width: parent.width - 2 * screen.sidePadding
                    vm: screen.model
                    t: screen.t
                    row: slot.index
                    card: slot.model
                    compact: true
                }
            }
        }
    }

    Component {
        id: gridPage
        GridView {
            id: grid
            objectName: "seriesGrid"
            readonly property real inner: width - 2 * screen.sidePadding + 12
            clip: true
            cacheBuffer: 900
            boundsBehavior: Flickable.DragOverBounds
            leftMargin: screen.sidePadding
            rightMargin: screen.sidePadding - 12
            cellWidth: Math.floor(inner / vm.columns * 100) / 100
            cellHeight: (cellWidth - 12) * 9 / 16 + 8 + 168 + 16
            model: vm.body === "episodes" ? vm.episodes : null
            // The margins move the cells; the header and footer span the page.
            header: Item {
                width: grid.width - grid.leftMargin - grid.rightMargin
                height: gridHeader.implicitHeight
                PageHeader { id: gridHeader; x: -grid.leftMargin; width: grid.width }
            }
            footer: Item {
                width: grid.width - grid.leftMargin - grid.rightMargin
                height: gridFooter.implicitHeight
                PageFooter { id: gridFooter; x: -grid.leftMargin; width: grid.width }
            }
            ScrollBar.vertical: ScrollBar {}
            onDragEnded: if (contentY < originY - 80) vm.pullRefresh()
            delegate: Item {
                id: cell
                required property int index
                required property var model
                width: grid.cellWidth
                height: grid.cellHeight
                EpisodeCard {
                    width: parent.width - 12
                    height: parent.height - 16
                    vm: screen.model
                    t: screen.t
                    row: cell.index
                    card: cell.model
                    compact: false
                }
            }
        }
    }

    // Everything above the cards.
    component PageHeader: Column {
        id: header
        spacing: 0

        Item {
            objectName: "seriesBackdrop"
            width: parent.width
            height: 240
            Rectangle {
                anchors.fill: parent
                color: Theme.sunken
            }
            KivoArt {
                anchors.fill: parent
                url: vm.backdropUrl
                cacheWidth: 1080
                fadeIn: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Theme.scaffold }
                }
            }
        }

        Item {
            objectName: "seriesTitleBlock"
            x: screen.sidePadding
            width: parent.width - 2 * screen.sidePadding
            // The poster and the texts reach up into the backdrop.
            height: Math.max(poster.y + poster.height, facts.y + facts.implicitHeight) + 20
            Rectangle {
                id: poster
                objectName: "seriesPoster"
                width: 110
                height: 165
                y: -60
                radius: Theme.radiusMd
                color: Theme.raised
                clip: true
                AppIcon {
                    anchors.centerIn: parent
                    visible: vm.posterUrl.length === 0
                    name: "tv"
                    size: 36
                    color: Theme.muted
                }
                KivoArt {
                    anchors.fill: parent
                    visible: vm.posterUrl.length > 0
                    url: vm.posterUrl
                    cacheWidth: 330
                    fadeIn: true
                }
            }
            Column {
                id: facts
                anchors.left: poster.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                y: -40
                spacing: 8
                AppText {
                    objectName: "seriesTitle"
                    width: parent.width
                    text: vm.title
                    style: Theme.headlineBold
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "seriesFacts"
                    width: parent.width
                    visible: text.length > 0
                    text: vm.facts
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.WordWrap
                }
                Flow {
                    objectName: "seriesGenres"
                    width: parent.width
                    spacing: 6
                    visible: vm.genres.length > 0
                    Repeater {
                        model: vm.genres
                        delegate: Rectangle {
                            required property string modelData
                            required property int index
                            objectName: "seriesGenre:" + index
                            width: genreText.implicitWidth + 16
                            height: genreText.implicitHeight + 6
                            radius: Theme.radiusChip
                            color: Theme.raised
                            border.width: 1
                            border.color: Theme.outline
                            AppText {
                                id: genreText
                                anchors.centerIn: parent
                                text: parent.modelData
                                style: Theme.caption
                                color: Theme.textSoft
                            }
                        }
                    }
                }
                VodAvailabilityLine {
                    width: parent.width
                    layout: vm.familyLayout
                    languageCodes: vm.contentLanguages
                }
            }
        }

        Flow {
            objectName: "seriesActions"
            x: screen.sidePadding
            width: parent.width - 2 * screen.sidePadding
            spacing: 12
            AppButton {
                objectName: "seriesPlay"
                icon: "play_arrow-fill"
                label: vm.primaryLabel
                size: 1
                onPressed: vm.primaryEnabled ? function() { vm.playPrimary() } : null
            }
            AppActionButton {
                objectName: "seriesMyList"
                variant: 2
                icon: vm.inMyList ? "bookmark-fill" : "bookmark"
                label: vm.inMyList ? screen.t.inMyList : screen.t.myList
                onPressed: function() { vm.toggleMyList() }
            }
            AppActionButton {
                objectName: "seriesDownload"
                visible: vm.hasSeasons
                variant: 2
                icon: "download"
                label: screen.t.download
                onPressed: function() { vm.downloadSeries() }
            }
        }

        Item { width: 1; height: 20 }

        Column {
            objectName: "seriesOverview"
            x: screen.sidePadding
            width: parent.width - 2 * screen.sidePadding
            visible: vm.plot.length > 0
            spacing: 6
            AppText {
                text: screen.t.overview
                style: Theme.leadBold
            }
            ExpandableDescription {
                width: parent.width
                text: vm.plot
            }
            Item { width: 1; height: 14 }
        }

        Column {
            objectName: "seriesCast"
            x: screen.sidePadding
            width: parent.width - 2 * screen.sidePadding
            visible: vm.castMembers.length > 0
            spacing: 8
            AppText {
                text: screen.t.cast
                style: Theme.leadBold
            }
            ListView {
                width: parent.width
                height: 120
                orientation: ListView.Horizontal
                spacing: 12
                clip: true
                model: vm.castMembers
                delegate: Column {
                    required property var modelData
                    width: 88
                    spacing: 4
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 64
                        height: 64
                        radius: height / 2
                        color: Theme.raised
                        clip: true
                        AppText {
                            anchors.centerIn: parent
                            visible: parent.parent.modelData.imageUrl.length === 0
                            text: parent.parent.modelData.initial
                            style: Theme.leadBold
                        }
                        KivoArt {
                            anchors.fill: parent
                            visible: parent.parent.modelData.imageUrl.length > 0
                            url: parent.parent.modelData.imageUrl
                            cacheWidth: 128
                        }
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: parent.modelData.name
                        style: Theme.caption
                        elide: Text.ElideRight
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        visible: text.length > 0
                        text: parent.modelData.character
                        style: Theme.tiny
                        color: Theme.textSecondary
                        elide: Text.ElideRight
                    }
                }
            }
            Item { width: 1; height: 8 }
        }

        Item {
            objectName: "seriesEpisodesHeading"
            visible: vm.hasSeasons
            x: screen.sidePadding
            width: parent.width - 2 * screen.sidePadding
            height: 44
            AppText {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.episodes
                style: Theme.titleStrong
            }
            Rectangle {
                id: onlyChip
                objectName: "seriesOnlyDownloaded"
                visible: vm.hasDownloads
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: onlyText.implicitWidth + 24
                height: 32
                radius: Theme.radiusChip
                color: vm.onlyDownloaded ? Theme.accent : Theme.raised
                border.width: 1
                border.color: vm.onlyDownloaded ? Theme.accent : Theme.outline
                Accessible.role: Accessible.CheckBox
                Accessible.name: onlyText.text
                Accessible.checked: vm.onlyDownloaded
                AppText {
                    id: onlyText
                    anchors.centerIn: parent
                    text: screen.t.onlyDownloaded
                    style: Theme.smallStrong
                    color: vm.onlyDownloaded ? Theme.white : Theme.textMain
                }
                TapHandler {
                    onTapped: vm.onlyDownloaded = !vm.onlyDownloaded
                }
            }
        }

        SeasonChipSlider {
            objectName: "seriesSeasonChips"
            visible: vm.seasons.length > 0
            x: screen.sidePadding - 16
            width: parent.width - 2 * screen.sidePadding + 32
            height: visible ? implicitHeight : 0
            seasons: vm.seasons
            selectedSeason: vm.selectedSeason
            onSelected: function(number) { vm.selectSeason(number) }
        }

        Column {
            objectName: "seriesEpisodesLoading"
            visible: vm.body === "loading"
            x: screen.sidePadding
            width: parent.width - 2 * screen.sidePadding
            spacing: 8
            ProgressBar {
                width: parent.width
                indeterminate: true
            }
            AppText {
                text: screen.t.loadingEllipsis
                color: Theme.textSecondary
                style: Theme.detail
            }
        }

        Item {
            objectName: "seriesNoEpisodes"
            visible: vm.body === "empty"
            width: parent.width
            height: 160
            AppText {
                anchors.centerIn: parent
                width: parent.width - 2 * screen.sidePadding
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: screen.t.noEpisodesFound
                color: Theme.textSecondary
                style: Theme.body
            }
        }
        Item { width: 1; height: 12 }
    }

    component PageFooter: Column {
        Item { width: 1; height: 12 }
        AppText {
            objectName: "seriesEpisodeCount"
            visible: vm.body === "episodes"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: vm.countLine
            color: Theme.textSecondary
            style: Theme.detail
        }
        Item { width: 1; height: 40 }
    }

    // A plot collapsed to three lines, with a toggle when it is longer.
    component ExpandableDescription: Column {
        id: description
        property string text
        property bool expanded: false
        spacing: 4
        AppText {
            id: measure
            visible: false
            width: description.width
            text: description.text
            style: Theme.body
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        AppText {
            objectName: "seriesPlot"
            width: description.width
            text: description.text
            color: Theme.textSoft
            style: Theme.body
            wrapMode: Text.WordWrap
            maximumLineCount: description.expanded ? 100000 : 3
            elide: Text.ElideRight
        }
        AppText {
            objectName: "seriesPlotToggle"
            visible: measure.truncated
            text: description.expanded ? screen.t.showLess : screen.t.showMore
            color: Theme.accentLabel
            style: Theme.smallStrong
            TapHandler {
                onTapped: description.expanded = !description.expanded
            }
        }
    }
}
