import QtQuick
import Kivo

// A row of pill segments of equal width for switching between a few tabs
// with the remote. It keeps no selection of its own: it shows
// `selectedIndex`, and choosing a segment emits `select` with its index.
Item {
    id: bar
    objectName: "tvSegmentBar"
    property var labels: []
    property int selectedIndex: 0
    property bool animationsDisabled: AppMotion.disabled
    signal select(int index)

    readonly property int count: labels ? labels.length : 0
    readonly property real gap: 8
    readonly property real segmentWidth: count > 0 ? (width - gap * (count - 1)) / count : 0
    implicitHeight: 44
    implicitWidth: count * 160 + Math.max(0, count - 1) * gap

    Row {
        spacing: bar.gap
        Repeater {
            model: bar.count
            TvFocusable {
                id: segment
                required property int index
                readonly property bool chosen: index === bar.selectedIndex
                objectName: "tvSegment" + index
                width: bar.segmentWidth
                height: bar.height
                borderRadius: Theme.radiusStadium
                animationsDisabled: bar.animationsDisabled
                onSelected: bar.select(index)
                Rectangle {
                    objectName: "tvSegmentPill"
                    anchors.fill: parent
                    radius: height / 2
                    color: segment.chosen ? Theme.alpha(Theme.accent, 0.251) : Theme.raised
                    border.width: 1
                    border.color: segment.chosen ? Theme.alpha(Theme.accent, 0.549) : Theme.outline
                    Behavior on color {
                        ColorAnimation { duration: bar.animationsDisabled ? 0 : 120; easing.type: Easing.Bezier; easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1] }
                    }
                    AppText {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        text: bar.labels[segment.index]
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        style: Theme.body
                        font.weight: segment.chosen ? 700 : 500
                        color: segment.chosen ? Theme.textMain : Theme.textSecondary
                    }
                }
            }
        }
    }
}
