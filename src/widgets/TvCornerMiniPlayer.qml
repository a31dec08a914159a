import QtQuick
import Kivo

// Places the docked mini player (its content) in a corner of the area it
// fills and moves it, over 280 ms, to another corner when the focused item
// comes under it. Focus inside the mini player keeps it where it is.
Item {
    id: corner
    objectName: "tvCornerMiniPlayer"
    property real margin: 8
    property bool animationsDisabled: AppMotion.disabled
    default property alias content: host.data
    readonly property alias cornerName: place.cornerName
    readonly property Item host: host

    TvCornerMiniPlayerState {
        id: place
        area: corner
        player: host
        margin: corner.margin
    }
    Item {
        id: host
        objectName: "tvMiniPlayerHost"
        // Focus under this item counts as focus in the mini player.
        property bool tvMiniPlayerHost: true
        width: childrenRect.width
        height: childrenRect.height
        x: place.playerX
        y: place.playerY
        Behavior on x {
            NumberAnimation { duration: corner.animationsDisabled ? 0 : 280; easing.type: Easing.OutCubic }
        }
        Behavior on y {
            NumberAnimation { duration: corner.animationsDisabled ? 0 : 280; easing.type: Easing.OutCubic }
        }
    }
}
