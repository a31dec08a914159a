import QtQuick
import Kivo

// The 10-foot player's transport row: previous episode, rewind, play/pause,
// forward and next episode, then the trailing controls after a gap. The
// buttons take focus and act only while `actionsEnabled`; previous and next
// show only when either is given, the missing one dimmed.
Item {
    id: cluster
    required property Texts texts
    readonly property var t: texts ? texts.current : null
    property bool playing: false
    property bool actionsEnabled: false
    property var playPauseAction: null
    property var rewindAction: null
    property var forwardAction: null
    property var previousAction: null
    property var nextAction: null
    default property alias trailing: trailingRow.data
    readonly property Item playButton: play

    implicitHeight: Math.max(row.implicitHeight, trailingRow.implicitHeight)

    Row {
        id: row
        objectName: "tvPlayerTransport"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        readonly property bool episodes: cluster.previousAction !== null || cluster.nextAction !== null
        TvPlayerIconButton {
            objectName: "tvPlayerPrevious"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.episodes
            icon: "skip_previous"
            label: cluster.t ? cluster.t.previousEpisode : ""
            pressAction: cluster.previousAction
            buttonEnabled: cluster.actionsEnabled && cluster.previousAction !== null
            dimmed: cluster.previousAction === null
        }
        TvPlayerIconButton {
            objectName: "tvPlayerRewind"
            anchors.verticalCenter: parent.verticalCenter
            icon: "replay_10"
            label: cluster.t ? cluster.t.rewind10Seconds : ""
            pressAction: cluster.rewindAction
            buttonEnabled: cluster.actionsEnabled
        }
        TvPlayerIconButton {
            id: play
            objectName: "tvPlayerPlayPause"
            anchors.verticalCenter: parent.verticalCenter
            primary: true
            icon: cluster.playing ? "pause" : "play_arrow"
            label: cluster.t ? (cluster.playing ? cluster.t.pause : cluster.t.play) : ""
            pressAction: cluster.playPauseAction
            buttonEnabled: cluster.actionsEnabled
        }
        TvPlayerIconButton {
            objectName: "tvPlayerForward"
            anchors.verticalCenter: parent.verticalCenter
            icon: "forward_10"
            label: cluster.t ? cluster.t.forward10Seconds : ""
            pressAction: cluster.forwardAction
            buttonEnabled: cluster.actionsEnabled
        }
        TvPlayerIconButton {
            objectName: "tvPlayerNext"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.episodes
            icon: "skip_next"
            label: cluster.t ? cluster.t.nextEpisode : ""
            pressAction: cluster.nextAction
            buttonEnabled: cluster.actionsEnabled && cluster.nextAction !== null
            dimmed: cluster.nextAction === null
        }
    }
    Row {
        id: trailingRow
        objectName: "tvPlayerTrailing"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
    }
}
