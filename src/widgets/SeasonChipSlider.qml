import QtQuick
import Kivo

// The season chips of a series page: one chip per season ({ number, name }),
// the one whose number is `selectedSeason` selected. The selected chip is
// brought into view (at 0.4 of the visible width, in every enclosing
// scrollable) after the first frame and whenever the selection changes.
// A tap calls `onSelected` with the season's number.
Item {
    id: slider
    objectName: "seasonChipSlider"
    property var seasons: []
    property var selectedSeason: null
    property var onSelected: null
    // The season last brought into view (or counted as such).
    readonly property alias revealedSeason: reveal.revealed

    // A reveal waits for the next frame; a chip not built by then gets one
    // more frame.
    property bool revealPending: false
    property int revealRetries: 0

    implicitHeight: 44

    SeasonChipReveal {
        id: reveal
    }

    onSeasonsChanged: {
        reveal.seasons = slider.seasons
        if (reveal.needsReveal())
            slider.scheduleReveal()
    }
    onSelectedSeasonChanged: {
        reveal.selectedSeason = slider.selectedSeason
        if (reveal.needsReveal())
            slider.scheduleReveal()
    }
    Component.onCompleted: {
        reveal.seasons = slider.seasons
        reveal.selectedSeason = slider.selectedSeason
        slider.scheduleReveal()
    }

    function scheduleReveal() {
        slider.revealRetries = 1
        slider.revealPending = true
        if (slider.Window.window)
            slider.Window.window.update()
    }

    function runReveal() {
        slider.revealPending = false
        const index = reveal.revealIndex()
        if (index < 0)
            return
        const chip = chipRepeater.itemAt(index)
        if (!chip || chip.width <= 0) {
            if (slider.revealRetries-- > 0) {
                slider.revealPending = true
                slider.Window.window.update()
            }
            return
        }
        reveal.markRevealed(reveal.selectedSeason)
        slider.bringIntoView(chip)
    }

    // Puts the chip at the row's alignment in the row and in every
    // scrollable around it.
    function bringIntoView(chip) {
        for (let view = row; view; view = view.parent) {
            if (view.contentItem === undefined || view.contentX === undefined || view.contentY === undefined)
                continue
            const at = chip.mapToItem(view.contentItem, 0, 0)
            if (view === row || view.contentWidth > view.width)
                view.contentX = reveal.alignedOffset(at.x, chip.width, view.width,
                                                     view.originX - view.leftMargin,
                                                     view.originX + view.contentWidth + view.rightMargin - view.width)
            if (view !== row && view.contentHeight > view.height)
                view.contentY = reveal.alignedOffset(at.y, chip.height, view.height,
                                                     view.originY - view.topMargin,
                                                     view.originY + view.contentHeight + view.bottomMargin - view.height)
        }
    }

    Connections {
        target: slider.Window.window
        enabled: slider.revealPending && target !== null
        function onFrameSwapped() {
            if (slider.revealPending)
                slider.runReveal()
        }
    }

    Flickable {
        id: row
        objectName: "seasonChipRow"
        anchors.fill: parent
        anchors.bottomMargin: 8
        leftMargin: 16
        rightMargin: 16
        contentWidth: chips.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: chips
            height: row.height
            spacing: 8
            Repeater {
                id: chipRepeater
                model: slider.seasons
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    required property int index
                    readonly property bool selected: slider.selectedSeason !== null
                                                     && slider.selectedSeason !== undefined
                                                     && Number(modelData.number) === Number(slider.selectedSeason)
                    objectName: "seasonChip:" + modelData.number
                    width: caption.implicitWidth + 24
                    height: chips.height
                    radius: Theme.radiusChip
                    color: chip.selected ? Theme.accent : Theme.raised
                    border.width: 1
                    border.color: chip.selected ? Theme.accent : Theme.outline
                    Accessible.role: Accessible.Button
                    Accessible.name: caption.text
                    Accessible.checked: chip.selected

                    AppText {
                        id: caption
                        anchors.centerIn: parent
                        text: chip.modelData.name
                        color: chip.selected ? Theme.white : Theme.textMain
                        style: Theme.smallStrong
                    }
                    TapHandler {
                        onTapped: {
                            const number = Number(chip.modelData.number)
                            reveal.markRevealed(number)
                            if (slider.onSelected)
                                slider.onSelected(number)
                        }
                    }
                }
            }
        }
    }
}
