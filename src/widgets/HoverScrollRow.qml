import QtQuick
import QtQuick.Controls
import Kivo

// A horizontal shelf. On the desktop UI it shows previous and next chevrons
// while the pointer is over it (only in the directions it can scroll), pages
// by `pageFraction` of its width per click, and takes sideways wheel and
// trackpad motion (or the vertical wheel with Shift) as its own.
Item {
    id: row
    objectName: "hoverScrollRow"

    property alias model: list.model
    property alias delegate: list.delegate
    property real pageFraction: 0.8
    property real cacheExtent: 120
    property real spacing: 10
    property real sideInset: 16
    property bool desktopUi: true
    property bool animationsDisabled: AppMotion.disabled
    readonly property alias list: list
    readonly property real offset: list.contentX - list.originX + list.leftMargin
    readonly property real maxExtent: Math.max(0, list.contentWidth + list.leftMargin + list.rightMargin - list.width)
    readonly property bool hovered: hover.hovered
    readonly property int chevronMask: desktopUi && hover.hovered
                                       ? HoverScrollRowRules.chevronMask(offset, maxExtent) : 0

    function scrollTo(target, animate) {
        slide.stop()
        const x = target + list.originX - list.leftMargin
        if (!animate || row.animationsDisabled) {
            list.contentX = x
            return
        }
        slide.to = x
        slide.start()
    }
    function page(direction) {
        row.scrollTo(HoverScrollRowRules.pageTarget(row.offset, direction, list.width, row.maxExtent,
                                                    row.pageFraction), true)
    }

    ListView {
        id: list
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: row.spacing
        leftMargin: row.sideInset
        rightMargin: row.sideInset
        cacheBuffer: row.cacheExtent
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick
        clip: true
    }

    NumberAnimation {
        id: slide
        target: list
        property: "contentX"
        duration: 240
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1.0, 1.0]
    }

    HoverHandler {
        id: hover
        enabled: row.desktopUi
    }

    // The wheel: sideways motion scrolls the shelf; the rest goes on to the page.
    MouseArea {
        anchors.fill: parent
        enabled: row.desktopUi
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const dx = wheel.pixelDelta.x !== 0 ? -wheel.pixelDelta.x : -wheel.angleDelta.x / 120 * 48
            const dy = wheel.pixelDelta.y !== 0 ? -wheel.pixelDelta.y : -wheel.angleDelta.y / 120 * 48
            const shift = (wheel.modifiers & Qt.ShiftModifier) !== 0
            const target = HoverScrollRowRules.wheelTarget(row.offset, row.maxExtent, dx, dy, shift)
            if (target < 0) {
                wheel.accepted = false
                return
            }
            row.scrollTo(target, false)
            wheel.accepted = true
        }
    }

    component Chevron: AbstractButton {
        id: chevron
        property string glyph
        width: 26 + 12
        height: width
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        Accessible.name: text
        ToolTip.text: text
        ToolTip.visible: hovered
        ToolTip.delay: 500
        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(Theme.black.r, Theme.black.g, Theme.black.b, 0.62)
            border.width: 1
            border.color: Theme.outline
        }
        contentItem: AppIcon {
            name: chevron.glyph
            color: Theme.textMain
            size: 26
        }
    }

    Chevron {
        objectName: "shelfChevronBack"
        visible: (row.chevronMask & 1) !== 0
        anchors.left: parent.left
        anchors.leftMargin: 2
        glyph: "chevron_left"
        text: qsTr("Previous page")
        onClicked: row.page(-1)
    }
    Chevron {
        objectName: "shelfChevronForward"
        visible: (row.chevronMask & 2) !== 0
        anchors.right: parent.right
        anchors.rightMargin: 2
        glyph: "chevron_right"
        text: qsTr("Next page")
        onClicked: row.page(1)
    }
}
