import QtQuick
import QtQuick.Controls
import Kivo

// The notice the home screen shows while the first catalogue sync runs: a
// band at the top (compact) or a centred page. Its texts read the same in
// every language; the detail shows only when it is not blank.
Item {
    id: notice
    objectName: "homeFirstSyncNotice"
    required property Texts texts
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
        color: Theme.raised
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
                    horizontalAlignment: Text.AlignLeft
                    width: parent.width
                    text: notice.texts.current.homeFirstSyncTitle
                    color: Theme.textMain
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    width: parent.width
                    text: notice.texts.current.homeFirstSyncHint
                    color: Theme.textSecondary
                    lineHeight: 1.35
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "homeFirstSyncDetail"
                    visible: notice.shownDetail.length > 0
                    width: parent.width
                    text: notice.shownDetail
                    color: Theme.textSecondary
                    style: Theme.caption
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
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.texts.current.homeFirstSyncTitle
            style: Theme.headline
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.texts.current.homeFirstSyncHint
            color: Theme.textMain
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "homeFirstSyncPageDetail"
            visible: notice.shownDetail.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.shownDetail
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
