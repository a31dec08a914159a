import QtQuick
import QtQuick.Controls
import Kivo

// The appearance tab: movie covers, the Music destination and the layout
// used from the next start.
Item {
    id: tab
    objectName: "settingsAppearanceTab"
    required property KivoRouter router
    required property Texts texts
    required property QtObject app
    readonly property var t: texts.current
    readonly property alias model: appearance

    SettingsAppearanceModel {
        id: appearance
        library: tab.app ? tab.app.library : null
        texts: tab.texts
        messenger: tab.app ? tab.app.messenger : null
    }

    Flickable {
        id: scroller
        objectName: "settingsAppearanceList"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 24
            y: 24
            width: scroller.width - 48

            AppText {
                objectName: "appearanceCoversTitle"
                width: parent.width
                text: tab.t.movieCoverOrientation
                style: Theme.headingStrong
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 6 }
            AppText {
                width: parent.width
                text: tab.t.movieCoverOrientationSubtitle
                color: Theme.textSecondary
                style: Theme.body
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 12 }
            SettingsSegmentedControl {
                id: covers
                objectName: "appearanceCovers"
                width: Math.min(parent.width, 480)
                tvShell: appearance.tvShell
                focus: appearance.tvShell
                selected: appearance.coverOrientation
                segments: [
                    { icon: "crop_portrait", label: tab.t.coverOrientationVertical },
                    { icon: "crop_landscape", label: tab.t.coverOrientationHorizontal },
                    { icon: "auto_awesome", label: tab.t.coverOrientationAuto }
                ]
                onChosen: (index) => appearance.chooseCoverOrientation(index)
                KeyNavigation.down: music
            }
            Item { width: 1; height: 28 }
            SettingsSwitchListTile {
                id: music
                objectName: "appearanceShowMusic"
                width: parent.width
                contentPadding: 0
                title: tab.t.showMusicTab
                subtitle: tab.t.showMusicTabSubtitle
                value: appearance.showMusicTab
                onChanged: (v) => appearance.setShowMusicTab(v)
                KeyNavigation.up: covers
                KeyNavigation.down: layouts
            }
            Item { width: 1; height: 28 }
            AppText {
                width: parent.width
                text: tab.t.layoutMode
                style: Theme.headingStrong
            }
            Item { width: 1; height: 6 }
            AppText {
                objectName: "appearanceLayoutExplanation"
                width: parent.width
                text: appearance.layoutForced ? tab.t.layoutModeEnvForced : tab.t.layoutModeSubtitle
                color: Theme.textSecondary
                style: Theme.body
                lineHeight: 1.35
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 12 }
            SettingsSegmentedControl {
                id: layouts
                objectName: "appearanceLayout"
                width: Math.min(parent.width, 480)
                enabled: !appearance.layoutForced
                tvShell: appearance.tvShell
                selected: appearance.layoutMode
                segments: [
                    { icon: "auto_awesome", label: tab.t.layoutModeAuto },
                    { icon: "computer", label: tab.t.layoutModeDesktop },
                    { icon: "tv", label: tab.t.layoutModeTv }
                ]
                onChosen: (index) => appearance.chooseLayoutMode(index)
                KeyNavigation.up: music
            }
        }
    }
}
