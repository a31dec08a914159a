import QtQuick
import Kivo

// One poster of the personal lists: the art over a gradient, the top-left
// live or series badge, the bottom-right source badge and the caption. Its
// look comes from a poster cell role set; TV takes select only, the desktop
// adds the menu at the pointer (secondary click or a long press).
Item {
    id: cell
    property string title
    property string artUrl
    property string corner
    property string cornerText
    property string badge
    property string subtitle
    property int decodeWidth: 420
    property int titleLines: 2
    property bool hasMenu: false
    property bool tvShell: false
    property string namePrefix: "posterCell"
    property int index: 0
    signal tapped()
    // `anchor`: the pointer position, or null for a menu without one.
    signal menuRequested(var anchor)

    Loader {
        objectName: cell.namePrefix + ":" + cell.index
        anchors.fill: parent
        sourceComponent: cell.tvShell ? tvFrame : desktopFrame
    }

    Component {
        id: desktopFrame
        DesktopHoverTile {
            radius: Theme.radiusLg
            lift: true
            onTap: function() { cell.tapped() }
            onLongPress: cell.hasMenu ? function() { cell.menuRequested(null) } : null
            onSecondaryTap: cell.hasMenu ? function(position) { cell.menuRequested(position || null) } : null
            Body {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                hovered: parent && parent.parent ? parent.parent.hovered === true : false
            }
        }
    }
    Component {
        id: tvFrame
        TvFocusable {
            borderRadius: Theme.radiusLg
            lift: true
            onSelected: cell.tapped()
            Body {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
            }
        }
    }

    component Body: PosterCardShell {
        id: shell
        property bool hovered: false
        radius: Theme.radiusLg
        expand: true
        art: Component {
            Item {
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.raised }
                        GradientStop { position: 1; color: Theme.posterShade }
                    }
                }
                KivoArt {
                    objectName: cell.namePrefix + "Art:" + cell.index
                    anchors.fill: parent
                    visible: cell.artUrl.length > 0
                    url: cell.artUrl
                    cacheWidth: cell.decodeWidth
                    fadeIn: true
                }
                Rectangle {
                    objectName: cell.namePrefix + "Corner:" + cell.index
                    visible: cell.corner.length > 0
                    x: 4
                    y: 4
                    width: cornerLabel.implicitWidth + 10
                    height: cornerLabel.implicitHeight + 4
                    radius: Theme.radiusXs
                    color: cell.corner === "live" ? Theme.accent : Theme.raised
                    border.width: cell.corner === "live" ? 0 : 1
                    border.color: Theme.alpha(Theme.white, 0.24)
                    AppText {
                        id: cornerLabel
                        anchors.centerIn: parent
                        text: cell.cornerText
                        color: Theme.white
                        style: Theme.tinyBold
                    }
                }
                Rectangle {
                    objectName: cell.namePrefix + "Badge:" + cell.index
                    visible: cell.badge.length > 0
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    width: Math.min(badgeLabel.implicitWidth, 96) + 10
                    height: badgeLabel.implicitHeight + 4
                    radius: Theme.radiusXs
                    color: Theme.alpha(Theme.black, 0.72)
                    AppText {
                        id: badgeLabel
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, 96)
                        text: cell.badge
                        color: Theme.white
                        style: Theme.tinyBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
        caption: Component {
            Column {
                spacing: 2
                HoverMarqueeText {
                    objectName: cell.namePrefix + "Title:" + cell.index
                    width: parent ? parent.width : 0
                    text: cell.title
                    hovered: shell.hovered
                    maxLines: cell.titleLines
                    font.pixelSize: Theme.smallBold.size
                    font.weight: Theme.smallBold.weight
                }
                AppText {
                    objectName: cell.namePrefix + "Subtitle:" + cell.index
                    visible: cell.subtitle.length > 0
                    width: parent ? parent.width : 0
                    text: cell.subtitle
                    color: Theme.textSecondary
                    style: Theme.caption
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
