import QtQuick
import QtQuick.Controls
import Kivo

// Covers the whole app while the parental lock locks on resume and is not
// unlocked; the profile veil lies above it.
LockVeil {
    id: overlay
    objectName: "parentalLock"
    required property QtObject parental
    property QtObject texts: null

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
            color: "#14161C"
            radius: 16
            border.color: "#2A2F3A"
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
                Text {
                    objectName: "parentalUnlockTitle"
                    width: parent.width
                    text: unlockCard.title
                    color: "#F4F5F7"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: unlockCard.message
                    color: "#9AA3B2"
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
