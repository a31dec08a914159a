import QtQuick
import QtQuick.Controls
import Kivo

// The page of "/collections": the film franchises of the library; one
// opens the list of its titles.
FocusScope {
    id: screen
    objectName: "collectionsScreen"
    required property KivoRouter router
    required property Texts texts
    property LibraryProvider library: null
    property AppModalHost modals: null
    readonly property alias model: collectionsModel
    readonly property var t: texts.current

    focus: true
    Component.onCompleted: Qt.callLater(function() { screen.forceActiveFocus() })

    CollectionsScreenModel {
        id: collectionsModel
        library: screen.library
        router: screen.router
        texts: screen.texts
        modals: screen.modals
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            collectionsModel.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: collectionsModel.leave()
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
                objectName: "collectionsBack"
                iconName: "arrow_back"
                tip: screen.t.back
                onClicked: collectionsModel.leave()
            }
            AppText {
                objectName: "collectionsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: screen.t.collections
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
            objectName: "collectionsEmpty"
            visible: collectionsModel.empty
            anchors.fill: parent
            leftPadding: 24
            rightPadding: 24
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: screen.t.collectionsAppearHint
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "collectionsList"
            visible: !collectionsModel.empty
            anchors.fill: parent
            clip: true
            bottomMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            model: collectionsModel.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: DesktopHoverTile {
                id: row
                required property int index
                required property var modelData
                objectName: "collectionRow:" + index
                x: 8
                width: list.width - 16
                height: 72
                radius: Theme.radiusMd
                onTap: function() { collectionsModel.openCollection(row.index) }
                Item {
                    width: row.width
                    height: row.height
                    KivoArt {
                        id: poster
                        visible: row.modelData.posterUrl.length > 0
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 60
                        url: row.modelData.posterUrl
                        cacheWidth: 96
                        fadeIn: true
                    }
                    AppIcon {
                        visible: !poster.visible
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        name: "collections_bookmark"
                        size: 24
                        color: Theme.textSecondary
                    }
                    Column {
                        x: 72
                        width: parent.width - 88
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        AppText {
                            width: parent.width
                            text: row.modelData.name
                            style: Theme.itemStrong
                            elide: Text.ElideRight
                        }
                        AppText {
                            objectName: "collectionCount:" + row.index
                            width: parent.width
                            text: row.modelData.subtitle
                            color: Theme.textSecondary
                            style: Theme.detail
                        }
                    }
                }
            }
        }
    }
}
