import QtQuick
import Kivo

// The sources transfer section of the profiles tab: the pairing screen,
// export of the library's sources to a file and import of such a file.
Column {
    id: section
    objectName: "sourcesTransferSection"
    property Texts texts: null
    property KivoRouter router: null
    readonly property var t: texts ? texts.current : ({})
    readonly property alias model: transfer
    spacing: 8

    SourcesTransferSectionModel {
        id: transfer
    }

    AppText {
        objectName: "sourcesTransferTitle"
        width: section.width
        text: section.t.sourcesTransfer || ""
        style: Theme.titleStrong
        wrapMode: Text.Wrap
    }
    AppText {
        width: section.width
        text: section.t.sourcesTransferBlurb || ""
        color: Theme.textSecondary
        style: Theme.body
        wrapMode: Text.Wrap
    }
    SettingsActionTile {
        objectName: "sourcesShowPairingQr"
        width: section.width
        visible: section.router !== null
        icon: "qr_code_2"
        title: section.t.devicePairShowQr || ""
        subtitle: section.t.devicePairShowQrBlurb || ""
        onActivated: TvPairingEntry.open(section.router)
    }
    SettingsActionTile {
        objectName: "sourcesConnectWithPin"
        visible: transfer.manualPairAvailable
        width: section.width
        icon: "lan"
        title: section.t.devicePairManualTitle || ""
        subtitle: section.t.devicePairManualEntryBlurb || ""
        onActivated: transfer.connectWithPin()
    }
    SettingsActionTile {
        objectName: "sourcesExport"
        width: section.width
        enabled: transfer.exportEnabled
        opacity: enabled ? 1 : 0.5
        icon: "arrow_upward"
        title: section.t.exportSources || ""
        subtitle: transfer.exportSubtitle
        busy: transfer.busy
        onActivated: if (transfer.exportEnabled) transfer.exportSources()
    }
    SettingsActionTile {
        objectName: "sourcesImport"
        width: section.width
        enabled: !transfer.busy
        icon: "download"
        title: section.t.importSources || ""
        onActivated: if (!transfer.busy) transfer.importSources()
    }
}
