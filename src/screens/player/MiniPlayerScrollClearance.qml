import QtQuick
import QtQuick.Controls
import Kivo

// The end of a scrolling list: room for the last rows to scroll clear of
// the mini player.
Item {
    id: clearance
    objectName: "miniPlayerScrollClearance"
    property PlaybackProvider playback: ApplicationWindow.window && ApplicationWindow.window.playback
                                        ? ApplicationWindow.window.playback : null
    width: 1
    height: inset.value

    MiniPlayerScrollInset {
        id: inset
        playback: clearance.playback
    }
}
