import QtQuick
import QtQuick.Controls
import Kivo

// The programme at the playhead of a live or catch-up picture, above the
// bottom bar: badge, title, start-over, the description toggle, the time
// line and the progress; unfolded, the description below.
Rectangle {
    id: banner
    objectName: "nowPlayingBanner"
    required property NowPlayingBannerState bannerState
    // The banner takes taps and signals them.
    property bool tappable: false
    signal tapped()

    visible: bannerState !== null && bannerState.shown
    implicitHeight: visible ? column.implicitHeight + 20 : 0
    radius: Theme.radiusMd
    color: Theme.alpha(Theme.surface, 0.82)

    MouseArea {
        anchors.fill: parent
        enabled: banner.tappable
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: banner.tapped()
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(badge.height, title.implicitHeight, startOver.height, expand.height)

            Rectangle {
                id: badge
                objectName: "nowPlayingBadge"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 4
                radius: Theme.radiusXs
                color: Theme.successDeep
                AppText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: banner.bannerState ? banner.bannerState.badge : ""
                    color: Theme.white
                    style: Theme.smallBold
                }
            }
            AppText {
                id: title
                objectName: "nowPlayingTitle"
                anchors.left: badge.right
                anchors.leftMargin: 10
                anchors.right: startOver.visible ? startOver.left : expand.visible ? expand.left : parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: banner.bannerState ? banner.bannerState.title : ""
                color: Theme.white
                style: Theme.bodyStrong
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                id: startOver
                objectName: "nowPlayingStartOver"
                anchors.right: expand.visible ? expand.left : parent.right
                anchors.rightMargin: expand.visible ? 4 : 0
                anchors.verticalCenter: parent.verticalCenter
                visible: banner.bannerState ? banner.bannerState.startOverShown : false
                width: visible ? startOverRow.implicitWidth + 16 : 0
                height: 30
                radius: height / 2
                color: Theme.alpha(Theme.white, startOverMouse.pressed ? 0.22 : startOverMouse.containsMouse ? 0.14 : 0)
                Accessible.role: Accessible.Button
                Accessible.name: startOverText.text
                Row {
                    id: startOverRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "restart_alt"
                        size: 18
                        color: Theme.white
                    }
                    AppText {
                        id: startOverText
                        anchors.verticalCenter: parent.verticalCenter
                        text: banner.bannerState ? banner.bannerState.startOverLabel : ""
                        color: Theme.white
                        style: Theme.detailBold
                    }
                }
                MouseArea {
                    id: startOverMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: banner.bannerState.startOver()
                }
            }
            PlayerChromeButton {
                id: expand
                objectName: "nowPlayingExpand"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: banner.bannerState ? banner.bannerState.description.length > 0 : false
                implicitWidth: 32
                iconSize: 22
                iconName: "keyboard_arrow_down"
                rotation: banner.bannerState && banner.bannerState.expanded ? 180 : 0
                onActivated: banner.bannerState.toggleExpanded()
            }
        }

        AppText {
            objectName: "nowPlayingTimeLine"
            width: parent.width
            text: banner.bannerState ? banner.bannerState.timeLine : ""
            color: Theme.alpha(Theme.white, 0.78)
            style: Theme.detail
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Rectangle {
            width: parent.width
            height: 3
            radius: Theme.radiusHairline
            color: Theme.alpha(Theme.white, 0.18)
            Rectangle {
                objectName: "nowPlayingProgress"
                width: parent.width * (banner.bannerState ? banner.bannerState.progress : 0)
                height: parent.height
                radius: Theme.radiusHairline
                color: Theme.success
            }
        }

        Flickable {
            objectName: "nowPlayingDescription"
            visible: banner.bannerState ? banner.bannerState.expanded : false
            width: parent.width
            height: visible ? Math.min(description.implicitHeight, banner.Window.height * 0.28) : 0
            contentHeight: description.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            AppText {
                id: description
                width: parent.width
                text: banner.bannerState ? banner.bannerState.description : ""
                color: Theme.alpha(Theme.white, 0.78)
                style: Theme.detail
                wrapMode: Text.Wrap
            }
        }
    }
}
