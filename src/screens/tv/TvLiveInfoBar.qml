import QtQuick
import Kivo

// The live info bar across the bottom edge: badge, logo, number, channel and
// programmes, the time-shift bar and, with the actions open, the transport
// and menu rows. It draws what the model gives; buttons call the model.
Item {
    id: bar
    objectName: "tvLiveInfoBar"
    required property TvLiveOverlayModel model
    required property var t
    readonly property alias playButton: playButton
    readonly property alias browseButton: browseButton
    readonly property alias playhead: playhead

    implicitHeight: body.implicitHeight + 72

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0) }
            GradientStop { position: 0.35; color: Theme.alpha(Theme.black, 0.6) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.87) }
        }
    }

    Column {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        anchors.bottomMargin: 32
        spacing: 10

        Row {
            id: topRow
            objectName: "tvLiveInfoTopRow"
            width: parent.width
            spacing: 14
            // Green with dark text at the live edge, else the accent with white.
            Item {
                id: badge
                objectName: "tvLiveBadge"
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 16
                height: badgeText.implicitHeight + 8
                Rectangle {
                    anchors.fill: parent
                    visible: !bar.model.badgeAtEdge
                    radius: Theme.radiusSm
                    color: Theme.accent
                    AppText {
                        id: badgeText
                        objectName: "tvLiveBadgeText"
                        anchors.centerIn: parent
                        text: bar.model.badgeText
                        style: Theme.tv.badge
                        color: Theme.white
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: bar.model.badgeAtEdge
                    radius: Theme.radiusSm
                    color: Theme.success
                    AppText {
                        objectName: "tvLiveBadgeEdgeText"
                        anchors.centerIn: parent
                        text: bar.model.badgeText
                        style: Theme.tv.badge
                        color: Theme.black
                    }
                }
            }
            TvChannelLogo {
                anchors.verticalCenter: parent.verticalCenter
                size: Theme.tv.logoSize
                url: bar.model.channelLogo
                title: bar.model.channelTitle
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    objectName: "tvLiveChannelNumber"
                    text: bar.model.channelNumber
                    style: Theme.tv.channelNumber
                    color: Theme.white
                }
                AppText {
                    objectName: "tvLiveChannelCount"
                    visible: bar.model.channelCount >= 1
                    anchors.baseline: parent.children[0].baseline
                    text: " / " + bar.model.channelCount
                    style: Theme.tv.channelCount
                    color: Theme.alpha(Theme.white, 0.54)
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: topRow.width - x
                spacing: 2
                AppText {
                    objectName: "tvLiveChannelTitle"
                    width: parent.width
                    text: bar.model.channelTitle
                    elide: Text.ElideRight
                    style: Theme.tv.channelName
                    color: Theme.white
                }
                AppText {
                    objectName: "tvLiveNowLine"
                    width: parent.width
                    visible: text.length > 0
                    text: bar.model.nowLine
                    elide: Text.ElideRight
                    style: Theme.tv.nowLine
                    color: Theme.alpha(Theme.white, 0.7)
                }
                AppText {
                    objectName: "tvLiveNextLine"
                    width: parent.width
                    visible: text.length > 0
                    text: bar.model.nextLine
                    elide: Text.ElideRight
                    style: Theme.tv.nextLine
                    color: Theme.alpha(Theme.white, 0.54)
                }
            }
        }

        TvLiveDvrPlayhead {
            id: playhead
            width: parent.width
            visible: bar.model.barShown
            fraction: bar.model.barProgress
            colour: bar.model.barShifted ? Theme.success : Theme.accent
            marker: bar.model.barMarker
            label: bar.model.barLabel
            focusable: bar.model.infoActionsOpen && bar.model.canLiveDvr
            rewindAction: bar.model.canLiveDvr ? function() { bar.model.rewind() } : null
            forwardAction: bar.model.canLiveDvr ? function() { bar.model.forward() } : null
            KeyNavigation.down: playButton
        }

        Row {
            id: actionRow
            objectName: "tvLiveActionRow"
            visible: bar.model.infoActionsOpen
            spacing: 8
            TvLiveBarButton {
                id: rewindButton
                visible: bar.model.canLiveDvr
                iconName: "replay_10"
                caption: bar.t.rewind10Seconds
                showCaption: false
                onSelected: bar.model.rewind()
            }
            TvLiveBarButton {
                id: playButton
                objectName: "tvLiveInfoPlay"
                large: true
                iconName: bar.model.playing ? "pause" : "play_arrow"
                caption: bar.model.playing ? bar.t.pause : bar.t.play
                showCaption: false
                onSelected: bar.model.playPause()
            }
            TvLiveBarButton {
                visible: bar.model.canLiveDvr
                iconName: "forward_10"
                caption: bar.t.forward10Seconds
                showCaption: false
                onSelected: bar.model.forward()
            }
            TvLiveBarButton {
                visible: bar.model.canStartOver
                iconName: "replay"
                caption: bar.t.startOver
                onSelected: bar.model.startOver()
            }
            TvLiveBarButton {
                visible: bar.model.canLiveDvr
                iconName: "sensors"
                caption: bar.t.jumpToLive
                dim: bar.model.atLiveEdge ? 0.4 : 1
                onSelected: bar.model.jumpToLive()
            }
        }

        Item {
            id: menuClip
            objectName: "tvLiveMenuRow"
            visible: bar.model.infoActionsOpen
            width: parent.width
            clip: true
            height: bar.model.infoMenuExpanded ? menuRow.implicitHeight : menuRow.implicitHeight / 2
            Behavior on height { NumberAnimation { duration: AppMotion.disabled ? 0 : 200; easing.type: Easing.OutCubic } }
            Row {
                id: menuRow
                spacing: 8
                readonly property bool open: bar.model.infoMenuExpanded
                TvLiveBarButton {
                    id: browseButton
                    objectName: "tvLiveInfoBrowse"
                    iconName: "view_list"
                    caption: bar.t.browseChannels
                    captionBelow: true
                    showCaption: menuRow.open
                    disabled: !menuRow.open
                    onSelected: bar.model.openBrowse("")
                }
                TvLiveBarButton {
                    objectName: "tvLiveInfoGuide"
                    visible: bar.model.hostedPanels.indexOf("guide") >= 0
                    iconName: "grid_view"
                    caption: bar.t.guide
                    captionBelow: true
                    showCaption: menuRow.open
                    disabled: !menuRow.open
                    onSelected: bar.model.openGuide()
                }
                TvLiveBarButton {
                    objectName: "tvLiveInfoSchedule"
                    visible: bar.model.hostedPanels.indexOf("epg") >= 0
                    iconName: "calendar_month"
                    caption: bar.t.channelSchedule
                    captionBelow: true
                    showCaption: menuRow.open
                    disabled: !menuRow.open
                    onSelected: bar.model.openSchedule()
                }
                TvLiveBarButton {
                    objectName: "tvLiveInfoSettings"
                    visible: bar.model.hostedPanels.indexOf("settings") >= 0
                    iconName: "settings"
                    caption: bar.t.navSettings
                    captionBelow: true
                    showCaption: menuRow.open
                    disabled: !menuRow.open
                    onSelected: bar.model.openSettings()
                }
                TvLiveBarButton {
                    visible: bar.model.phoneRemoteAvailable
                    iconName: "mobile"
                    caption: bar.t.typeOnPhone
                    captionBelow: true
                    showCaption: menuRow.open
                    disabled: !menuRow.open
                    onSelected: bar.model.openPhoneRemote()
                }
            }
        }

        AppText {
            objectName: "tvLiveHint"
            visible: !bar.model.infoActionsOpen
            text: bar.t.tvLiveWatchHintPhone
            style: Theme.tv.hint
            color: Theme.textSecondary
        }
    }
}
