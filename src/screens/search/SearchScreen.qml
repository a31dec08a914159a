import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/search": one field over the local library and the sources
// that search themselves, kind and source chips, a status line and the merged
// hits. The model runs the searches and decides every text; this view lays out.
FocusScope {
    id: screen
    objectName: "searchScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property ItemActions actions: null
    readonly property alias model: searchModel
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    SearchViewModel {
        id: searchModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        actions: screen.actions
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            searchModel.leave()
        }
    }

    AppBackdrop {
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: searchModel.leave()
    }

    Item {
        id: bar
        objectName: "searchBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: back
            objectName: "searchBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: searchModel.leave()
        }
        AppText {
            objectName: "searchTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t.search
            style: Theme.titleStrong
        }
        IconButton {
            objectName: "searchTypeOnPhone"
            visible: searchModel.phoneEntryAvailable
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "mobile"
            tip: screen.t.typeOnPhone
            onClicked: PhoneRemoteEntry.open(screen.router, function(value) {
                field.text = value
                searchModel.setQuery(value)
            })
        }
    }

    Column {
        id: head
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: searchModel.pageLeft
        anchors.rightMargin: searchModel.pageRight
        spacing: 8

        IptvSearchBar {
            id: field
            objectName: "searchField"
            width: parent.width
            texts: screen.texts
            hintText: screen.t.searchHint
            onEdited: (text) => searchModel.setQuery(text)
            onCleared: searchModel.clear()
        }
        AppText {
            objectName: "searchStatus"
            width: parent.width
            text: searchModel.statusLine
            color: Theme.textSecondary
            style: Theme.small
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        FilterChips {
            objectName: "searchKinds"
            width: parent.width
            options: searchModel.kindOptions
            selectedValue: searchModel.kind
            onSelected: (value) => searchModel.chooseKind(value)
        }
        FilterChips {
            objectName: "searchSources"
            width: parent.width
            options: searchModel.sourceOptions
            selectedValue: searchModel.sourceKey
            onSelected: (value) => searchModel.chooseSource(value)
        }
    }

    AppText {
        objectName: "searchMessage"
        visible: searchModel.body !== "list"
        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: searchModel.bodyText
        color: Theme.textSecondary
        style: Theme.body
    }

    ListView {
        id: list
        objectName: "searchResults"
        visible: searchModel.body === "list"
        anchors.top: head.bottom
        anchors.topMargin: searchModel.pageTop
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: searchModel.pageLeft
        anchors.rightMargin: searchModel.pageRight
        bottomMargin: searchModel.pageBottom
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        model: searchModel
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: slot
            required property int index
            required property string title
            required property string subtitle
            required property string artUrl
            required property string badge
            required property string badgeLetter
            required property var dots
            required property int dotsMore
            required property string dotsTip
            width: list.width
            height: 64

            Loader {
                objectName: "searchRow:" + slot.index
                anchors.fill: parent
                sourceComponent: searchModel.tvShell ? tvRow : desktopRow
            }
            Component {
                id: desktopRow
                DesktopHoverTile {
                    radius: Theme.radiusMd
                    onTap: function() { searchModel.open(slot.index) }
                    onLongPress: function() { searchModel.showActions(slot.index) }
                    onSecondaryTap: function(position) {
                        const w = Window.window
                        searchModel.showActionsAt(slot.index, position || Qt.point(0, 0),
                                                  Qt.size(w ? w.width : 0, w ? w.height : 0))
                    }
                    RowBody {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                    }
                }
            }
            Component {
                id: tvRow
                TvFocusable {
                    borderRadius: Theme.radiusMd
                    onSelected: searchModel.open(slot.index)
                    onLongPressed: searchModel.showActions(slot.index)
                    RowBody {
                        width: parent ? parent.width : 0
                        height: parent ? parent.height : 0
                    }
                }
            }

            component RowBody: Item {
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusMd
                    color: Theme.raised
                    border.width: 1
                    border.color: Theme.outline
                }
                Item {
                    id: thumb
                    objectName: "searchThumb:" + slot.index
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48
                    height: 48
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radiusSm
                        color: Theme.surface
                        AppText {
                            anchors.centerIn: parent
                            visible: slot.artUrl.length === 0
                            text: slot.badgeLetter
                            color: Theme.textSecondary
                            style: Theme.bodyBold
                        }
                    }
                    KivoArt {
                        anchors.fill: parent
                        visible: slot.artUrl.length > 0
                        url: slot.artUrl
                        cacheWidth: 96
                        layer.enabled: true
                    }
                }
                Column {
                    anchors.left: thumb.right
                    anchors.leftMargin: 12
                    anchors.right: badgeBox.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    AppText {
                        objectName: "searchRowTitle:" + slot.index
                        width: parent.width
                        text: slot.title
                        style: Theme.bodyBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Row {
                        visible: slot.subtitle.length > 0 || slot.dots.length > 0
                        width: parent.width
                        spacing: slot.subtitle.length > 0 ? 8 : 0
                        AppText {
                            objectName: "searchRowSubtitle:" + slot.index
                            width: Math.min(implicitWidth, parent.width - dotsRow.width - parent.spacing)
                            text: slot.subtitle
                            color: Theme.textSecondary
                            style: Theme.small
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Row {
                            id: dotsRow
                            objectName: "searchRowDots:" + slot.index
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            visible: slot.dots.length > 0
                            Accessible.name: slot.dotsTip
                            ToolTip.text: slot.dotsTip
                            ToolTip.visible: dotsHover.hovered && slot.dotsTip.length > 0
                            HoverHandler { id: dotsHover }
                            Repeater {
                                model: slot.dots
                                SourceColorDot {
                                    required property var modelData
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 9
                                    color: modelData.color
                                }
                            }
                            AppText {
                                objectName: "searchRowDotsMore:" + slot.index
                                visible: slot.dotsMore > 0
                                leftPadding: 4
                                text: "+" + slot.dotsMore
                                color: Theme.textSecondary
                                style: Theme.tinyBold
                            }
                        }
                    }
                }
                Rectangle {
                    id: badgeBox
                    objectName: "searchRowBadge:" + slot.index
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeText.implicitWidth + 12
                    height: badgeText.implicitHeight + 6
                    radius: Theme.radiusXs
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.outline
                    AppText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: slot.badge
                        color: Theme.textSecondary
                        style: Theme.tinyBold
                    }
                }
            }
        }
    }
}
