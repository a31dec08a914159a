import QtQuick
import QtQuick.Controls
import Kivo

// The touch, mouse and keyboard controls over the picture. The state
// (GesturePlayerControlsState) decides; this lays out, bottom to top: the
// gesture surface, the scrim, the play/pause flash, the hint and seek
// badges, the failure overlay, the slow-load prompt, the chrome (top bar,
// bottom bar and, in the touch layout, the large transport), the skip
// button, the unlock button, the settings panel, the controls' sheets (the
// shortcuts, the speed picker and the nearby programmes) and the cast device
// sheet.
Item {
    id: root

    property GesturePlayerControlsState controls
    property Texts texts: null
    // The failure overlay: its message, the address it may hand out, and
    // the Back and Retry actions.
    property string errorText
    property string errorPlayUrl
    property var backAction: null
    property var retryAction: null

    readonly property bool chromeShown: controls ? controls.chromeShown : false

    onWidthChanged: if (controls) controls.setWidth(width)
    onHeightChanged: if (controls) controls.setHeight(height)
    onControlsChanged: if (controls) { controls.setWidth(width); controls.setHeight(height) }

    HoverHandler {
        acceptedDevices: PointerDevice.Mouse
        cursorShape: root.controls && root.controls.cursorHidden ? Qt.BlankCursor : Qt.ArrowCursor
        onPointChanged: if (root.controls && hovered) root.controls.mouseMoved(point.position.x, point.position.y)
    }

    // 1: the picture's taps and clicks.
    Item {
        id: surface
        objectName: "playerGestureSurface"
        anchors.fill: parent
        // Down, moves and up of the primary pointer: hold-to-boost and the
        // side strips.
        PointHandler {
            objectName: "picturePointer"
            acceptedButtons: Qt.LeftButton
            onActiveChanged: {
                if (!root.controls)
                    return
                if (active)
                    root.controls.pointerDown(point.position.x, point.position.y)
                else
                    root.controls.pointerUp()
            }
            onPointChanged: {
                if (active && root.controls)
                    root.controls.pointerMoved(point.position.x, point.position.y,
                                               point.device.type !== PointerDevice.Mouse
                                               && point.device.type !== PointerDevice.TouchPad)
            }
        }
        WheelHandler {
            target: null
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => { if (root.controls) root.controls.wheel(-event.angleDelta.y) }
        }
        // The right-click menu of the desktop layout.
        TapHandler {
            objectName: "pictureMenuTaps"
            acceptedButtons: Qt.RightButton
            enabled: root.controls ? root.controls.desktop : false
            onTapped: (eventPoint) => {
                if (!root.controls || !root.controls.openContextMenu())
                    return
                contextMenu.entries = root.controls.contextMenuEntries()
                contextMenu.popup(surface, eventPoint.position.x, eventPoint.position.y)
            }
        }
        TapHandler {
            objectName: "pictureTaps"
            acceptedButtons: Qt.LeftButton
            // A hold still ends in a tap, which the hold's end swallows.
            longPressThreshold: 3600
            onTapped: {
                if (!root.controls)
                    return
                if (root.controls.desktop)
                    root.controls.handleDesktopTap()
                else
                    root.controls.handleTap()
            }
        }
    }

    // 2: darker at the bottom and the top, clear in the middle.
    Rectangle {
        anchors.fill: parent
        enabled: false
        opacity: root.chromeShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.alpha(Theme.black, 0.55) }
            GradientStop { position: 0.22; color: Theme.alpha(Theme.black, 0.0) }
            GradientStop { position: 0.62; color: Theme.alpha(Theme.black, 0.0) }
            GradientStop { position: 1.0; color: Theme.alpha(Theme.black, 0.75) }
        }
    }

    // 4: the play/pause flash of a click, started anew for each click.
    Rectangle {
        id: flash
        objectName: "playerFlash"
        anchors.centerIn: parent
        enabled: false
        visible: root.controls ? root.controls.flashShowing : false
        width: 84
        height: 84
        radius: height / 2
        color: Theme.alpha(Theme.black, 0.55)
        opacity: 0
        readonly property int serial: root.controls ? root.controls.flashSerial : 0
        onSerialChanged: flashAnimation.restart()
        AppIcon {
            anchors.centerIn: parent
            size: 44
            color: Theme.white
            filled: true
            name: root.controls && root.controls.flashPlaying ? "play_arrow" : "pause"
        }
        ParallelAnimation {
            id: flashAnimation
            SequentialAnimation {
                NumberAnimation { target: flash; property: "opacity"; from: 0; to: 1; duration: 78; easing.type: Easing.OutCubic }
                PauseAnimation { duration: 247 }
                NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 325; easing.type: Easing.OutCubic }
            }
            NumberAnimation { target: flash; property: "scale"; from: 0.82; to: 1.18; duration: 650; easing.type: Easing.OutCubic }
        }
    }

    // 5: the on-screen hint, high in the middle.
    Rectangle {
        objectName: "playerOsd"
        enabled: false
        visible: root.controls ? root.controls.osdText.length > 0 : false
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.15 - height / 2
        width: osdLabel.implicitWidth + 32
        height: 40
        radius: height / 2
        color: Theme.alpha(Theme.black, 0.65)
        AppText {
            id: osdLabel
            anchors.centerIn: parent
            text: root.controls ? root.controls.osdText : ""
            color: Theme.white
            style: Theme.item
        }
    }

    // The hold boost's badge while a hold plays at 2x.
    Rectangle {
        objectName: "playerBoostBadge"
        enabled: false
        visible: root.controls ? root.controls.holdBoosting : false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 24
        width: boostRow.implicitWidth + 28
        height: 36
        radius: height / 2
        color: Theme.alpha(Theme.black, 0.65)
        Row {
            id: boostRow
            anchors.centerIn: parent
            spacing: 6
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                color: Theme.white
                name: "fast_forward"
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "2x"
                color: Theme.white
                style: Theme.bodyStrong
            }
        }
    }

    // 6: the seek burst's total, on the side it seeks to.
    Rectangle {
        objectName: "playerSeekBadge"
        enabled: false
        visible: root.controls ? root.controls.seekLabel.length > 0 : false
        readonly property bool back: root.controls ? root.controls.seekDirection < 0 : false
        x: parent.width * (back ? 0.225 : 0.775) - width / 2
        anchors.verticalCenter: parent.verticalCenter
        width: seekRow.implicitWidth + 28
        height: 44
        radius: height / 2
        color: Theme.alpha(Theme.black, 0.65)
        Row {
            id: seekRow
            anchors.centerIn: parent
            spacing: 8
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                color: Theme.white
                name: parent.parent.back ? "replay_10" : "forward_10"
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: root.controls ? root.controls.seekLabel : ""
                color: Theme.white
                style: Theme.leadBold
            }
        }
    }

    // 7: the failure, with Back (leaving the player) and Retry.
    PlayerErrorOverlay {
        anchors.fill: parent
        visible: root.errorText.length > 0
        message: root.errorText
        playUrl: root.errorPlayUrl
        texts: root.texts
        backAction: root.backAction
        retryAction: root.retryAction
    }

    // 8: the offer of a lower media-server quality while a stream is slow to
    // start, clear of the bottom bar while the chrome shows.
    SlowLoadQualityPrompt {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.chromeShown ? 110 : 28
        width: Math.min(implicitWidth, parent.width - 32)
        texts: root.texts
        offerText: root.controls ? root.controls.slowLoadText : ""
        onTryLower: () => root.controls.tryLowerQuality()
        onDismiss: () => root.controls.dismissLowerQuality()
    }

    // 9: the chrome; hidden, it passes every pointer to the picture.
    Loader {
        id: chrome
        objectName: "playerChrome"
        // A chrome button with the keyboard focus keeps the chrome shown.
        readonly property bool keyFocusInside: {
            for (let i = Window.activeFocusItem; i; i = i.parent)
                if (i === chrome.item)
                    return true
            return false
        }
        onKeyFocusInsideChanged: if (root.controls) root.controls.setKeyFocusInChrome(keyFocusInside)
        anchors.fill: parent
        active: root.controls !== null
        visible: opacity > 0
        enabled: root.chromeShown
        opacity: root.chromeShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        sourceComponent: Item {
            PlayerTopBar {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                controls: root.controls
                texts: root.texts
            }

            // The large transport of the touch layout, centred.
            Item {
                anchors.centerIn: parent
                visible: !root.controls.desktop
                width: cluster.width
                height: cluster.height
                MouseArea {
                    anchors.fill: parent
                    onPressed: (mouse) => { root.controls.armHideTimer(); mouse.accepted = true }
                }
                PlayerTransportCluster {
                    id: cluster
                    large: true
                    availableWidth: root.width
                    controls: root.controls
                    texts: root.texts
                }
            }

            // The programme at the playhead, above the bottom bar.
            NowPlayingBanner {
                anchors.left: parent.left
                anchors.bottom: bottomBar.top
                anchors.leftMargin: 16
                anchors.bottomMargin: 4
                width: Math.min(parent.width - 32, 640)
                height: implicitHeight
                bannerState: root.controls.banner
                // A tap opens the programmes before and after this one.
                tappable: root.controls.nearbyAvailable
                onTapped: root.controls.openNearbyProgrammes()
            }

            PlayerBottomBar {
                id: bottomBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                controls: root.controls
                texts: root.texts
            }
        }
    }

    // 10: the skip button, clear of the bottom bar while the chrome shows.
    Rectangle {
        objectName: "playerSkipButton"
        visible: root.controls ? root.controls.skipLabel.length > 0 : false
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.chromeShown ? 110 : 36
        width: skipText.implicitWidth + 32
        height: 40
        radius: height / 2
        color: Theme.white
        AppText {
            id: skipText
            anchors.centerIn: parent
            text: root.controls ? root.controls.skipLabel : ""
            color: Theme.black
            style: Theme.bodyStrong
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.controls.skipActiveSegmentNow()
        }
    }

    // 11: the unlock button while locked.
    Item {
        objectName: "playerUnlock"
        visible: root.controls ? root.controls.locked && opacity > 0 : false
        enabled: root.controls ? root.controls.lockChromeVisible : false
        opacity: root.controls && root.controls.lockChromeVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.top: parent.top
        anchors.topMargin: 12
        width: unlock.implicitWidth
        height: unlock.implicitHeight
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.alpha(Theme.white, 0.18)
        }
        PlayerChromeButton {
            id: unlock
            iconName: "lock_open"
            tip: root.texts ? root.texts.current.unlock : ""
            onActivated: root.controls.setLocked(false)
        }
    }

    // 12: the settings panel while it is open.
    Loader {
        id: settingsLoader
        anchors.fill: parent
        readonly property QtObject current: root.controls ? root.controls.settingsPanel : null
        // The panel being shown; kept while the closed one is torn down.
        property QtObject held: null
        onCurrentChanged: if (current) held = current
        active: current !== null && held === current
        sourceComponent: PlayerSettingsPanel {
            panel: settingsLoader.held
        }
    }

    // The right-click menu: each entry runs its action on the controls.
    Menu {
        id: contextMenu
        objectName: "playerContextMenu"
        property var entries: []
        Instantiator {
            model: contextMenu.entries
            onObjectAdded: (index, object) => contextMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => contextMenu.removeItem(object)
            delegate: MenuItem {
                required property var modelData
                objectName: "playerContextEntry:" + modelData.value
                text: modelData.label
                contentItem: Row {
                    spacing: 10
                    leftPadding: 4
                    rightPadding: 8
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 18
                        name: modelData.icon
                        color: Theme.textMain
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: Theme.textMain
                        style: Theme.item
                    }
                }
                onTriggered: root.controls.chooseContextEntry(modelData.value)
            }
        }
    }

    // The controls' own sheets: the keyboard shortcuts and the speed picker.
    Loader {
        anchors.fill: parent
        active: root.controls !== null && root.controls.sheet.length > 0
        sourceComponent: PlayerControlsSheet {
            controls: root.controls
        }
    }

    // The nearby programmes sheet of the live channel while it is open.
    Loader {
        id: nearbyLoader
        anchors.fill: parent
        readonly property QtObject current: root.controls ? root.controls.nearbySheet : null
        property QtObject held: null
        onCurrentChanged: if (current) held = current
        active: current !== null && held === current
        sourceComponent: NearbyProgrammesSheet {
            model: nearbyLoader.held
            desktop: root.controls.desktop
        }
    }

    // 13: the cast device sheet while it is open.
    Loader {
        id: castLoader
        anchors.fill: parent
        readonly property QtObject current: root.controls ? root.controls.castSheet : null
        property QtObject held: null
        onCurrentChanged: if (current) held = current
        active: current !== null && held === current
        sourceComponent: CastDeviceSheet {
            model: castLoader.held
        }
    }
}
