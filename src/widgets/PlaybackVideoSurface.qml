import QtQuick
import Kivo

// The picture of the playback session: the session's one video view placed
// by its aspect mode on black, the sound-only stage over it when the session
// carries sound only, and the given control layer on top. The view moves
// into whichever surface takes it; `hostsVideo` false leaves it elsewhere.
Item {
    id: surface

    property QtObject session: null
    property Texts texts: null
    // "contain", or "cover" for thumbnails (a compact sound-only stage).
    property string fit: "contain"
    // A VideoAspectMode number; null follows the session's aspect mode.
    property var aspectLock: null
    property Component controls: null
    property bool hostsVideo: true
    readonly property alias layout: layout
    readonly property alias controlLayer: controlLoader.item

    Rectangle {
        anchors.fill: parent
        color: Theme.black
    }

    VideoAspectLayout {
        id: layout
        objectName: "videoAspectLayout"
        anchors.fill: parent
        session: surface.session
        aspectLock: surface.aspectLock
        hostsVideo: surface.hostsVideo
    }

    AudioOnlyStage {
        id: stage
        objectName: "audioOnlyStage"
        anchors.fill: parent
        session: surface.session
        texts: surface.texts
        compact: surface.fit === "cover"
        visible: model.active
        enabled: false
    }

    Loader {
        id: controlLoader
        anchors.fill: parent
        active: surface.controls !== null
        sourceComponent: surface.controls
    }
}
