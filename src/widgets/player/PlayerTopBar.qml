import QtQuick
import Kivo

// The player's top bar: minimise (leaving the player), the title block with
// its subtitle and detail lines (a tap on it opens the nearby programmes of
// a live channel), the cast button, picture-in-picture, the
// lock in the touch layout, the shortcuts sheet's button on the desktop and
// the settings panel's button.
Item {
    id: bar
    objectName: "playerTopBar"
    required property GesturePlayerControlsState controls
    required property Texts texts
    readonly property var t: texts ? texts.current : null

    implicitHeight: row.implicitHeight + 24

    // Touches on the bar keep the chrome up and never reach the picture.
    MouseArea {
        anchors.fill: parent
        onPressed: (mouse) => { bar.controls.armHideTimer(); mouse.accepted = true }
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 16
        anchors.topMargin: 12
        spacing: 8

        PlayerChromeButton {
            id: back
            objectName: "playerMinimize"
            anchors.verticalCenter: titles.verticalCenter
            iconName: "keyboard_arrow_down"
            tip: bar.t ? bar.t.minimize : ""
            onActivated: bar.controls.minimize()
        }

        Column {
            id: titles
            objectName: "playerTitleBlock"
            width: row.width - back.width - row.spacing - (lock.visible ? lock.width + row.spacing : 0)
                   - (cast.visible ? cast.width + row.spacing : 0) - (pip.visible ? pip.width + row.spacing : 0)
                   - (shortcuts.visible ? shortcuts.width + row.spacing : 0) - settings.width - row.spacing
            spacing: 2

            AppText {
                objectName: "playerTitle"
                width: parent.width
                text: bar.controls.title
                color: Theme.white
                style: Theme.titleStrong
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                objectName: "playerSubtitleLine"
                width: parent.width
                visible: text.length > 0
                text: bar.controls.subtitleLine
                color: Theme.alpha(Theme.white, 0.72)
                style: Theme.detail
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                objectName: "playerDetailLine"
                width: parent.width
                // The browse panel beside the picture says as much.
                visible: text.length > 0 && !bar.controls.browsePanelShown
                text: bar.controls.detailLine
                color: bar.controls.detailIsProgramme ? Theme.white : Theme.alpha(Theme.white, 0.72)
                style: bar.controls.detailIsProgramme ? Theme.detailStrong : Theme.detail
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                objectName: "playerNextLine"
                width: parent.width
                visible: text.length > 0 && !bar.controls.browsePanelShown
                text: bar.controls.nextLine
                color: Theme.alpha(Theme.white, 0.72)
                style: Theme.detail
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        PlayerChromeButton {
            id: cast
            objectName: "playerCastButton"
            anchors.verticalCenter: titles.verticalCenter
            visible: bar.controls.castButton
            iconName: bar.controls.casting ? "cast_connected" : "cast"
            tip: bar.t ? bar.t.castToDevice : ""
            onActivated: bar.controls.openCast()
        }

        PlayerChromeButton {
            id: pip
            objectName: "playerPipButton"
            anchors.verticalCenter: titles.verticalCenter
            visible: bar.controls.canEnterPip
            iconName: "picture_in_picture_alt"
            tip: bar.t ? bar.t.pictureInPicture : ""
            onActivated: bar.controls.enterPip()
        }

        PlayerChromeButton {
            id: lock
            objectName: "playerLock"
            anchors.verticalCenter: titles.verticalCenter
            visible: !bar.controls.desktop
            iconName: "lock"
            tip: bar.t ? bar.t.lockControls : ""
            onActivated: bar.controls.setLocked(true)
        }

        PlayerChromeButton {
            id: shortcuts
            objectName: "playerShortcutsButton"
            anchors.verticalCenter: titles.verticalCenter
            visible: bar.controls.desktop
            iconName: "keyboard"
            tip: bar.t ? bar.t.keyboardShortcuts : ""
            onActivated: bar.controls.showShortcutsSheet()
        }

        PlayerChromeButton {
            id: settings
            objectName: "playerSettingsButton"
            anchors.verticalCenter: titles.verticalCenter
            iconName: "settings"
            onActivated: bar.controls.openSettings()
        }
    }

    // On a live channel with a known programme a tap on the title block
    // opens the nearby programmes.
    MouseArea {
        objectName: "playerTitleBlockTap"
        x: row.x + titles.x
        y: row.y + titles.y
        width: titles.width
        height: titles.height
        enabled: bar.controls.nearbyAvailable
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: bar.controls.openNearbyProgrammes()
    }
}
