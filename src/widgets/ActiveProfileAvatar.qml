import QtQuick
import Kivo

// The active profile's picture, highlighted; the app's play-circle mark when
// it has none.
Item {
    id: root
    objectName: "activeProfileAvatar"
    required property ProfileProvider profiles
    property real radius: Theme.radiusAvatar

    implicitWidth: avatar.hasToken ? radius * 2 : 26
    implicitHeight: implicitWidth

    ProfileAvatar {
        id: avatar
        anchors.centerIn: parent
        width: root.radius * 2
        height: root.radius * 2
        profiles: root.profiles
        profileId: root.profiles ? root.profiles.activeProfileId : ""
        radius: root.radius
        highlighted: true
        visible: hasToken
    }
    Rectangle {
        objectName: "playCircle"
        visible: !avatar.hasToken
        anchors.centerIn: parent
        width: 26
        height: 26
        radius: height / 2
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        AppIcon {
            anchors.centerIn: parent
            name: "play_arrow"
            filled: true
            size: 16
            color: Theme.accent
        }
    }
}
