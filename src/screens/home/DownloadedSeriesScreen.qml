import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/downloaded-series": a poster grid of the series with
// episodes saved on the device; a cell opens its series. The model reads the
// library; this view lays out.
FocusScope {
    id: screen
    objectName: "downloadedSeriesScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    readonly property alias model: seriesModel
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    DownloadedSeriesScreenModel {
        id: seriesModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        viewWidth: screen.width
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            seriesModel.leave()
        }
    }

    Item {
        id: bar
        objectName: "downloadedSeriesBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                objectName: "downloadedSeriesBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: seriesModel.leave()
            }
            AppText {
                objectName: "downloadedSeriesTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.downloadedSeries
                style: Theme.titleStrong
            }
        }
    }

    Column {
        objectName: "downloadedSeriesEmpty"
        visible: seriesModel.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "download"
            size: 52
            color: Theme.muted
            opacity: 0.7
        }
        Item { width: 1; height: 12 }
        AppText {
            objectName: "downloadedSeriesEmptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.t.nothingSavedOfflineYet
            style: Theme.leadBold
        }
        Item { width: 1; height: 8 }
        AppText {
            objectName: "downloadedSeriesEmptyHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: screen.t.downloadEpisodesHint
            color: Theme.textSecondary
            style: Theme.body
        }
    }

    GridView {
        id: grid
        objectName: "downloadedSeriesGrid"
        visible: !seriesModel.empty
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: seriesModel.pageLeft
        // The last column's spacing lies in the right inset.
        anchors.rightMargin: seriesModel.pageRight - seriesModel.columnSpacing
        topMargin: seriesModel.pageTop
        bottomMargin: seriesModel.pageBottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Rounded down, so the view fits every column.
        cellWidth: Math.floor(width / seriesModel.columns * 100) / 100
        cellHeight: (cellWidth - seriesModel.columnSpacing) / seriesModel.cellAspect + seriesModel.rowSpacing
        model: seriesModel
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: slot
            required property int index
            required property string title
            required property string artUrl
            required property string subtitle
            required property string badge
            width: grid.cellWidth
            height: grid.cellHeight

            Loader {
                objectName: "downloadedSeriesCell:" + slot.index
                width: parent.width - seriesModel.columnSpacing
                height: parent.height - seriesModel.rowSpacing
                sourceComponent: seriesModel.tvShell ? tvCell : desktopCell
            }

            Component {
                id: desktopCell
                DesktopHoverTile {
                    radius: Theme.radiusLg
                    lift: true
                    onTap: function() { seriesModel.open(slot.index) }
                    SeriesCellBody {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                        hovered: parent && parent.parent ? parent.parent.hovered === true : false
                    }
                }
            }
            Component {
                id: tvCell
                TvFocusable {
                    borderRadius: Theme.radiusLg
                    lift: true
                    onSelected: seriesModel.open(slot.index)
                    SeriesCellBody {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                    }
                }
            }

            component SeriesCellBody: PosterCardShell {
                id: shell
                property bool hovered: false
                radius: Theme.radiusLg
                expand: true
                art: Component {
                    Item {
                        Rectangle {
                            anchors.fill: parent
                            gradient: Gradient {
                                GradientStop { position: 0; color: Theme.previewTop }
                                GradientStop { position: 1; color: Theme.previewBottom }
                            }
                        }
                        KivoArt {
                            objectName: "downloadedSeriesArt:" + slot.index
                            anchors.fill: parent
                            visible: slot.artUrl.length > 0
                            url: slot.artUrl
                            cacheWidth: seriesModel.artDecodeWidth
                            fadeIn: true
                        }
                        Rectangle {
                            objectName: "downloadedSeriesBadge:" + slot.index
                            x: 4
                            y: 4
                            width: badgeText.implicitWidth + 12
                            height: badgeText.implicitHeight + 4
                            radius: Theme.radiusXs
                            color: Theme.accent
                            AppText {
                                id: badgeText
                                anchors.centerIn: parent
                                text: slot.badge
                                style: Theme.tinyBold
                                color: Theme.white
                            }
                        }
                    }
                }
                caption: Component {
                    Column {
                        spacing: 2
                        HoverMarqueeText {
                            objectName: "downloadedSeriesName:" + slot.index
                            width: parent.width
                            text: slot.title
                            hovered: shell.hovered
                            maxLines: 1
                            font.pixelSize: Theme.detailBold.size
                            font.weight: Theme.detailBold.weight
                        }
                        AppText {
                            objectName: "downloadedSeriesCount:" + slot.index
                            width: parent.width
                            text: slot.subtitle
                            color: Theme.textSecondary
                            style: Theme.caption
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }
}
