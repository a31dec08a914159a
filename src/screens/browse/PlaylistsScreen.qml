import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/playlists": the user's playlists, newest first, with a
// button that makes a new one; a row plays its first item.
FocusScope {
    id: screen
    objectName: "playlistsScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property AppModalHost modals: null
    property AppScaffoldMessenger messenger: null
    readonly property alias model: playlistsModel
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    PlaylistsScreenModel {
        id: playlistsModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        modals: screen.modals
        messenger: screen.messenger
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            playlistsModel.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: playlistsModel.leave()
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
                objectName: "playlistsBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: playlistsModel.leave()
            }
            AppText {
                objectName: "playlistsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.playlists
                style: Theme.titleStrong
            }
        }
    }

    DesktopPane {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        AppText {
            objectName: "playlistsEmpty"
            visible: playlistsModel.empty
            anchors.fill: parent
            leftPadding: 24
            rightPadding: 24
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: screen.t.createPlaylistHint
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "playlistsList"
            visible: !playlistsModel.empty
            anchors.fill: parent
            clip: true
            topMargin: 16
            // The floating button never covers the last row.
            bottomMargin: 100
            boundsBehavior: Flickable.StopAtBounds
            model: playlistsModel.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: row
                required property int index
                required property var modelData
                objectName: "playlistRow:" + index
                x: 16
                width: list.width - 32
                height: 64
                // The hover frame and the tap lie under the content, so the
                // remove button takes its own clicks.
                DesktopHoverTile {
                    anchors.fill: parent
                    radius: Theme.radiusMd
                    onTap: function() { playlistsModel.play(row.index) }
                }
                AppIcon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "queue_music"
                    size: 24
                    color: Theme.textSecondary
                }
                Column {
                    x: 56
                    width: parent.width - 56 - removeButton.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    AppText {
                        objectName: "playlistName:" + row.index
                        width: parent.width
                        text: row.modelData.name
                        style: Theme.itemStrong
                        elide: Text.ElideRight
                    }
                    AppText {
                        width: parent.width
                        text: row.modelData.subtitle
                        color: Theme.textSecondary
                        style: Theme.detail
                    }
                }
                IconButton {
                    id: removeButton
                    objectName: "playlistRemove:" + row.index
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "delete"
                    tip: screen.t.remove
                    onClicked: playlistsModel.remove(row.index)
                }
            }
        }
    }

    Rectangle {
        id: newButton
        objectName: "playlistsNew"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: newRow.implicitWidth + 40
        height: 56
        radius: Theme.radiusCard
        color: Theme.accent
        Row {
            id: newRow
            anchors.centerIn: parent
            spacing: 8
            AppIcon { name: "add"; size: 22; color: Theme.white; anchors.verticalCenter: parent.verticalCenter }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.labelNew
                color: Theme.white
                style: Theme.bodyStrong
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: playlistsModel.create()
        }
    }
}
