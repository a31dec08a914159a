import QtQuick
import QtQuick.Controls
import Kivo

// A single-choice row of segments, each an icon and a label; the selected
// one is filled in the accent colour. A disabled control shows the choice
// dimmed and takes none. In the TV layout each segment is a focus stop.
FocusScope {
    id: control
    // [{icon, label}] in order.
    property var segments: []
    property int selected: 0
    property bool tvShell: false
    signal chosen(int index)

    implicitHeight: 44
    activeFocusOnTab: !tvShell && enabled
    Keys.onLeftPressed: if (!tvShell && selected > 0) chosen(selected - 1)
    Keys.onRightPressed: if (!tvShell && selected < segments.length - 1) chosen(selected + 1)
    implicitWidth: segmentRow.implicitWidth
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.PageTabList

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.color: !control.tvShell && control.activeFocus ? Theme.textMain : Theme.outline
        border.width: 1
    }

    Row {
        id: segmentRow
        anchors.fill: parent
        Repeater {
            model: control.segments
            delegate: Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool current: index === control.selected
                objectName: control.objectName + ":" + index
                width: control.width / Math.max(1, control.segments.length)
                height: control.height
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.checked: current

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: height / 2
                    color: segment.current ? Theme.accent
                                           : (!control.tvShell && control.enabled && tap.hovered ? Theme.raised
                                                                                               : "transparent")
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    AppIcon {
                        visible: !!segment.modelData.icon
                        anchors.verticalCenter: parent.verticalCenter
                        name: segment.modelData.icon
                        size: 18
                        color: segment.current ? Theme.white : Theme.textSecondary
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        color: segment.current ? Theme.white : Theme.textMain
                        style: Theme.body
                        font.weight: segment.current ? Font.DemiBold : Font.Normal
                    }
                }
                TvFocusable {
                    anchors.fill: parent
                    visible: control.tvShell
                    enabled: control.tvShell
                    focus: control.tvShell && segment.current
                    disabled: !control.enabled
                    borderRadius: height / 2
                    onSelected: control.chosen(segment.index)
                }
                HoverHandler {
                    id: tap
                    enabled: !control.tvShell && control.enabled
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    enabled: !control.tvShell && control.enabled
                    onTapped: control.chosen(segment.index)
                }
            }
        }
    }
}
