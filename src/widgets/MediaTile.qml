import QtQuick
import Kivo

// The one tile for a media item: a card for shelves (`compact`) or a list
// row. On the desktop it is a hover tile (cards lift, rows only frame);
// in the TV shell a focusable that activates on select.
Item {
    id: tile
    objectName: "mediaTile"

    required property var item
    property var onTap: null
    // Called with the pointer's global position, or none for a held press.
    property var onLongPress: null
    property bool compact: false
    property var portrait: undefined
    property var sourceLabel: undefined
    property Component trailing: null
    property var variantCount: undefined
    property string programImageUrl
    property var progress: undefined
    property LibraryProvider library: null
    property Texts texts: null
    // Opens the item action sheet (item, anchor position or none); the
    // menu when `onLongPress` is not given, outside the TV shell.
    property var showItemActions: null
    property bool animationsDisabled: AppMotion.disabled
    // The view the card width follows.
    property real viewWidth: Window.window ? Window.window.width : 1280
    property real viewHeight: Window.window ? Window.window.height : 720

    readonly property alias tileState: tileModel
    readonly property bool hovered: wrapper.item ? wrapper.item.hovered === true : false
    readonly property var menuCallback: typeof onLongPress === "function" ? onLongPress
        : (!tileModel.tvShell && typeof showItemActions === "function"
           ? function(anchor) { return tile.showItemActions(tile.item, anchor) } : null)

    implicitWidth: compact ? tileModel.cardWidth(viewWidth, viewHeight) : 400
    implicitHeight: wrapper.item ? wrapper.item.implicitHeight : 0

    MediaTileState {
        id: tileModel
        library: tile.library
        texts: tile.texts
        item: tile.item
        compact: tile.compact
        portrait: tile.portrait
        sourceLabel: tile.sourceLabel
        variantCount: tile.variantCount
        programImageUrl: tile.programImageUrl
        progress: tile.progress
    }

    // Gives the keys' focus to the tile.
    function takeFocus() {
        if (wrapper.item)
            wrapper.item.forceActiveFocus(Qt.TabFocusReason)
    }

    function tap() {
        if (typeof tile.onTap === "function")
            tile.onTap()
    }

    Loader {
        id: wrapper
        width: tile.width
        sourceComponent: tileModel.tvShell ? tvWrap : (tileModel.desktopUi ? desktopWrap : plainWrap)
    }

    Component {
        id: desktopWrap
        DesktopHoverTile {
            width: tile.width
            height: implicitHeight
            radius: tile.compact ? Theme.radiusXl : Theme.radiusMd
            lift: tile.compact
            animationsDisabled: tile.animationsDisabled
            onTap: function() { tile.tap() }
            onSecondaryTap: tile.menuCallback ? function(position) { tile.menuCallback(position) } : null
            onLongPress: tile.menuCallback ? function() { tile.menuCallback(undefined) } : null
            Loader {
                width: parent.width
                sourceComponent: tile.compact ? card : row
            }
        }
    }

    Component {
        id: tvWrap
        TvFocusable {
            id: focusable
            objectName: "tvTileFocus"
            readonly property bool hovered: false
            width: tile.width
            implicitHeight: tvBody.implicitHeight
            borderRadius: tile.compact ? Theme.radiusXl : Theme.radiusMd
            // Posters lift a magnified copy; rows scale in place.
            lift: tile.compact
            animationsDisabled: tile.animationsDisabled
            hasLongPress: typeof tile.onLongPress === "function"
            onSelected: tile.tap()
            onLongPressed: tile.onLongPress(undefined)
            Loader {
                id: tvBody
                width: parent.width
                sourceComponent: tile.compact ? card : row
            }
        }
    }

    Component {
        id: plainWrap
        Item {
            readonly property bool hovered: false
            width: tile.width
            implicitHeight: plainBody.implicitHeight
            Loader {
                id: plainBody
                width: parent.width
                sourceComponent: tile.compact ? card : row
            }
            TapHandler { onTapped: tile.tap() }
        }
    }

    Component {
        id: card
        PosterCardShell {
            width: parent ? parent.width : tile.width
            radius: Theme.radiusXl
            expand: false
            artHeight: width * (tileModel.usePortrait ? 3 / 2 : 9 / 16)
            art: Component {
                MediaThumb { tile: tileModel; compact: true }
            }
            caption: Component {
                Column {
                    spacing: 2
                    HoverMarqueeText {
                        objectName: "tileTitle"
                        width: parent.width
                        text: tileModel.title
                        hovered: tile.hovered
                        maxLines: tileModel.titleLines
                        animationsDisabled: tile.animationsDisabled
                        font.pixelSize: Theme.detailBold.size
                        font.weight: Theme.detailBold.weight
                    }
                    AppText {
                        objectName: "tileSecondLine"
                        width: parent.width
                        readonly property string line: tileModel.usePortrait ? tileModel.secondLine : tileModel.caption
                        visible: line.length > 0
                        text: line
                        color: Theme.textSecondary
                        style: Theme.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    AppText {
                        objectName: "tileProgressLabel"
                        width: parent.width
                        visible: tileModel.usePortrait && tileModel.progressLabel.length > 0
                        text: tileModel.progressLabel
                        color: Theme.accentLabel
                        style: Theme.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }

    Component {
        id: row
        Item {
            width: parent ? parent.width : tile.width
            implicitHeight: Math.max(thumbBox.height, textBlock.implicitHeight) + 12
            MediaThumb {
                id: thumbBox
                tile: tileModel
                compact: false
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: tileModel.usePortrait ? 40 : 88
                height: tileModel.usePortrait ? 60 : 50
            }
            Column {
                id: textBlock
                anchors.left: thumbBox.right
                anchors.leftMargin: 10
                anchors.right: trailingBox.left
                anchors.rightMargin: trailingBox.width > 0 ? 8 : 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                HoverMarqueeText {
                    objectName: "tileTitle"
                    width: parent.width
                    text: tileModel.title
                    hovered: tile.hovered
                    maxLines: 1
                    animationsDisabled: tile.animationsDisabled
                    font.pixelSize: tileModel.tvShell ? Theme.tv.rowTitle.size : Theme.bodyBold.size
                    font.weight: tileModel.tvShell ? Theme.tv.rowTitle.weight : Theme.bodyBold.weight
                }
                AppText {
                    objectName: "tileCaption"
                    width: parent.width
                    visible: tileModel.caption.length > 0
                    text: tileModel.caption
                    color: Theme.textSecondary
                    style: tileModel.tvShell ? Theme.tv.rowMeta : Theme.small
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Loader {
                id: trailingBox
                objectName: "tileTrailing"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: item ? item.implicitWidth : 0
                sourceComponent: tile.trailing
            }
        }
    }
}
