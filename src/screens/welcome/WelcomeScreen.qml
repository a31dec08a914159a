import QtQuick
import QtQuick.Controls
import Kivo

// The first-run screen: what the app connects to, then the ways to start.
// The list above the actions never takes focus; keys move among the actions.
FocusScope {
    id: screen
    objectName: "welcomeScreen"
    required property WelcomeScreenModel welcome
    required property Texts texts
    readonly property var t: texts.current
    readonly property real sideMargin: welcome.tvShell ? 96 : 24

    Component.onCompleted: welcome.attach()
    Component.onDestruction: welcome.detach()

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    Flickable {
        id: list
        objectName: "welcomeList"
        ListWheel { view: list; rowHeight: 56 }
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        anchors.top: parent.top
        anchors.bottom: actions.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: screen.sideMargin
        anchors.rightMargin: screen.sideMargin
        contentHeight: column.implicitHeight + 48
        clip: true
        activeFocusOnTab: false
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            y: 32
            width: parent.width
            spacing: 14
            Row {
                spacing: 14
                Rectangle {
                    width: 52
                    height: 52
                    radius: Theme.radiusField
                    color: Theme.accent
                    AppText {
                        anchors.centerIn: parent
                        text: "K"
                        color: Theme.white
                        style: Theme.displayBlack
                    }
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "KIVO"
                    style: Theme.heroBlack
                }
            }
            AppText {
                objectName: "welcomeHeadline"
                width: parent.width
                text: screen.t.bringYourOwnMedia
                style: Theme.headlineBold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "welcomeBody"
                horizontalAlignment: Text.AlignLeft
                width: parent.width
                text: screen.welcome.tvShell ? screen.t.welcomeBodyTv : screen.t.welcomeBodyPhone
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            Repeater {
                model: [
                    { icon: "dns", title: screen.t.capabilityMediaServers, subtitle: screen.t.capabilityMediaServersSubtitle },
                    { icon: "live_tv", title: "IPTV", subtitle: screen.t.capabilityIptvSubtitle },
                    { icon: "data_object", title: screen.t.capabilityJsonCatalogs, subtitle: screen.t.capabilityJsonCatalogsSubtitle },
                    { icon: "folder", title: screen.t.capabilityLocalFiles, subtitle: screen.t.capabilityLocalFilesSubtitle },
                    { icon: "sync", title: screen.t.alreadySetUpElsewhere, subtitle: screen.t.restoreSourcesHistoryBlurb }
                ]
                delegate: Row {
                    required property var modelData
                    objectName: "capabilityRow"
                    width: column.width
                    spacing: 12
                    Rectangle {
                        width: 36
                        height: 36
                        radius: Theme.radiusMd
                        color: "transparent"
                        border.color: Theme.accent
                        border.width: 1
                        AppIcon {
                            anchors.centerIn: parent
                            name: modelData.icon
                            size: 20
                            color: Theme.accentBright
                        }
                    }
                    Column {
                        width: parent.width - 48
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            width: parent.width
                            text: modelData.title
                            color: Theme.textMain
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            width: parent.width
                            text: modelData.subtitle
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }

    Item {
        id: actions
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: screen.sideMargin
        anchors.rightMargin: screen.sideMargin
        anchors.bottomMargin: 24
        height: screen.welcome.tvShell ? tvActions.implicitHeight : phoneActions.implicitHeight

        Column {
            id: phoneActions
            objectName: "welcomePhoneActions"
            visible: !screen.welcome.tvShell
            width: parent.width
            spacing: 10
            AppButton {
                id: addButton
                objectName: "welcomeAddSource"
                visible: screen.welcome.addAvailable
                width: parent.width
                expand: true
                size: 2
                icon: "add"
                label: screen.t.addASource
                focus: !screen.welcome.tvShell
                onPressed: function() { screen.welcome.addSource() }
            }
            Row {
                width: parent.width
                spacing: 10
                visible: screen.welcome.demoAvailable || screen.welcome.restoreAvailable
                readonly property int shown: (screen.welcome.demoAvailable ? 1 : 0) + (screen.welcome.restoreAvailable ? 1 : 0)
                AppActionButton {
                    objectName: "welcomeTryDemo"
                    visible: screen.welcome.demoAvailable
                    width: (parent.width - parent.spacing * (parent.shown - 1)) / Math.max(1, parent.shown)
                    variant: 2
                    icon: "movie"
                    label: screen.t.tryDemo
                    onPressed: function() { screen.welcome.tryDemo() }
                }
                AppActionButton {
                    objectName: "welcomeRestore"
                    visible: screen.welcome.restoreAvailable
                    width: (parent.width - parent.spacing * (parent.shown - 1)) / Math.max(1, parent.shown)
                    variant: 2
                    icon: "refresh"
                    label: screen.t.restoreFromSync
                    onPressed: function() { screen.welcome.restoreFromSync() }
                }
            }
            AppActionButton {
                objectName: "welcomeSkip"
                anchors.horizontalCenter: parent.horizontalCenter
                variant: 3
                label: screen.t.skipForNow
                focus: !screen.welcome.addAvailable && !screen.welcome.tvShell
                onPressed: function() { screen.welcome.skip() }
            }
        }

        Column {
            id: tvActions
            objectName: "welcomeTvActions"
            visible: screen.welcome.tvShell
            width: parent.width
            spacing: 12

            WelcomeTile {
                id: pairTile
                objectName: "welcomePair"
                visible: screen.welcome.pairAvailable
                primary: true
                width: parent.width
                icon: "qr_code_2"
                label: screen.t.devicePairTitle
                focus: screen.welcome.tvShell && screen.welcome.pairAvailable
                KeyNavigation.down: manualTile
                onSelected: screen.welcome.pairDevice()
            }
            Row {
                width: parent.width
                spacing: 12
                readonly property int shown: (screen.welcome.addAvailable ? 1 : 0) + (screen.welcome.demoAvailable ? 1 : 0)
                visible: shown > 0
                WelcomeTile {
                    id: manualTile
                    objectName: "welcomeManual"
                    visible: screen.welcome.addAvailable
                    width: (parent.width - parent.spacing * (parent.shown - 1)) / Math.max(1, parent.shown)
                    label: screen.t.devicePairAddOnTv
                    focus: screen.welcome.tvShell && !screen.welcome.pairAvailable
                    KeyNavigation.up: pairTile
                    KeyNavigation.right: demoTile
                    KeyNavigation.down: restoreTile.visible ? restoreTile : skipTile
                    onSelected: screen.welcome.addSourceManual()
                }
                WelcomeTile {
                    id: demoTile
                    objectName: "welcomeTvDemo"
                    visible: screen.welcome.demoAvailable
                    width: (parent.width - parent.spacing * (parent.shown - 1)) / Math.max(1, parent.shown)
                    label: screen.t.tryDemo
                    KeyNavigation.up: pairTile
                    KeyNavigation.left: manualTile
                    KeyNavigation.down: restoreTile.visible ? restoreTile : skipTile
                    onSelected: screen.welcome.tryDemo()
                }
            }
            WelcomeTile {
                id: restoreTile
                objectName: "welcomeTvRestore"
                visible: screen.welcome.restoreAvailable
                width: parent.width
                label: screen.t.restoreFromSync
                KeyNavigation.up: manualTile
                KeyNavigation.down: skipTile
                onSelected: screen.welcome.restoreFromSync()
            }
            WelcomeTile {
                id: skipTile
                objectName: "welcomeTvSkip"
                plain: true
                anchors.horizontalCenter: parent.horizontalCenter
                width: implicitWidth
                label: screen.t.skipForNow
                KeyNavigation.up: restoreTile.visible ? restoreTile : manualTile
                onSelected: screen.welcome.skip()
            }
        }
    }
}
