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
    implicitWidth: line.implicitWidth
    implicitHeight: visible ? line.implicitHeight : 0

    // A wrapping row whose every line is centred (laid from the right when
    // mirrored).
    Item {
        id: line
        width: extras.width
        readonly property real spacing: 8
        readonly property var buttons: [skip, speed, previous, next]
        implicitWidth: 0
        implicitHeight: 0

        function relayout() {
            const shown = buttons.filter(b => b.visible)
            const lines = []
            let current = []
            let used = 0
            for (const b of shown) {
                const need = current.length === 0 ? b.width : used + spacing + b.width
                if (current.length > 0 && need > width) {
                    lines.push({ items: current, width: used })
                    current = [b]
                    used = b.width
                } else {
                    current.push(b)
                    used = need
                }
            }
            if (current.length > 0)
                lines.push({ items: current, width: used })
            let y = 0
            let widest = 0
            for (const l of lines) {
                let x = Math.max(0, (width - l.width) / 2)
                let tallest = 0
                for (const b of l.items) {
                    b.x = LayoutMirroring.enabled ? width - x - b.width : x
                    x += b.width + spacing
                    tallest = Math.max(tallest, b.height)
                }
                for (const b of l.items)
                    b.y = y + (tallest - b.height) / 2
                y += tallest + spacing
                widest = Math.max(widest, l.width)
            }
            implicitWidth = widest
            implicitHeight = lines.length > 0 ? y - spacing : 0
        }
        onWidthChanged: relayout()
        Component.onCompleted: relayout()

        Rectangle {
            id: skip
            objectName: "castSkipSegment"
            onVisibleChanged: line.relayout()
            onWidthChanged: line.relayout()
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
            onVisibleChanged: line.relayout()
            onWidthChanged: line.relayout()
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
            onVisibleChanged: line.relayout()
            onWidthChanged: line.relayout()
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
            onVisibleChanged: line.relayout()
            onWidthChanged: line.relayout()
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
