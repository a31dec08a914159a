import QtQuick
import QtQuick.Controls
import Kivo

// One episode of the series page: thumbnail, meta line, title and plot,
// the version button and the trailing control. In the compact layout one
// row, in the grid the thumbnail over the texts. The card model decides.
Item {
    id: card
    // The row of the page model's cards, and its roles.
    property int row: -1
    property var card: null
    property bool compact: true
    property SeriesDetailViewModel vm: null
    // The current texts.
    property var t: ({})
    objectName: "episodeCard:" + row
    implicitHeight: compact ? Math.max(72, texts.implicitHeight) : thumb.height + 8 + texts.implicitHeight

    Component.onCompleted: vm.cardBuilt(row)

    // Taps and long presses on the whole card.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -4
        radius: Theme.radiusLg
        color: Theme.white
        opacity: hover.hovered ? 0.04 : 0
    }
    HoverHandler { id: hover }
    // In the TV shell the card takes focus; select plays it.
    Loader {
        anchors.fill: parent
        active: !!card.vm && card.vm.tvShell
        sourceComponent: TvFocusable {
            objectName: "episodeFocus:" + card.row
            borderRadius: Theme.radiusLg
            padding: 0
            lift: false
            onSelected: card.vm.playCard(card.row)
        }
    }
    TapHandler {
        onTapped: card.vm.playCard(card.row)
        onLongPressed: card.vm.openCardActions(card.row)
    }

    Rectangle {
        id: thumb
        objectName: "episodeThumb:" + card.row
        width: card.compact ? 128 : card.width
        height: card.compact ? 72 : card.width * 9 / 16
        radius: Theme.radiusMd
        color: Theme.sunken
        clip: true
        AppIcon {
            anchors.centerIn: parent
            name: "play_circle"
            size: card.compact ? 28 : 36
            color: Theme.muted
        }
        KivoArt {
            anchors.fill: parent
            url: card.card ? card.card.imageUrl : ""
            cacheWidth: card.compact ? 320 : 640
            fadeIn: true
            opacity: card.card && card.card.watched ? 0.55 : 1
        }
        AppIcon {
            objectName: "episodeWatched:" + card.row
            visible: !!card.card && card.card.watched
            x: 6
            y: 6
            name: "check"
            size: card.compact ? 18 : 22
            color: Theme.accent
        }
        Rectangle {
            objectName: "episodeProgress:" + card.row
            visible: !!card.card && card.card.inProgress
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
            color: Theme.black
            opacity: 0.6
        }
        Rectangle {
            visible: !!card.card && card.card.inProgress
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            height: 3
            width: parent.width * (card.card ? card.card.progress : 0)
            color: Theme.accent
        }
    }

    Column {
        id: texts
        x: card.compact ? thumb.width + 12 : 0
        y: card.compact ? 0 : thumb.height + 8
        width: card.compact ? card.width - thumb.width - 12 - controls.width - 8 : card.width
        spacing: 3
        AppText {
            objectName: "episodeMeta:" + card.row
            width: parent.width
            text: card.card ? card.card.meta : ""
            color: card.card && card.card.highlight ? Theme.accentLabel : Theme.textSecondary
            style: Theme.small
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppText {
            objectName: "episodeTitle:" + card.row
            visible: !!card.card && card.card.hasTitle
            width: parent.width
            text: card.card ? card.card.title : ""
            color: card.card && card.card.watched ? Theme.textSecondary : Theme.textMain
            style: Theme.bodyBold
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppText {
            visible: text.length > 0
            width: parent.width
            text: card.card ? card.card.plot : ""
            color: Theme.textSecondary
            style: Theme.detail
            wrapMode: Text.WordWrap
            maximumLineCount: card.compact ? 4 : 6
            elide: Text.ElideRight
        }
        AppButton {
            objectName: "episodeResume:" + card.row
            visible: card.compact && !!card.card && card.card.resumeTarget
            expand: true
            size: 0
            icon: "play_arrow-fill"
            label: card.t.resume
            onPressed: function() { card.vm.playCard(card.row) }
        }
    }

    // The version button and the trailing control: beside the texts in the
    // compact layout, over the thumbnail's corner in the grid.
    Item {
        id: controls
        objectName: "episodeControls:" + card.row
        x: card.compact ? card.width - width : thumb.width - width - 6
        y: card.compact ? 0 : 6
        width: controlRow.implicitWidth + (card.compact ? 0 : 8)
        height: card.compact ? 72 : controlRow.implicitHeight + 4
        // Only the grid draws the panel.
        Rectangle {
            anchors.fill: parent
            visible: !card.compact
            radius: Theme.radiusLg
            color: Theme.black
            opacity: 0.55
        }
        Row {
            id: controlRow
            anchors.centerIn: parent
            spacing: 4
            IconButton {
                objectName: "episodeVersion:" + card.row
                visible: !!card.card && card.card.versionButton.length > 0
                iconName: !card.card ? "" : card.card.versionButton === "quality" ? "high_quality" : "video_library"
                iconColor: Theme.accent
                tip: card.card ? card.card.versionTip : ""
                onClicked: card.vm.chooseCardVersion(card.row)
            }
            BusyIndicator {
                objectName: "episodeBusy:" + card.row
                visible: !!card.card && card.card.trailing === "spinner"
                running: visible
                width: 36
                height: 36
                palette.dark: Theme.accent
            }
            IconButton {
                objectName: "episodePlay:" + card.row
                visible: !!card.card && card.card.trailing === "play"
                iconName: card.card && card.card.inProgress ? "play_arrow-fill" : "play_circle"
                iconColor: Theme.accent
                tip: card.t.play
                onClicked: card.vm.playCard(card.row)
            }
            Loader {
                active: !!card.card && card.card.trailing === "download"
                visible: active
                sourceComponent: DownloadStatusButton {
                    viewModel: card.vm.downloadButton(card.row)
                    idleColor: card.compact ? Theme.accent : Theme.white
                }
            }
        }
    }
}
