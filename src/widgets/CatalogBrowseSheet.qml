import QtQuick
import QtQuick.Controls
import Kivo

// The catalogue's browse sheet: the header with reset and close, the
// hide-watched switch, and the genres to show and to hide. Each tap is
// reported at once; there is nothing to confirm.
FocusScope {
    id: sheet
    objectName: "catalogBrowseSheet"
    required property CatalogBrowseSheetModel viewModel
    required property AppModalHost modalHost
    required property int modalId

    implicitHeight: Math.min(column.implicitHeight + 28, (Window.window ? Window.window.height : 720) * 0.72)
    focus: true

    // One genre chip of either list.
    component GenreChip: Rectangle {
        id: chip
        property string genre
        property bool selected: false
        property color selectedColor: Theme.accent
        signal toggled()
        width: label.implicitWidth + 20
        height: 28
        radius: Theme.radiusMd
        color: chip.selected ? chip.selectedColor : Theme.raised
        border.width: 1
        border.color: chip.selected ? Theme.accent : Theme.outline
        AppText {
            id: label
            anchors.centerIn: parent
            text: chip.genre
            style: Theme.smallStrong
            color: Theme.textMain
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: chip.toggled()
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 16
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width
            spacing: 8

            AppModalDragHandle {}

            Item {
                width: parent.width
                height: Math.max(heading.implicitHeight, resetButton.implicitHeight, closeButton.implicitHeight)
                AppText {
                    id: heading
                    anchors.left: parent.left
                    anchors.right: resetButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.viewModel.title
                    style: Theme.titleMedium
                    font.weight: Font.Bold
                }
                Item {
                    id: resetButton
                    objectName: "catalogBrowseReset"
                    anchors.right: closeButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: resetText.implicitWidth + 24
                    implicitHeight: resetText.implicitHeight + 16
                    width: implicitWidth
                    height: implicitHeight
                    AppText {
                        id: resetText
                        anchors.centerIn: parent
                        text: sheet.viewModel.resetLabel
                        style: Theme.labelLarge
                        color: Theme.accentLabel
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.viewModel.reset()
                    }
                }
                IconButton {
                    id: closeButton
                    objectName: "catalogBrowseClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tip: sheet.viewModel.closeLabel
                    onClicked: sheet.viewModel.close()
                }
            }

            Item {
                width: parent.width
                height: Math.max(switchText.implicitHeight, hideSwitch.implicitHeight)
                Column {
                    id: switchText
                    anchors.left: parent.left
                    anchors.right: hideSwitch.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    AppText {
                        width: parent.width
                        text: sheet.viewModel.hideWatchedLabel
                        style: Theme.body
                    }
                    AppText {
                        width: parent.width
                        text: sheet.viewModel.hideWatchedHint
                        style: Theme.small
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                }
                Switch {
                    id: hideSwitch
                    objectName: "catalogHideWatched"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: sheet.viewModel.hideWatched
                    palette.highlight: Theme.accent
                    onToggled: sheet.viewModel.setHideWatched(checked)
                }
            }

            AppText {
                width: parent.width
                text: sheet.viewModel.includeHeading
                style: Theme.itemBold
            }
            AppText {
                width: parent.width
                text: sheet.viewModel.genresHint
                style: Theme.small
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
            AppText {
                objectName: "catalogGenresEmpty"
                visible: sheet.viewModel.genres.length === 0
                width: parent.width
                text: sheet.viewModel.genresEmpty
                style: Theme.small
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
            Flow {
                objectName: "catalogIncludeGenres"
                visible: sheet.viewModel.genres.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.viewModel.genres
                    delegate: GenreChip {
                        required property string modelData
                        required property int index
                        objectName: "catalogInclude:" + index
                        genre: modelData
                        selected: sheet.viewModel.included.indexOf(modelData) >= 0
                        onToggled: sheet.viewModel.toggleInclude(modelData)
                    }
                }
            }
            Item {
                visible: sheet.viewModel.genres.length > 0
                width: 1
                height: 8
            }
            AppText {
                visible: sheet.viewModel.genres.length > 0
                width: parent.width
                text: sheet.viewModel.excludeHeading
                style: Theme.itemBold
            }
            Flow {
                objectName: "catalogExcludeGenres"
                visible: sheet.viewModel.genres.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.viewModel.genres
                    delegate: GenreChip {
                        required property string modelData
                        required property int index
                        objectName: "catalogExclude:" + index
                        genre: modelData
                        selectedColor: Qt.alpha(Theme.accent, 0.2)
                        selected: sheet.viewModel.excluded.indexOf(modelData) >= 0
                        onToggled: sheet.viewModel.toggleExclude(modelData)
                    }
                }
            }
        }
    }
}
