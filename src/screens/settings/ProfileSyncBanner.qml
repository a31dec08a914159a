import QtQuick
import QtQuick.Controls
import Kivo

// The thin strip at the top of the app while a profile sync runs (with the
// profile's activity strip on): a small ring, the phase and a running bar.
// It takes no pointer input.
Item {
    id: banner
    objectName: "profileSyncBanner"
    property alias profiles: model.profiles
    property alias router: model.router
    property alias texts: model.texts
    property bool useRail: false
    property real railWidth: 0
    readonly property alias model: model

    ProfileSyncBannerModel {
        id: model
    }

    visible: model.shown
    x: model.leftInset(useRail, railWidth)
    width: parent ? parent.width - x : 0
    height: strip.height
    enabled: false

    Rectangle {
        id: strip
        width: parent.width
        height: 30
        color: Theme.surface
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -1
            spacing: 8
            BusyIndicator {
                width: 14
                height: 14
                running: banner.visible
            }
            AppText {
                objectName: "profileSyncBannerLabel"
                width: strip.width - 48
                text: model.label
                color: Theme.textSecondary
                style: Theme.small
                elide: Text.ElideRight
            }
        }
        ProgressBar {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            indeterminate: true
        }
    }
}
