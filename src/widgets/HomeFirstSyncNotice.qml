import QtQuick
import QtQuick.Controls
import Kivo

// The notice the home screen shows while the first catalogue sync runs: a
// band at the top (compact) or a centred page. Its texts read the same in
// every language; the detail shows only when it is not blank.
Item {
    id: notice
    objectName: "homeFirstSyncNotice"
    required property QtObject texts
    property bool compact: true
    property string detail
    readonly property string shownDetail: (notice.detail || "").trim()

    implicitWidth: compact ? band.implicitWidth : page.implicitWidth
    implicitHeight: compact ? band.implicitHeight : page.implicitHeight

    Rectangle {
        id: band
        objectName: "homeFirstSyncBand"
        visible: notice.compact
        width: parent.width
        implicitHeight: bandRow.implicitHeight + 24
        color: "#1C1F28"
        Row {
            id: bandRow
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 12
            BusyIndicator {
                width: 16
                height: 16
                running: band.visible
            }
            Column {
                width: parent.width - 28
                spacing: 2
                Text {
                    objectName: "homeFirstSyncTitle"
                    width: parent.width
                    text: notice.texts.current.homeFirstSyncTitle
                    color: "#F4F5F7"
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: notice.texts.current.homeFirstSyncHint
                    color: "#9AA3B2"
                    lineHeight: 1.35
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "homeFirstSyncDetail"
                    visible: notice.shownDetail.length > 0
                    width: parent.width
                    text: notice.shownDetail
                    color: "#9AA3B2"
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    Column {
        id: page
        objectName: "homeFirstSyncPage"
        visible: !notice.compact
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 56)
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            running: page.visible
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.texts.current.homeFirstSyncTitle
            color: "#F4F5F7"
            font.pixelSize: 24
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.texts.current.homeFirstSyncHint
            color: "#F4F5F7"
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "homeFirstSyncPageDetail"
            visible: notice.shownDetail.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.shownDetail
            color: "#9AA3B2"
            wrapMode: Text.Wrap
        }
    }
}
