import QtQuick
import QtQuick.Controls
import Kivo

// Covers the whole app while the parental lock locks on resume and is not
// unlocked; the profile veil lies above it.
LockVeil {
    id: overlay
    objectName: "parentalLock"
    required property ParentalLockProvider parental
    property Texts texts: null

    ParentalUnlockOverlayState {
        id: lockState
        parental: overlay.parental
    }

    veiled: lockState.locked
    veilZ: 1000
    cardMaxWidth: 360
    card: Component {
        Rectangle {
            objectName: "parentalUnlockCard"
            color: Theme.surface
            radius: Theme.radiusCard
            border.color: Theme.outline
            implicitHeight: cardColumn.implicitHeight + 48

            ParentalUnlockCard {
                id: unlockCard
                parental: overlay.parental
                texts: overlay.texts
            }

            Column {
                id: cardColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 14
                AppText {
                    objectName: "parentalUnlockTitle"
                    width: parent.width
                    text: unlockCard.title
                    style: Theme.headlineBold
                    wrapMode: Text.Wrap
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    width: parent.width
                    text: unlockCard.message
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                PinField {
                    objectName: "parentalUnlockPin"
                    width: parent.width
                    label: unlockCard.pinLabel
                    text: unlockCard.pin
                    errorText: unlockCard.error
                    autoFocus: true
                    focus: true
                    onEdited: function(value) { unlockCard.pin = value }
                    onSubmitted: unlockCard.submit()
                }
                AppActionButton {
                    objectName: "parentalUnlockButton"
                    expand: true
                    label: unlockCard.unlockLabel
                    enabled_: !unlockCard.busy
                    busy: unlockCard.busy
                    onPressed: function() { unlockCard.submit() }
                }
            }
        }
    }
}
