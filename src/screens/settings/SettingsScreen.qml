import QtQuick
import QtQuick.Controls
import Kivo

// The settings list of "/settings": the nine tabs in a 960-wide pane; a tab
// opens on top of the list, so Back returns here.
FocusScope {
    id: screen
    objectName: "settingsScreen"
    required property KivoRouter router
    required property Texts texts
    readonly property alias model: settings
    readonly property var t: texts.current

    SettingsScreenModel {
        id: settings
        router: screen.router
        texts: screen.texts
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    Item {
        id: bar
        objectName: "settingsAppBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        AppText {
            objectName: "settingsTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t.navSettings
            style: Theme.headingStrong
        }
    }

    DesktopPane {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        maxWidth: 960

        ListView {
            id: list
            objectName: "settingsList"
            anchors.fill: parent
            clip: true
            focus: true
            spacing: 4
            topMargin: settings.pagePadding.top
            bottomMargin: settings.pagePadding.bottom
            leftMargin: settings.pagePadding.left
            rightMargin: settings.pagePadding.right
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            model: settings.destinations
            ScrollBar.vertical: ScrollBar {}
            delegate: SettingsDestinationTile {
                required property var modelData
                required property int index
                objectName: "settingsDestination:" + modelData.path
                width: list.width - list.leftMargin - list.rightMargin
                icon: modelData.icon
                title: modelData.title
                subtitle: modelData.subtitle
                autofocus: modelData.autofocus
                tvShell: settings.tvShell
                onOpened: settings.open(modelData.path)
            }
        }
    }
}
