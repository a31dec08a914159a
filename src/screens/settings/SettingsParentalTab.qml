import QtQuick
import QtQuick.Controls
import Kivo

// The Parental tab: the profile's parental PIN, the two switches, the hidden
// sources and hidden Live groups, and "Lock now".
FocusScope {
    id: tab
    objectName: "settingsParentalTab"
    property KivoRouter router: null
    property Texts texts: null
    property QtObject app: null
    readonly property var t: texts ? texts.current : ({})
    readonly property alias model: parental
    readonly property bool tv: parental.tvShell
    focus: true

    SettingsParentalModel {
        id: parental
        onSwitchesReverted: {
            lockOnResumeRow.switchState.revert()
            hideAdultRow.switchState.revert()
        }
    }

    Flickable {
        id: flick
        objectName: "settingsParentalList"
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

            AppText {
                objectName: "parentalControlsBlurb"
                width: parent.width
                bottomPadding: 8
                text: tab.t.parentalControlsBlurb || ""
                color: Theme.textSecondary
                style: Theme.body
                wrapMode: Text.Wrap
            }
            SettingsActionTile {
                objectName: "parentalPinRow"
                width: parent.width
                focus: true
                enabled: parental.loaded && !parental.busy
                tvShell: tab.tv
                icon: "lock"
                title: parental.pinTitle
                subtitle: parental.pinSubtitle
                onActivated: parental.setOrChangePin()
            }
            SettingsActionTile {
                objectName: "parentalRemovePinRow"
                width: parent.width
                visible: parental.hasPin
                enabled: !parental.busy
                busy: parental.busy
                tvShell: tab.tv
                icon: "lock_open"
                title: tab.t.parentalRemovePin || ""
                subtitle: ""
                trailing: ""
                onActivated: parental.removePin()
            }
            SettingsSwitchListTile {
                id: lockOnResumeRow
                objectName: "parentalLockOnResume"
                width: parent.width
                enabled: parental.hasPin
                secondary: "mobile"
                title: tab.t.parentalLockOnResume || ""
                subtitle: tab.t.parentalLockOnResumeSubtitle || ""
                value: parental.lockOnResume
                onChanged: (v) => parental.changeLockOnResume(v)
            }
            SettingsSwitchListTile {
                id: hideAdultRow
                objectName: "parentalHideSourceAdult"
                width: parent.width
                enabled: parental.hasPin
                secondary: "shield"
                title: tab.t.parentalHideSourceAdult || ""
                subtitle: tab.t.parentalHideSourceAdultSubtitle || ""
                value: parental.hideSourceAdult
                onChanged: (v) => parental.changeHideSourceAdult(v)
            }
            SettingsActionTile {
                objectName: "parentalHiddenSourcesRow"
                width: parent.width
                tvShell: tab.tv
                icon: "dns"
                title: tab.t.parentalHiddenSources || ""
                subtitle: parental.hiddenSourcesSubtitle
                onActivated: parental.openHiddenSources()
            }
            SettingsActionTile {
                objectName: "parentalHiddenGroupsRow"
                width: parent.width
                tvShell: tab.tv
                icon: "visibility_off"
                title: tab.t.parentalHiddenGroups || ""
                subtitle: parental.hiddenGroupsSubtitle
                onActivated: parental.openHiddenGroups()
            }
            Item { width: 1; height: 8; visible: parental.showLockNow }
            AppActionButton {
                objectName: "parentalLockNow"
                visible: parental.showLockNow
                label: tab.t.parentalLockNow || ""
                icon: "lock"
                variant: 3
                onPressed: function() { parental.lockNow() }
            }
        }
    }
}
