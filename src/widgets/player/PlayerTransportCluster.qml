import QtQuick
import Kivo

// Previous, rewind, play/pause, forward and next; the episode buttons only
// when the session has a neighbouring episode.
Row {
    id: cluster
    objectName: large ? "playerTransportLarge" : "playerTransport"
    required property GesturePlayerControlsState controls
    required property Texts texts
    property bool large: false
    // The large cluster spreads its buttons over the width it is given.
    property real availableWidth: 0
    readonly property var t: texts ? texts.current : null
    readonly property string nameSuffix: large ? "Large" : ""

    spacing: {
        if (!large)
            return 0
        const gaps = controls.episodeButtons ? 4 : 2
        const buttons = 56 * gaps + 72
        if (availableWidth > buttons)
            return Math.max(8, Math.min(32, (availableWidth - 24 - buttons) / gaps))
        return 8
    }

    PlayerChromeButton {
        objectName: "playerPrevious" + cluster.nameSuffix
        anchors.verticalCenter: parent.verticalCenter
        visible: cluster.controls.episodeButtons
        enabled: cluster.controls.canPrevious
        large: cluster.large
        iconName: "skip_previous"
        tip: cluster.t ? cluster.t.previousEpisode : ""
        onActivated: cluster.controls.playPrevious()
    }
    PlayerChromeButton {
        objectName: "playerRewind" + cluster.nameSuffix
        anchors.verticalCenter: parent.verticalCenter
        enabled: cluster.controls.transportEnabled
        large: cluster.large
        iconName: "replay_10"
        tip: cluster.t ? cluster.t.rewind10Seconds : ""
        onActivated: cluster.controls.seekBySeconds(-10)
    }
    PlayerPlayButton {
        objectName: "playerPlayButton" + cluster.nameSuffix
        anchors.verticalCenter: parent.verticalCenter
        enabled: cluster.controls.transportEnabled
        large: cluster.large
        playing: cluster.controls.playing
        tip: cluster.t ? (cluster.controls.playing ? cluster.t.pause : cluster.t.play) : ""
        onToggled: cluster.controls.togglePlay()
    }
    PlayerChromeButton {
        objectName: "playerForward" + cluster.nameSuffix
        anchors.verticalCenter: parent.verticalCenter
        enabled: cluster.controls.transportEnabled
        large: cluster.large
        iconName: "forward_10"
        tip: cluster.t ? cluster.t.forward10Seconds : ""
        onActivated: cluster.controls.seekBySeconds(10)
    }
    PlayerChromeButton {
        objectName: "playerNext" + cluster.nameSuffix
        anchors.verticalCenter: parent.verticalCenter
        visible: cluster.controls.episodeButtons
        enabled: cluster.controls.canNext
        large: cluster.large
        iconName: "skip_next"
        tip: cluster.t ? cluster.t.nextEpisode : ""
        onActivated: cluster.controls.playNext()
    }
}
