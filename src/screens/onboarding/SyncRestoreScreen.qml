import QtQuick
import QtQuick.Controls
import Kivo

// "/sync-restore": points this device at a sync target, lists the profiles
// stored there and restores one. The model (handed over by its opener)
// decides; this view lays out.
FocusScope {
    id: screen
    objectName: "syncRestoreScreen"
    required property KivoRouter router
    required property Texts texts
    readonly property var t: texts.current
    readonly property SyncRestoreScreenModel restore: ModelHandoff.take()

    focus: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            screen.router.pop()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scaffold
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        IconButton {
            id: back
            objectName: "syncRestoreBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: screen.t.back
            onClicked: screen.router.pop()
        }
        AppText {
            objectName: "syncRestoreTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: screen.restore ? screen.restore.title : ""
            style: Theme.titleStrong
            elide: Text.ElideRight
        }
    }

    Flickable {
        id: list
        objectName: "syncRestoreList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 720)
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        Column {
            id: column
            y: 8
            width: list.width
            spacing: 12
            visible: screen.restore !== null

            AppText {
                objectName: "syncRestoreBlurb"
                width: parent.width
                text: screen.t.restoreFromSyncBlurb
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }

            // Connect step.
            Column {
                objectName: "syncRestoreConnect"
                visible: screen.restore && screen.restore.step === "connect"
                width: parent.width
                spacing: 8
                Repeater {
                    model: screen.restore ? screen.restore.backendRows : []
                    delegate: ChoiceRow {
                        required property var modelData
                        objectName: "restoreTarget:" + modelData.backend
                        width: column.width
                        label: modelData.title
                        detail: modelData.subtitle
                        checked: modelData.selected
                        onActivated: screen.restore.chooseBackend(modelData.backend)
                    }
                }
                SettingsActionTile {
                    objectName: "restoreFolderRow"
                    visible: screen.restore && screen.restore.backend === "folder"
                    enabled: screen.restore && !screen.restore.busy
                    width: parent.width
                    icon: "folder"
                    tvShell: screen.restore ? screen.restore.tvShell : false
                    title: screen.restore ? screen.restore.folderTitle : ""
                    onActivated: screen.restore.pickFolder()
                }
                Column {
                    objectName: "restoreWebdavFields"
                    visible: screen.restore && screen.restore.backend === "webdav"
                    width: parent.width
                    spacing: 8
                    PlainTextField {
                        objectName: "restoreWebdavUrl"
                        width: parent.width
                        placeholderText: screen.t.serverUrl
                        keyboard: 5
                        text: screen.restore ? screen.restore.webdavUrl : ""
                        onTextEdited: screen.restore.webdavUrl = text
                    }
                    PlainTextField {
                        objectName: "restoreWebdavUser"
                        width: parent.width
                        placeholderText: screen.t.username
                        text: screen.restore ? screen.restore.username : ""
                        onTextEdited: screen.restore.username = text
                    }
                    PlainTextField {
                        objectName: "restoreWebdavPassword"
                        width: parent.width
                        placeholderText: screen.t.password
                        obscure: true
                        echoMode: TextInput.Password
                        text: screen.restore ? screen.restore.password : ""
                        onTextEdited: screen.restore.password = text
                    }
                }
                GoogleDriveSyncCard {
                    id: driveCard
                    visible: screen.restore && screen.restore.backend === "googleDrive"
                    width: parent.width
                    busy: screen.restore ? screen.restore.busy : false
                    showDisconnect: false
                    Component.onCompleted: if (screen.restore) screen.restore.hostDriveCard(driveCard.model)
                }
                AppActionButton {
                    objectName: "lookForProfiles"
                    visible: screen.restore && screen.restore.lookShown
                    label: screen.t.lookForProfiles
                    icon: "search"
                    busy: screen.restore ? screen.restore.busy : false
                    enabled_: screen.restore ? screen.restore.lookEnabled : false
                    onPressed: () => screen.restore.lookForProfiles()
                }
            }

            // Pick step.
            Column {
                objectName: "syncRestorePick"
                visible: screen.restore && screen.restore.step === "pick"
                width: parent.width
                spacing: 8
                AppText {
                    objectName: "restoreEmptyTarget"
                    visible: screen.restore && screen.restore.profileRows.length === 0
                    width: parent.width
                    text: screen.t.noProfilesOnTargetYet
                    color: Theme.textSecondary
                    style: Theme.body
                    wrapMode: Text.Wrap
                }
                AppActionButton {
                    objectName: "restoreContinue"
                    visible: screen.restore && screen.restore.profileRows.length === 0
                    label: screen.t.continueAction
                    busy: screen.restore ? screen.restore.busy : false
                    onPressed: () => screen.restore.continueEmpty()
                }
                AppText {
                    objectName: "restorePickHeading"
                    visible: text.length > 0
                    width: parent.width
                    text: screen.restore ? screen.restore.pickHeading : ""
                    style: Theme.titleStrong
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: screen.restore ? screen.restore.profileRows : []
                    delegate: SettingsActionTile {
                        required property var modelData
                        objectName: "restoreProfile:" + modelData.id
                        width: column.width
                        enabled: !screen.restore.busy
                        busy: screen.restore.busy
                        icon: "cloud"
                        tvShell: screen.restore.tvShell
                        title: modelData.name
                        subtitle: modelData.subtitle
                        onActivated: screen.restore.restore(modelData.id)
                    }
                }
                AppActionButton {
                    objectName: "restorePickDifferent"
                    variant: 3
                    label: screen.t.pickDifferentTarget
                    enabled_: screen.restore ? !screen.restore.busy : false
                    onPressed: () => screen.restore.pickDifferentTarget()
                }
            }

            AppText {
                objectName: "syncRestoreError"
                visible: text.length > 0
                width: parent.width
                text: screen.restore ? screen.restore.error : ""
                color: Theme.accentLabel
                style: Theme.body
                wrapMode: Text.Wrap
            }
        }
    }
}
