import QtQuick
import QtQuick.Controls
import Kivo

// The General tab: app and content languages, local history, the library
// browsers, the update check, the close-to-tray switch and About.
FocusScope {
    id: tab
    objectName: "settingsGeneralTab"
    property KivoRouter router: null
    property Texts texts: null
    property QtObject app: null
    readonly property var t: texts ? texts.current : ({})
    readonly property alias model: general
    readonly property bool tv: general.tvShell
    focus: true

    BufferingEasterEgg { id: bufferingEgg }
    BufferingEasterEggCard { egg: bufferingEgg }
    SettingsGeneralTabModel {
        id: general
    }
    Component.onCompleted: Qt.callLater(general.loadPackageInfo)

    component SectionTitle: AppText {
        width: parent ? parent.width : 0
        style: Theme.titleStrong
        wrapMode: Text.Wrap
    }
    component Blurb: AppText {
        width: parent ? parent.width : 0
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }
    component Gap: Item {
        property real size: 28
        width: 1
        height: size
    }

    Flickable {
        id: flick
        objectName: "settingsGeneralList"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 16 + 88
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            y: 8
            width: flick.width - 32

            // 1. App language.
            SectionTitle { text: tab.t.appLanguage }
            Gap { size: 6 }
            Blurb { text: tab.t.appLanguageSubtitle }
            SettingsActionTile {
                objectName: "settingsAppLanguage"
                width: parent.width
                focus: true
                tvShell: tab.tv
                icon: "language"
                title: tab.t.appLanguage
                subtitle: general.appLanguageSubtitle
                onActivated: general.openLanguagePicker()
            }
            Gap {}

            // 2. Preferred content languages.
            SectionTitle { text: tab.t.preferredContentLanguages }
            Gap { size: 6 }
            Blurb { text: tab.t.preferredContentLanguagesSubtitle }
            SettingsActionTile {
                objectName: "settingsContentLanguages"
                width: parent.width
                tvShell: tab.tv
                icon: "translate"
                title: tab.t.preferredContentLanguages
                subtitle: general.contentLanguagesSubtitle
                onActivated: general.openContentLanguagePicker()
            }
            Gap {}

            // 3. Local history.
            SectionTitle { text: tab.t.localHistory }
            Gap { size: 6 }
            Blurb { text: tab.t.localHistoryBlurb }
            SettingsActionTile {
                objectName: "settingsMyList"
                width: parent.width
                tvShell: tab.tv
                icon: "bookmarks"
                title: general.myListTitle
                subtitle: tab.t.watchlistAndStarred
                onActivated: general.push("/mylist")
            }
            SettingsActionTile {
                objectName: "settingsHistory"
                width: parent.width
                tvShell: tab.tv
                icon: "history"
                title: general.historyTitle
                subtitle: tab.t.openHistoryBrowseOrClear
                onActivated: general.push("/history")
            }
            AppActionButton {
                objectName: "settingsClearHistory"
                visible: !general.historyEmpty
                label: tab.t.clearLocalHistory
                variant: 3
                onPressed: function() { general.confirmClearHistory() }
            }
            Gap {}

            // 4. Library.
            SectionTitle { text: tab.t.navLibrary }
            Gap { size: 8 }
            Repeater {
                model: [
                    { icon: "category", title: tab.t.browseByGenre, subtitle: tab.t.browseByGenreSubtitle, route: "/genres" },
                    { icon: "collections_bookmark", title: tab.t.collections, subtitle: tab.t.collectionsSubtitle, route: "/collections" },
                    { icon: "queue_music", title: tab.t.playlists, subtitle: tab.t.playlistsSubtitle, route: "/playlists" },
                    { icon: "download", title: tab.t.downloads, subtitle: tab.t.downloadsSubtitleSettings, route: "/downloads" }
                ]
                delegate: SettingsActionTile {
                    required property var modelData
                    objectName: "settingsLibraryLink:" + modelData.route
                    width: column.width
                    tvShell: tab.tv
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    onActivated: general.push(modelData.route)
                }
            }
            Gap {}

            // 5. Updates.
            SectionTitle { text: tab.t.updates }
            Gap { size: 6 }
            Blurb { objectName: "settingsUpdateSummary"; text: general.updateSummary }
            SettingsActionTile {
                objectName: "settingsCheckForUpdates"
                width: parent.width
                tvShell: tab.tv
                icon: "system_update"
                title: tab.t.checkForUpdates
                subtitle: general.updateSubtitle
                trailing: "refresh"
                busy: general.updateChecking
                onActivated: general.checkForUpdates()
            }
            AppActionButton {
                objectName: "settingsInstallUpdate"
                visible: general.installLabel.length > 0
                label: general.installLabel
                icon: "download"
                variant: 0
                onPressed: function() { general.openInstall() }
            }
            Gap {}

            // 6. Close to the notification area.
            SettingsSwitchListTile {
                objectName: "settingsCloseToTray"
                width: parent.width
                visible: general.trayAvailable
                secondary: "notifications_active"
                title: tab.t.closeToTray
                subtitle: tab.t.closeToTraySubtitle
                value: general.closeToTray
                onChangedImmediate: (v) => general.closeToTrayImmediate(v)
                onChanged: (v) => general.commitCloseToTray(v)
            }
            Gap { visible: general.trayAvailable }

            // 7. About.
            SectionTitle { text: tab.t.about }
            Gap { size: 8 }
            SettingsInfoTile {
                objectName: "settingsAboutApp"
                width: parent.width
                icon: "movie"
                title: tab.t.appTitle
                subtitle: tab.t.aboutSubtitle
                // Three quick taps open the buffering card.
                MouseArea {
                    objectName: "settingsAboutTapTarget"
                    anchors.fill: parent
                    onClicked: bufferingEgg.tap()
                }
            }
            SettingsInfoTile {
                objectName: "settingsVersion"
                width: parent.width
                icon: "info"
                iconColor: Theme.textMain
                title: general.versionTitle
                subtitle: general.distributionSubtitle
            }
            SettingsActionTile {
                objectName: "settingsWebsite"
                width: parent.width
                tvShell: tab.tv
                icon: "language"
                title: tab.t.openWebsite
                subtitle: general.websiteHost
                trailing: "open_in_new"
                onActivated: general.openWebsite()
            }
            SettingsActionTile {
                objectName: "settingsCommunity"
                width: parent.width
                tvShell: tab.tv
                icon: "forum"
                title: tab.t.joinDiscord
                subtitle: tab.t.joinDiscordSubtitle
                trailing: "open_in_new"
                onActivated: general.openCommunity()
            }
            SettingsInfoTile {
                objectName: "settingsLibraryCounts"
                width: parent.width
                icon: "library_books"
                iconColor: Theme.textMain
                title: general.libraryTitlesTitle
                subtitle: general.sourcesSubtitle
            }
        }
    }
}
