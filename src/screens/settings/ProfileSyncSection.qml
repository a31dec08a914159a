import QtQuick
import QtQuick.Controls
import Kivo

// The profile sync section of the profiles tab: the target, its details,
// automatic sync, the activity strip switch, Sync now with its status line
// and Find profiles.
Column {
    id: section
    objectName: "profileSyncSection"
    property Texts texts: null
    readonly property var t: texts ? texts.current : ({})
    readonly property alias model: sync
    spacing: 8

    ProfileSyncSectionModel {
        id: sync
    }

    AppText {
        objectName: "profileSyncTitle"
        width: section.width
        text: sync.title
        style: Theme.titleStrong
        wrapMode: Text.Wrap
    }
    AppText {
        objectName: "profileSyncBlurb"
        width: section.width
        text: section.t.syncBlurb || ""
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }

    Repeater {
        model: sync.targetRows
        delegate: ChoiceRow {
            required property var modelData
            objectName: "syncTarget:" + modelData.backend
            width: section.width
            label: modelData.title
            detail: modelData.subtitle
            checked: modelData.selected
            onActivated: sync.chooseTarget(modelData.backend)
        }
    }

    SettingsActionTile {
        objectName: "syncFolderRow"
        visible: sync.backend === "folder"
        width: section.width
        icon: "folder"
        title: sync.folderTitle
        subtitle: section.t.syncFolderSubtitle || ""
        onActivated: sync.pickFolder()
    }

    Column {
        objectName: "syncWebdavFields"
        visible: sync.backend === "webdav"
        width: section.width
        spacing: 8
        PlainTextField {
            objectName: "syncWebdavUrl"
            width: parent.width
            placeholderText: section.t.serverUrl || ""
            keyboard: 5
            text: sync.webdavUrl
            onTextEdited: sync.webdavUrl = text
        }
        PlainTextField {
            objectName: "syncWebdavUser"
            width: parent.width
            placeholderText: section.t.username || ""
            text: sync.username
            onTextEdited: sync.username = text
        }
        PlainTextField {
            objectName: "syncWebdavPassword"
            width: parent.width
            placeholderText: section.t.password || ""
            obscure: true
            echoMode: TextInput.Password
            text: sync.password
            onTextEdited: sync.password = text
        }
        AppActionButton {
            objectName: "syncWebdavSave"
            label: section.t.saveAndTest || ""
            enabled_: !sync.busy
            busy: sync.busy
            onPressed: () => sync.saveWebdav()
        }
    }

    GoogleDriveSyncCard {
        id: driveCard
        visible: sync.backend === "googleDrive"
        width: section.width
        busy: sync.busy
        showDisconnect: true
        Connections {
            target: driveCard.model
            function onBusyRequested(busy) { sync.busy = busy }
            function onToastRequested(text) { sync.toast(text) }
        }
    }

    Column {
        objectName: "syncOptions"
        visible: sync.backend !== "none"
        width: section.width
        spacing: 8
        SettingsSwitchListTile {
            objectName: "syncAutomatic"
            width: parent.width
            title: section.t.automaticSync || ""
            subtitle: section.t.automaticSyncSubtitle || ""
            value: sync.syncOnOpen
            onChanged: (value) => sync.setAutomaticSync(value)
        }
        SettingsSwitchListTile {
            objectName: "syncActivityBar"
            width: parent.width
            title: section.t.showActivityStatusBar || ""
            subtitle: section.t.showActivityStatusBarSubtitle || ""
            value: sync.showActivityStatusBar
            onChanged: (value) => sync.setActivityStatusBar(value)
        }
        Row {
            width: parent.width
            spacing: 12
            AppActionButton {
                id: syncButton
                objectName: "syncNowButton"
                label: sync.syncNowLabel
                icon: "sync"
                busy: sync.syncRunning
                enabled_: sync.syncNowEnabled
                onPressed: () => sync.syncNow()
            }
            AppText {
                objectName: "syncStatusLine"
                width: parent.width - syncButton.width - 12
                anchors.verticalCenter: syncButton.verticalCenter
                text: sync.statusLine
                color: Theme.textSecondary
                style: Theme.body
                elide: Text.ElideRight
            }
        }
        ProgressBar {
            width: parent.width
            height: 2
            visible: sync.syncRunning
            indeterminate: true
        }
        AppActionButton {
            objectName: "syncFindProfiles"
            visible: sync.configured
            variant: 3
            icon: "search"
            label: section.t.findProfilesOnTarget || ""
            enabled_: !sync.busy
            onPressed: () => sync.findProfiles()
        }
    }
}
