import QtQuick
import QtQuick.Controls
import Kivo

// The extra controls of a cast session under its transport: the skip button
// while a segment is active, the playback speed (opening the speed picker)
// and the previous and next episode.
// Nothing for a live item.
Item {
    id: extras
    objectName: "castTransportExtras"
    required property QtObject model

    visible: model !== null && model.shown
    implicitWidth: flow.implicitWidth
    implicitHeight: visible ? flow.implicitHeight : 0

    Flow {
        id: flow
        width: extras.width
        spacing: 8
        // Centred rows: the flow is as wide as its children need (laid
        // from the right when mirrored).
        readonly property real sidePadding: Math.max(0, (extras.width - childrenWidth) / 2)
        leftPadding: LayoutMirroring.enabled ? 0 : sidePadding
        rightPadding: LayoutMirroring.enabled ? sidePadding : 0
        readonly property real childrenWidth: (skip.visible ? skip.width + spacing : 0) + speed.width
                                              + (extras.model && extras.model.episodeButtons
                                                             ? previous.width + next.width + 2 * spacing : 0)

        Rectangle {
            id: skip
            objectName: "castSkipSegment"
            visible: extras.model.skipLabel.length > 0
            width: skipText.implicitWidth + 24
            height: 32
            radius: height / 2
            color: Theme.white
            opacity: extras.model.enabled ? 1 : 0.5
            AppText {
                id: skipText
                anchors.centerIn: parent
                text: extras.model.skipLabel
                color: Theme.black
                style: Theme.detailHeavy
            }
            MouseArea {
                anchors.fill: parent
                enabled: extras.model.enabled
                cursorShape: Qt.PointingHandCursor
                onClicked: extras.model.skip()
            }
        }
        Button {
            id: speed
            objectName: "castSpeedButton"
            flat: true
            implicitHeight: 32
            enabled: extras.model.enabled
            text: extras.model.rateLabel
            ToolTip.text: extras.model.speedTip
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: extras.model.pickSpeed()
        }
        Button {
            id: previous
            objectName: "castPreviousEpisode"
            flat: true
            implicitHeight: 32
            visible: extras.model.episodeButtons
            enabled: extras.model.canPrevious
            text: extras.model.previousLabel
            onClicked: extras.model.previous()
        }
        Button {
            id: next
            objectName: "castNextEpisode"
            flat: true
            implicitHeight: 32
            visible: extras.model.episodeButtons
            enabled: extras.model.canNext
            text: extras.model.nextLabel
            onClicked: extras.model.next()
        }
    }
}
