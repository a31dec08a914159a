import QtQuick
import QtQuick.Controls
import Kivo

// The Letterboxd card: imports a data export (ZIP or CSV), shows whether an
// import is present with its watchlist count, clears it, and links to the
// export and API pages.
Rectangle {
    id: card
    objectName: "letterboxdCard"
    required property Texts texts
    property QtObject library: null
    readonly property var t: texts.current
    readonly property alias model: vm

    implicitHeight: body.implicitHeight + 32
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    LetterboxdCardModel {
        id: vm
        texts: card.texts
        library: card.library
    }

    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, check.implicitHeight)
            Column {
                id: heading
                anchors.left: parent.left
                anchors.right: check.left
                anchors.rightMargin: 12
                spacing: 2
                AppText {
                    text: "Letterboxd"
                    style: Theme.subtitleStrong
                }
                AppText {
                    width: parent.width
                    text: card.t.letterboxdMoviesOnlyBlurb
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: check
                objectName: "letterboxdStatusCheck"
                readonly property bool on: vm.hasImport
                readonly property string label: vm.hasImport ? card.t.imported : card.t.notImported
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: vm.hasImport ? "check" : "fiber_manual_record"
                    size: 18
                    color: vm.hasImport ? Theme.success : Theme.textSecondary
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: check.label
                    color: vm.hasImport ? Theme.success : Theme.textSecondary
                    style: Theme.detail
                }
            }
        }

        AppText {
            width: parent.width
            text: card.t.letterboxdApiLockedHelp
            color: Theme.textSecondary
            style: Theme.detail
            lineHeight: 1.35
            wrapMode: Text.Wrap
        }

        Flow {
            width: parent.width
            spacing: 8
            AppActionButton {
                objectName: "letterboxdImport"
                variant: 0
                label: vm.importing ? card.t.importing : card.t.importExportZipCsv
                enabled_: !vm.importing
                onPressed: () => vm.importExport()
            }
            AppActionButton {
                objectName: "letterboxdClear"
                visible: vm.hasImport
                variant: 2
                label: card.t.clearImport
                enabled_: !vm.importing
                onPressed: () => vm.clearImport()
            }
            OpenLinkButton {
                objectName: "letterboxdExportLink"
                label: card.t.letterboxdExportYourData
                onOpen: vm.openExportPage()
            }
            OpenLinkButton {
                objectName: "letterboxdApiLink"
                label: card.t.letterboxdApiAccess
                onOpen: vm.openApiPage()
            }
        }

        AppText {
            objectName: "letterboxdWatchlistCount"
            visible: vm.hasImport
            width: parent.width
            text: vm.watchlistCountText
            color: Theme.textSecondary
            style: Theme.detail
        }

        AppText {
            objectName: "letterboxdStatus"
            visible: text.length > 0
            width: parent.width
            text: vm.status
            color: Theme.textSecondary
            style: Theme.body
            wrapMode: Text.Wrap
        }
    }
}
