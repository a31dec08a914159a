import QtQuick

// Artwork from the image cache over a placeholder. The image is decoded
// `cacheWidth` pixels wide at most; a new address keeps the old image on
// screen until its own is decoded. Nothing is drawn for a failed load, so the
// placeholder shows.
Item {
    id: root

    property string url
    property int fit: Image.PreserveAspectCrop
    property int cacheWidth: 0
    property Component placeholder: null
    property bool fadeIn: false

    readonly property string artworkUrl: url.trim()
    readonly property bool hasArtwork: artworkUrl.length > 0
    readonly property string wantedSource: hasArtwork ? "image://kivo/" + encodeURIComponent(artworkUrl) : ""
    // The image shown: 0 or 1; the other one loads the next address.
    property int front: 0
    readonly property Image shownImage: front === 0 ? first : second

    implicitWidth: 100
    implicitHeight: 100

    onWantedSourceChanged: load()
    Component.onCompleted: load()

    function load() {
        const back = front === 0 ? second : first
        const shown = front === 0 ? first : second
        if (!hasArtwork) {
            first.source = ""
            second.source = ""
            return
        }
        if (shown.source.toString() === wantedSource && shown.status !== Image.Error)
            return
        if (back.source.toString() === wantedSource) {
            // Still decoded from before: shown at once; still loading: it arrives.
            if (back.status === Image.Ready)
                arrived(back)
            return
        }
        back.source = wantedSource
    }

    function arrived(image) {
        if (image.source.toString() !== wantedSource)
            return
        const shown = front === 0 ? first : second
        if (image === shown)
            return
        front = image === first ? 0 : 1
        if (fadeIn) {
            image.opacity = 0
            fade.target = image
            fade.restart()
        } else {
            image.opacity = 1
        }
    }

    Loader {
        objectName: "artPlaceholder"
        anchors.fill: parent
        active: root.placeholder !== null
        sourceComponent: root.placeholder
    }

    Image {
        id: first
        objectName: "artImage0"
        anchors.fill: parent
        visible: root.hasArtwork && root.front === 0
        asynchronous: true
        cache: false
        smooth: false
        fillMode: root.fit
        sourceSize.width: root.cacheWidth > 0 ? root.cacheWidth : -1
        onStatusChanged: if (status === Image.Ready) root.arrived(first)
    }

    Image {
        id: second
        objectName: "artImage1"
        anchors.fill: parent
        visible: root.hasArtwork && root.front === 1
        asynchronous: true
        cache: false
        smooth: false
        fillMode: root.fit
        sourceSize.width: root.cacheWidth > 0 ? root.cacheWidth : -1
        onStatusChanged: if (status === Image.Ready) root.arrived(second)
    }

    NumberAnimation {
        id: fade
        property: "opacity"
        from: 0
        to: 1
        duration: 180
        easing.type: Easing.OutCubic
    }
}
