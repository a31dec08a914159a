import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/downloads": the download queue with the Wi-Fi banner, and
// everything saved to watch offline. The model reads the queue and the
// library; this view lays out.
FocusScope {
    id: screen
    objectName: "downloadsScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    readonly property alias model: downloadsModel
    readonly property var t: texts.current
    // The TV layout: every control is a stop of the remote.
    readonly property bool tv: downloadsModel.tvShell

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    DownloadsScreenModel {
        id: downloadsModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        actions: screen.actions
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            downloadsModel.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: downloadsModel.leave()
    }

    Item {
        id: bar
        objectName: "downloadsBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: screen.tv ? tvBack : deskBack
            }
            Component {
                id: deskBack
                IconButton {
                    objectName: "downloadsBack"
                    iconName: "arrow_back"
                    tip: screen.t.back
                    onClicked: downloadsModel.leave()
                }
            }
            Component {
                id: tvBack
                TvIconStop {
                    objectName: "downloadsBack"
                    iconName: "arrow_back"
                    tip: screen.t.back
                    onSelected: downloadsModel.leave()
                }
            }
            AppText {
                objectName: "downloadsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.downloads
                style: Theme.titleStrong
            }
        }
    }

    Column {
        objectName: "downloadsEmpty"
        visible: downloadsModel.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "download"
            size: 48
            color: Theme.textSecondary
            opacity: 0.7
        }
        Item { width: 1; height: 12 }
        AppText {
            objectName: "downloadsEmptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.t.nothingSavedOfflineYet
            style: Theme.leadBold
        }
        Item { width: 1; height: 8 }
        AppText {
            objectName: "downloadsEmptyHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: screen.t.downloadEpisodesHint
            color: Theme.textSecondary
            style: Theme.body
        }
        Item { width: 1; height: 8; visible: downloadsModel.showRemovalHint }
        AppText {
            objectName: "downloadsRemovalHint"
            visible: downloadsModel.showRemovalHint
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: screen.t.finishedDownloadsMayBeRemoved
            color: Theme.textSecondary
            style: Theme.small
        }
    }

    // An icon button of the TV layout.
    component TvIconStop: TvFocusable {
        id: iconStop
        property string iconName
        property string tip
        implicitWidth: 44
        implicitHeight: 44
        borderRadius: Theme.radiusStadium
        Accessible.name: tip
        AppIcon {
            anchors.centerIn: parent
            name: iconStop.iconName
            size: 24
            color: Theme.textMain
        }
    }

    // The TV layout's row: the tile, then its buttons beside it, each a stop.
    component TvRow: Item {
        id: tvRow
        property var host
        property Component leading: null
        property Component buttons: null
        property int titleLines: 1
        TvFocusable {
            objectName: "downloadsTile:" + tvRow.host.key
            anchors.left: parent.left
            anchors.right: rowButtons.left
            // Room for the scale of the focused tile.
            anchors.rightMargin: 8 + Math.ceil(tvRow.width * (Theme.tv.focusScale - 1) / 2)
            height: parent.height
            borderRadius: Theme.radiusMd
            onSelected: downloadsModel.tap(tvRow.host.index)
            TileBody {
                host: tvRow.host
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                leading: tvRow.leading
                titleLines: tvRow.titleLines
            }
        }
        Loader {
            id: rowButtons
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: tvRow.buttons
        }
    }

    // Leading art or icon, the title and subtitle, and the trailing controls.
    component TileBody: Item {
        id: body
        property Component leading: null
        property Component trailing: null
        property int titleLines: 1
        property var host
        Loader {
            id: lead
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: body.leading
        }
        Column {
            anchors.left: lead.right
            anchors.leftMargin: 12
            anchors.right: trail.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                objectName: "downloadsRowTitle:" + body.host.key
                width: parent.width
                text: body.host.title
                style: Theme.bodyBold
                wrapMode: Text.Wrap
                maximumLineCount: body.titleLines
                elide: Text.ElideRight
            }
            AppText {
                objectName: "downloadsRowSubtitle:" + body.host.key
                width: parent.width
                visible: text.length > 0
                text: body.host.subtitle
                color: Theme.textSecondary
                style: Theme.small
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        Loader {
            id: trail
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: body.trailing
        }
    }

    DesktopPane {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !downloadsModel.empty

        ListView {
            id: list
            objectName: "downloadsList"
            anchors.fill: parent
            anchors.leftMargin: 8 - tvInset
            anchors.rightMargin: 8 - tvInset
            // On TV the rows keep room for the focused tile's scale inside the clip.
            readonly property real tvInset: screen.tv
                ? Math.ceil(parent.width * (Theme.tv.focusScale - 1) / 2 + Theme.tv.focusRing) : 0
            clip: true
            spacing: 4
            bottomMargin: 88
            boundsBehavior: Flickable.StopAtBounds
            // On TV the arrows move between the stops, not the current row.
            keyNavigationEnabled: !screen.tv
            model: downloadsModel
            ScrollBar.vertical: ScrollBar {}

            delegate: Loader {
                id: row
                required property int index
                required property string kind
                required property string key
                required property string title
                required property string subtitle
                required property string icon
                required property bool accent
                required property bool showProgress
                required property real progress
                required property bool indeterminate
                required property bool canDownloadAnyway
                required property string artUrl
                x: list.tvInset
                width: list.width - 2 * list.tvInset
                sourceComponent: kind === "banner" ? bannerRow : kind === "header" ? headerRow
                                 : kind === "task" ? taskRow : screen.tv ? tvOfflineRow : offlineRow

                Component {
                    id: bannerRow
                    Rectangle {
                        objectName: "downloadsWifiBanner"
                        width: row.width
                        height: 52
                        radius: Theme.radiusMd
                        color: Theme.raised
                        AppIcon {
                            id: wifiIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: "wifi_off"
                            size: 20
                            color: Theme.textSecondary
                        }
                        AppText {
                            anchors.left: wifiIcon.right
                            anchors.leftMargin: 10
                            anchors.right: anyway.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.title
                            style: Theme.body
                            elide: Text.ElideRight
                        }
                        AppActionButton {
                            id: anyway
                            objectName: "downloadsBannerAnyway"
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            variant: 3
                            label: screen.t.downloadAnyway
                            onPressed: function() { downloadsModel.downloadAnywayFirst() }
                        }
                    }
                }
                Component {
                    id: headerRow
                    Item {
                        width: row.width
                        height: 40
                        AppText {
                            objectName: "downloadsHeader:" + row.key
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 6
                            text: row.title
                            color: Theme.textSecondary
                            style: Theme.bodyBold
                        }
                    }
                }
                Component {
                    id: taskRow
                    Item {
                        objectName: "downloadsTask:" + row.key
                        width: row.width
                        height: 64
                        Loader {
                            anchors.fill: parent
                            sourceComponent: screen.tv ? tvTask : deskTask
                        }
                        Component {
                            id: taskIcon
                            Item {
                                width: 48
                                height: 48
                                AppIcon {
                                    objectName: "downloadsTaskIcon:" + row.key
                                    anchors.centerIn: parent
                                    name: row.icon
                                    size: 24
                                    color: row.accent ? Theme.accent : Theme.textSecondary
                                }
                            }
                        }
                        Component {
                            id: deskTask
                            DesktopHoverTile {
                                radius: Theme.radiusMd
                                onTap: function() { downloadsModel.tap(row.index) }
                                TileBody {
                                    host: row
                                    width: parent ? parent.width : 0
                                    height: 64
                                    leading: taskIcon
                                    trailing: Component {
                                        Row {
                                            spacing: 2
                                            IconButton {
                                                objectName: "downloadsTaskAnyway:" + row.key
                                                visible: row.canDownloadAnyway
                                                iconName: "sensors"
                                                tip: screen.t.downloadAnyway
                                                onClicked: downloadsModel.downloadAnyway(row.index)
                                            }
                                            IconButton {
                                                objectName: "downloadsTaskDelete:" + row.key
                                                iconName: "delete"
                                                tip: screen.t.remove
                                                onClicked: downloadsModel.remove(row.index)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Component {
                            id: tvTask
                            TvRow {
                                host: row
                                leading: taskIcon
                                buttons: Component {
                                    Row {
                                        spacing: 8
                                        TvIconStop {
                                            objectName: "downloadsTaskAnyway:" + row.key
                                            visible: row.canDownloadAnyway
                                            iconName: "sensors"
                                            tip: screen.t.downloadAnyway
                                            onSelected: downloadsModel.downloadAnyway(row.index)
                                        }
                                        TvIconStop {
                                            objectName: "downloadsTaskDelete:" + row.key
                                            iconName: "delete"
                                            tip: screen.t.remove
                                            onSelected: downloadsModel.remove(row.index)
                                        }
                                    }
                                }
                            }
                        }
                        Item {
                            id: progressBar
                            objectName: "downloadsTaskProgress:" + row.key
                            visible: row.showProgress
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            height: 3
                            clip: true
                            Rectangle {
                                anchors.fill: parent
                                radius: Theme.radiusHairline
                                color: Theme.raised
                            }
                            Rectangle {
                                visible: !row.indeterminate
                                width: parent.width * Math.max(0, Math.min(1, row.progress))
                                height: parent.height
                                radius: Theme.radiusHairline
                                color: Theme.accent
                            }
                            Rectangle {
                                id: runner
                                objectName: "downloadsTaskIndeterminate:" + row.key
                                visible: row.indeterminate
                                width: parent.width / 3
                                height: parent.height
                                radius: Theme.radiusHairline
                                color: Theme.accent
                                NumberAnimation on x {
                                    running: runner.visible && !AppMotion.disabled
                                    loops: Animation.Infinite
                                    from: -runner.width
                                    to: progressBar.width
                                    duration: 1200
                                }
                            }
                        }
                    }
                }
                Component {
                    id: offlineArt
                    Rectangle {
                        width: 48
                        height: 64
                        radius: Theme.radiusMd
                        color: Theme.raised
                        clip: true
                        AppIcon {
                            anchors.centerIn: parent
                            name: "check"
                            size: 20
                            color: Theme.textSecondary
                        }
                        KivoArt {
                            anchors.fill: parent
                            visible: row.artUrl.length > 0
                            url: row.artUrl
                            cacheWidth: 128
                            fadeIn: true
                        }
                    }
                }
                Component {
                    id: offlineRow
                    DesktopHoverTile {
                        objectName: "downloadsOffline:" + row.key
                        width: row.width
                        height: 76
                        radius: Theme.radiusMd
                        onTap: function() { downloadsModel.tap(row.index) }
                        TileBody {
                            host: row
                            width: parent ? parent.width : 0
                            height: 76
                            titleLines: 2
                            leading: offlineArt
                            trailing: Component {
                                IconButton {
                                    objectName: "downloadsOfflineDelete:" + row.key
                                    iconName: "delete"
                                    tip: screen.t.remove
                                    onClicked: downloadsModel.remove(row.index)
                                }
                            }
                        }
                    }
                }
                Component {
                    id: tvOfflineRow
                    TvRow {
                        objectName: "downloadsOffline:" + row.key
                        width: row.width
                        height: 76
                        host: row
                        titleLines: 2
                        leading: offlineArt
                        buttons: Component {
                            TvIconStop {
                                objectName: "downloadsOfflineDelete:" + row.key
                                iconName: "delete"
                                tip: screen.t.remove
                                onSelected: downloadsModel.remove(row.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
