import QtQuick
import QtQuick.Controls
import Kivo

// The Profiles tab: the profiles of this device with their menus, Add
// profile, moving sources between installs and the active profile's sync.
// Only a progress indicator until the profiles have loaded.
FocusScope {
    id: tab
    objectName: "settingsProfilesTab"
    property KivoRouter router: null
    property Texts texts: null
    property QtObject app: null
    readonly property var t: texts ? texts.current : ({})
    readonly property alias model: profilesModel
    readonly property bool tv: profilesModel.tvShell
    focus: true

    SettingsProfilesModel {
        id: profilesModel
    }

    BusyIndicator {
        objectName: "settingsProfilesLoading"
        anchors.centerIn: parent
        visible: !profilesModel.loaded
        running: visible
    }

    Flickable {
        id: flick
        objectName: "settingsProfilesList"
        anchors.fill: parent
        visible: profilesModel.loaded
        clip: true
        contentHeight: column.implicitHeight + 16 + 88
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            y: 8
            width: flick.width - 32
            spacing: 4

            AppText {
                width: parent.width
                text: tab.t.settingsProfiles || ""
                style: Theme.headingStrong
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                bottomPadding: 8
                text: tab.t.profilesBlurb || ""
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
            Repeater {
                model: profilesModel.rows
                delegate: FocusScope {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "profileRow:" + modelData.id
                    width: column.width
                    height: Math.max(64, texts.implicitHeight + 20)
                    focus: index === 0
                    activeFocusOnTab: !modelData.active
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.description: modelData.subtitle
                    Keys.onReturnPressed: if (!profilesModel.tvShell && !modelData.active) profilesModel.activate(modelData.id)
                    Keys.onEnterPressed: if (!profilesModel.tvShell && !modelData.active) profilesModel.activate(modelData.id)

                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radiusLg
                        color: !profilesModel.tvShell && (row.activeFocus || tap.containsMouse) ? Theme.raised : "transparent"
                    }
                    // The TV form: the row is one focus stop; select switches, a held
                    // select or the menu key opens the row's menu.
                    TvFocusable {
                        objectName: "profileRowFocus:" + row.modelData.id
                        anchors.fill: parent
                        visible: profilesModel.tvShell
                        enabled: profilesModel.tvShell
                        focus: profilesModel.tvShell
                        borderRadius: Theme.radiusLg
                        hasLongPress: true
                        onSelected: if (!row.modelData.active) profilesModel.activate(row.modelData.id)
                        onLongPressed: {
                            const p = row.mapToItem(null, row.width - 24, row.height / 2)
                            const w = tab.Window.window
                            profilesModel.openMenu(row.modelData.id, p.x, p.y, w ? w.width : 1280, w ? w.height : 720)
                        }
                    }
                    MouseArea {
                        id: tap
                        objectName: "profileRowTap:" + row.modelData.id
                        anchors.fill: parent
                        enabled: !row.modelData.active
                        hoverEnabled: enabled
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: profilesModel.activate(row.modelData.id)
                    }
                    ProfileAvatar {
                        id: avatar
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        profiles: profilesModel.profiles
                        profileId: row.modelData.id
                        radius: width / 2
                        highlighted: row.modelData.active
                    }
                    Column {
                        id: texts
                        anchors.left: avatar.right
                        anchors.leftMargin: 16
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        AppText {
                            objectName: "profileRowName:" + row.modelData.id
                            width: parent.width
                            text: row.modelData.name
                            style: Theme.item
                            elide: Text.ElideRight
                        }
                        AppText {
                            objectName: "profileRowSubtitle:" + row.modelData.id
                            width: parent.width
                            text: row.modelData.subtitle
                            color: Theme.textSecondary
                            style: Theme.small
                            wrapMode: Text.Wrap
                        }
                    }
                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        AppIcon {
                            objectName: "profileRowLock:" + row.modelData.id
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.modelData.locked
                            name: "lock"
                            size: 18
                            color: Theme.textSecondary
                        }
                        IconButton {
                            id: menuButton
                            objectName: "profileRowMenu:" + row.modelData.id
                            iconName: "more_vert"
                            tip: row.modelData.name
                            enabled: !profilesModel.busy
                            onClicked: {
                                const p = menuButton.mapToItem(null, menuButton.width / 2, menuButton.height / 2)
                                const w = tab.Window.window
                                profilesModel.openMenu(row.modelData.id, p.x, p.y, w ? w.width : 1280, w ? w.height : 720)
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 4 }
            AppActionButton {
                objectName: "settingsAddProfile"
                label: tab.t.addProfile || ""
                icon: "add"
                variant: 3
                enabled_: !profilesModel.busy
                onPressed: function() { profilesModel.addProfile() }
            }
            AppActionButton {
                objectName: "settingsAddProfileFromTarget"
                visible: profilesModel.restoreAvailable
                label: tab.t.addProfileFromOtherTarget || ""
                icon: "search"
                variant: 3
                enabled_: !profilesModel.busy
                onPressed: function() { profilesModel.addFromOtherTarget() }
            }
            Item { width: 1; height: 28 }
            SourcesTransferSection {
                width: parent.width
                texts: tab.texts
                router: tab.router
            }
            Item { width: 1; height: 28 }
            ProfileSyncSection {
                width: parent.width
                texts: tab.texts
            }
        }
    }
}
