import QtQuick
import Kivo

// The on-demand chrome of the TV remote controls: the title at the top, the
// progress row and the transport and action buttons at the bottom. The
// buttons act only in quick access.
Item {
    id: bar
    objectName: "tvVodInfoBar"
    required property TvVodInfoBarState state
    required property var t
    readonly property bool actionsEnabled: state.quickAccess

    function focusPlay() { playButton.forceActiveFocus() }

    Rectangle {
        id: topShade
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: titleColumn.implicitHeight + 72
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.87) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
        }
    }
    Column {
        id: titleColumn
        objectName: "tvVodInfoTitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 48
        anchors.topMargin: 32
        spacing: 4
        AppText {
            width: parent.width
            text: bar.state.title
            style: Theme.titleBold
            color: Theme.white
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        AppText {
            width: parent.width
            visible: text.length > 0
            text: bar.state.subtitle
            style: Theme.body
            color: Theme.textSecondary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: bottom.implicitHeight + 96
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0) }
            GradientStop { position: 0.4; color: Theme.alpha(Theme.black, 0.6) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.87) }
        }
    }
    Column {
        id: bottom
        objectName: "tvVodInfoBottom"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        anchors.bottomMargin: 32
        spacing: 10

        // The scrub row: position, the bar, the duration.
        Item {
            width: parent.width
            height: Math.max(positionText.implicitHeight, 6)
            AppText {
                id: positionText
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: bar.state.positionText
                style: Theme.smallStrong
                color: Theme.white
            }
            Rectangle {
                id: track
                anchors.left: positionText.right
                anchors.right: durationText.left
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                height: 6
                radius: Theme.radiusXs
                color: Theme.alpha(Theme.white, 0.24)
                Rectangle {
                    width: parent.width * bar.state.progress
                    height: parent.height
                    radius: Theme.radiusXs
                    color: Theme.accent
                }
            }
            AppText {
                id: durationText
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: bar.state.durationText
                style: Theme.smallStrong
                color: Theme.white
            }
        }

        Row {
            id: actions
            objectName: "tvVodInfoActions"
            spacing: 8
            TvLiveBarButton {
                visible: bar.state.canPrevious
                disabled: !bar.actionsEnabled
                iconName: "skip_previous"
                caption: bar.t.previousEpisode
                showCaption: false
                onSelected: bar.state.previous()
            }
            TvLiveBarButton {
                disabled: !bar.actionsEnabled
                iconName: "replay_10"
                caption: bar.t.rewind10Seconds
                showCaption: false
                onSelected: bar.state.rewind()
            }
            TvLiveBarButton {
                id: playButton
                objectName: "tvVodInfoPlay"
                disabled: !bar.actionsEnabled
                large: true
                iconName: bar.state.playing ? "pause" : "play_arrow"
                caption: bar.state.playing ? bar.t.pause : bar.t.play
                showCaption: false
                onSelected: bar.state.playPause()
            }
            TvLiveBarButton {
                disabled: !bar.actionsEnabled
                iconName: "forward_10"
                caption: bar.t.forward10Seconds
                showCaption: false
                onSelected: bar.state.forward()
            }
            TvLiveBarButton {
                visible: bar.state.canNext
                disabled: !bar.actionsEnabled
                iconName: "skip_next"
                caption: bar.t.nextEpisode
                showCaption: false
                onSelected: bar.state.next()
            }
            TvLiveBarButton {
                visible: bar.state.isEpisode
                disabled: !bar.actionsEnabled
                iconName: "playlist_play"
                caption: bar.t.episodes
                onSelected: bar.state.episodes()
            }
            TvLiveBarButton {
                disabled: !bar.actionsEnabled
                iconName: "movie"
                caption: bar.t.moreLikeThis
                onSelected: bar.state.related()
            }
            TvLiveBarButton {
                visible: bar.state.hasSearch()
                disabled: !bar.actionsEnabled
                iconName: "search"
                caption: bar.t.searchLibrary
                onSelected: bar.state.search()
            }
            TvLiveBarButton {
                visible: bar.state.skipLabel.length > 0
                disabled: !bar.actionsEnabled
                iconName: "skip_next"
                caption: bar.state.skipLabel
                onSelected: bar.state.skip()
            }
            TvLiveBarButton {
                disabled: !bar.actionsEnabled
                iconName: "settings"
                caption: bar.t.navSettings
                onSelected: bar.state.settings()
            }
        }
    }
}
