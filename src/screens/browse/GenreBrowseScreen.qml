import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/genres": genre chips, a switch that hides watched titles
// and the matching titles of the library. The model filters; this view
// lays out.
FocusScope {
    id: screen
    objectName: "genreBrowseScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    readonly property alias model: genreModel
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    GenreBrowseModel {
        id: genreModel
        library: screen.library
        router: screen.router
        texts: screen.texts
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            genreModel.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: genreModel.leave()
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                objectName: "genreBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: genreModel.leave()
            }
            AppText {
                objectName: "genreTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.browseByGenre
                style: Theme.titleStrong
            }
        }
    }

    DesktopPane {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        Item {
            id: chipRow
            width: parent.width
            height: 48
            FilterChips {
                objectName: "genreChips"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                options: genreModel.chips
                selectedValue: genreModel.genre
                onSelected: (value) => genreModel.genre = value
            }
        }

        SettingsSwitchListTile {
            id: hideRow
            objectName: "genreHideWatched"
            anchors.top: chipRow.bottom
            width: parent.width
            title: screen.t.hideWatched
            value: genreModel.hideWatched
            onChangedImmediate: (v) => genreModel.hideWatched = v
        }

        AppText {
            objectName: "genreEmpty"
            visible: genreModel.empty
            anchors.top: hideRow.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            leftPadding: 24
            rightPadding: 24
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: screen.t.noTitlesMatchEnrichTmdb
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "genreList"
            visible: !genreModel.empty
            anchors.top: hideRow.bottom
            anchors.bottom: parent.bottom
            x: 12
            width: parent.width - 24
            clip: true
            spacing: 6
            bottomMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            model: genreModel.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: cell
                required property int index
                required property var item
                required property string sourceLabel
                width: list.width
                height: tile.implicitHeight
                MediaTile {
                    id: tile
                    objectName: "genreTile:" + cell.index
                    width: parent.width
                    item: cell.item
                    portrait: genreModel.portrait
                    sourceLabel: cell.sourceLabel
                    library: screen.library
                    texts: screen.texts
                    onTap: function() { genreModel.open(cell.index) }
                }
            }
        }
    }
}
