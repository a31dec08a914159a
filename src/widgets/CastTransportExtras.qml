import QtQuick
import QtQuick.Controls
import Kivo

// The extra controls of a cast session under its transport: the playback
// speed (opening the speed picker) and the previous and next episode.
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
        // Centred rows: the flow is as wide as its children need.
        leftPadding: Math.max(0, (extras.width - childrenWidth) / 2)
        readonly property real childrenWidth: speed.width + (extras.model && extras.model.episodeButtons
                                                             ? previous.width + next.width + 2 * spacing : 0)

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
