import QtQuick
import QtQuick.Controls
import Kivo

// The frame of every settings tab: an app bar with the tab's title and a
// back arrow, and the tab in a 960-wide pane. A tab is a QML file of this
// folder named in `tabFiles`; it gets `router`, `texts` and `app` (the
// window with its root objects) and brings its own scrolling list. A tab
// without a file shows the pending page inside the frame.
FocusScope {
    id: page
    objectName: "settingsSubpage"
    required property KivoRouter router
    required property Texts texts
    required property string title
    // The tab's name in the route table ("SettingsGeneralTab", ...).
    required property string tab
    property QtObject app: ApplicationWindow.window
    readonly property var t: texts.current

    // Tab name to its file in this folder.
    readonly property var tabFiles: ({
        SettingsAppearanceTab: "SettingsAppearanceTab.qml",
        SettingsIntegrationsTab: "SettingsIntegrationsTab.qml",
        SettingsDiagnosticsTab: "SettingsDiagnosticsTab.qml",
        SettingsPlaybackTab: "SettingsPlaybackTab.qml",
        SettingsGeneralTab: "SettingsGeneralTab.qml",
        SettingsParentalTab: "SettingsParentalTab.qml",
        SettingsProfilesTab: "SettingsProfilesTab.qml",
        SettingsNetworkTab: "SettingsNetworkTab.qml",
        SportsSettingsTab: "SportsSettingsTab.qml",
    })

    readonly property Item content: tabLoader.item
    focus: true

    function leave() {
        if (!page.router.pop())
            page.router.goLocation("/settings")
    }

    Keys.onPressed: (event) => {
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || (alt && event.key === Qt.Key_Left)) {
            event.accepted = true
            page.leave()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: page.leave()
    }

    Item {
        id: bar
        objectName: "settingsSubpageBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                objectName: "settingsSubpageBack"
                iconName: "arrow_back"
                tip: page.t.back || ""
                focusPolicy: Qt.NoFocus
                onClicked: page.leave()
            }
            AppText {
                objectName: "settingsSubpageTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: page.title
                style: Theme.titleStrong
            }
        }
    }

    DesktopPane {
        id: pane
        objectName: "settingsSubpagePane"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        maxWidth: 960

        Loader {
            id: tabLoader
            objectName: "settingsTabLoader"
            anchors.fill: parent
            focus: true
            Component.onCompleted: {
                const file = page.tabFiles[page.tab]
                if (file) {
                    setSource(Qt.resolvedUrl(file), { router: page.router, texts: page.texts, app: page.app })
                } else {
                    sourceComponent = pendingTab
                }
            }
        }
    }

    Component {
        id: pendingTab
        Item {
            objectName: "settingsPendingTab:" + page.tab
            AppText {
                anchors.centerIn: parent
                text: page.title
                color: Theme.textSecondary
                style: Theme.subtitle
            }
        }
    }
}
