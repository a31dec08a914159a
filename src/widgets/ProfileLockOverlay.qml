import QtQuick
import QtQuick.Controls
import Kivo

// Keeps a locked active profile hidden until its PIN is entered, with a
// chooser of the profiles when there are several. Lies above the parental
// veil, so a locked profile is unlocked first.
LockVeil {
    id: overlay
    objectName: "profileLock"
    required property ProfileProvider profiles
    property Texts texts: null
    property ShellActions actions: null

    veiled: overlay.profiles ? overlay.profiles.needsProfileUnlock : false
    veilZ: 1001
    cardMaxWidth: 400
    card: Component {
        Rectangle {
            id: card
            objectName: "profileGateCard"
            color: Theme.surface
            radius: Theme.radiusCard
            border.color: Theme.outline
            implicitHeight: cardColumn.implicitHeight + 48

            ProfileGate {
                id: gate
                profiles: overlay.profiles
                texts: overlay.texts
                actions: overlay.actions
            }

            Column {
                id: cardColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 14
                AppText {
                    objectName: "profileGateTitle"
                    width: parent.width
                    text: gate.title
                    style: Theme.headlineBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "profileGateMessage"
                    horizontalAlignment: Text.AlignLeft
                    width: parent.width
                    text: gate.message
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                Column {
                    visible: gate.showsProfiles
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: gate.rows
                        delegate: Rectangle {
                            id: row
                            required property string profileId
                            required property string name
                            required property string letter
                            required property bool active
                            required property bool locked
                            required property string subtitle
                            required property bool selected
                            objectName: "profileRow:" + profileId
                            width: parent ? parent.width : 0
                            height: 60
                            radius: Theme.radiusLg
                            color: selected ? Theme.outline : Theme.raised
                            border.width: selected || activeFocus ? 2 : 0
                            border.color: Theme.accent
                            activeFocusOnTab: true
                            Keys.onReturnPressed: gate.select(row.profileId)
                            Keys.onEnterPressed: gate.select(row.profileId)
                            Rectangle {
                                id: circle
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: 36
                                height: 36
                                radius: height / 2
                                color: row.active ? Theme.accent : Theme.alpha(Theme.accent, 0.2)
                                AppText {
                                    anchors.centerIn: parent
                                    text: row.letter
                                    color: row.active ? Theme.white : Theme.textMain
                                    style: Theme.leadBold
                                }
                            }
                            Column {
                                anchors.left: circle.right
                                anchors.leftMargin: 12
                                anchors.right: lockIcon.left
                                anchors.verticalCenter: parent.verticalCenter
                                AppText {
                                    width: parent.width
                                    text: row.name
                                    style: Theme.item
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    width: parent.width
                                    text: row.subtitle
                                    color: Theme.textSecondary
                                    style: Theme.small
                                    elide: Text.ElideRight
                                }
                            }
                            AppIcon {
                                id: lockIcon
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                visible: row.locked
                                name: "lock"
                                size: 20
                                color: Theme.textSecondary
                            }
                            TapHandler {
                                enabled: !gate.busy
                                onTapped: gate.select(row.profileId)
                            }
                        }
                    }
                }
                PinField {
                    objectName: "profileGatePin"
                    visible: gate.showsPinField
                    width: parent.width
                    label: gate.pinLabel
                    text: gate.pin
                    errorText: gate.error
                    autoFocus: true
                    focus: true
                    onEdited: function(value) { gate.pin = value }
                    onSubmitted: gate.submit()
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    // A failed switch to an unlocked profile.
                    visible: !gate.showsPinField && gate.error.length > 0
                    width: parent.width
                    text: gate.error
                    color: Theme.accentLabel
                    wrapMode: Text.Wrap
                }
                AppActionButton {
                    objectName: "profileGateUnlock"
                    visible: gate.showsPinField
                    expand: true
                    label: gate.unlockLabel
                    enabled_: !gate.busy
                    busy: gate.busy
                    onPressed: function() { gate.submit() }
                }
            }
        }
    }
}
