import QtQuick
import QtQuick.Controls
import Kivo

// The add and edit source form: the type picker while no kind is chosen,
// then the fields of the kind with the message line, its mismatch actions
// and the save button. Every value lives in the view model.
FocusScope {
    id: form
    objectName: "addSourceForm"
    required property AddSourceFormModel viewModel
    required property AppModalHost modalHost
    required property int modalId
    readonly property var t: viewModel.texts ? viewModel.texts.current : ({})
    readonly property string kind: viewModel.kind
    readonly property bool plex: kind === "plex"
    readonly property string plexStep: viewModel.plexStep

    implicitHeight: column.implicitHeight + 32
    focus: true
    // On a remote the fields of a chosen kind start at the name.
    onKindChanged: {
        if (viewModel.tvShell && kind !== "")
            Qt.callLater(function() { if (nameField.visible) nameField.forceActiveFocus() })
    }
    Keys.onEscapePressed: function(event) {
        event.accepted = true
        if (form.kind !== "" && !viewModel.editing)
            viewModel.back()
        else
            viewModel.close()
    }

    // A caption above a one-line field bound to one text of the model.
    component LabeledField: Column {
        id: labeled
        property string label
        property string hint
        property string value
        property bool obscure: false
        property bool url: false
        property string help
        property var onEdited: null
        // Called on Return in the field.
        property var onSubmitted: null
        spacing: 4
        width: parent ? parent.width : 0
        AppText {
            text: labeled.label
            color: Theme.textSecondary
            style: Theme.small
        }
        PlainTextField {
            objectName: labeled.objectName + ":input"
            width: parent.width
            text: labeled.value
            placeholderText: labeled.hint
            obscure: labeled.obscure
            keyboard: labeled.url ? 5 : 0
            enabled: !form.viewModel.saving
            onTextEdited: if (labeled.onEdited) labeled.onEdited(text)
            onAccepted: if (labeled.onSubmitted) labeled.onSubmitted()
        }
        AppText {
            visible: labeled.help.length > 0
            text: labeled.help
            color: Theme.textSecondary
            style: Theme.small
            width: parent.width
            wrapMode: Text.Wrap
        }
    }

    // A location that is an address, or on hosts with local files a picked file.
    component LocationField: Column {
        id: location
        property string field
        property string mode
        property string value
        property string label
        property string hint
        property string pickLabel
        spacing: 6
        width: parent ? parent.width : 0
        Row {
            visible: form.viewModel.fileLocationsOffered
            spacing: 0
            Repeater {
                id: modes
                model: [{ "mode": "url", "label": form.t.url }, { "mode": "file", "label": form.t.sourceLocationFile }]
                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: "mode:" + location.field + ":" + modelData.mode
                    text: modelData.label
                    checkable: true
                    checked: location.mode === modelData.mode
                    enabled: !form.viewModel.saving
                    onClicked: form.viewModel.setLocationMode(location.field, modelData.mode)
                    // On a remote the chosen half is the stop Up and Down reach; Left and
                    // Right move between the halves and OK picks one.
                    TvFocus.stop: form.viewModel.tvShell && checked
                    TvFocus.enabled: enabled
                    Keys.onPressed: (event) => {
                        if (!form.viewModel.tvShell)
                            return
                        const other = modes.itemAt(1 - index)
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                || event.key === Qt.Key_Select) {
                            event.accepted = true
                            if (!event.isAutoRepeat)
                                clicked()
                        } else if ((event.key === Qt.Key_Left || event.key === Qt.Key_Right) && other) {
                            // The halves keep their order when the layout is mirrored.
                            const towardOther = (event.key === Qt.Key_Right) !== (index === 1)
                                                !== mirrored
                            event.accepted = true
                            if (towardOther && other.enabled)
                                other.forceActiveFocus()
                        }
                    }
                    Rectangle {
                        objectName: "tvFocusRing"
                        anchors.fill: parent
                        visible: form.viewModel.tvShell && parent.activeFocus
                        radius: Theme.radiusSm
                        color: "transparent"
                        border.width: 3.5
                        border.color: Theme.white
                    }
                }
            }
        }
        LabeledField {
            objectName: location.field + "Field"
            visible: location.mode === "url" || !form.viewModel.fileLocationsOffered
            label: location.label
            hint: location.hint
            value: location.value
            url: true
            onEdited: function(text) { form.viewModel[location.field] = text }
        }
        Rectangle {
            visible: location.mode === "file" && form.viewModel.fileLocationsOffered
            width: parent.width
            height: pathText.implicitHeight + 24
            radius: Theme.radiusLg
            color: Theme.raised
            border.color: Theme.outline
            Text {
                id: pathText
                objectName: "path:" + location.field
                horizontalAlignment: Text.AlignLeft
                x: 12
                y: 12
                width: parent.width - 24
                text: location.value.trim().length > 0 ? location.value.trim() : form.t.noFileSelected
                color: location.value.trim().length > 0 ? Theme.textMain : Theme.textSecondary
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.WrapAnywhere
            }
        }
        AppActionButton {
            objectName: "pick:" + location.field
            visible: location.mode === "file" && form.viewModel.fileLocationsOffered
            label: location.pickLabel
            variant: 2
            enabled_: !form.viewModel.saving
            onPressed: function() { form.viewModel.pickFile(location.field) }
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14

        ProgressBar {
            visible: form.viewModel.saving
            indeterminate: true
            width: parent.width
        }
        AppModalDragHandle {
            visible: !form.viewModel.saving
        }

        // ---- Type picker
        Column {
            objectName: "typePicker"
            visible: form.kind === ""
            width: parent.width
            spacing: 12
            Item {
                width: parent.width
                height: header.implicitHeight
                Column {
                    id: header
                    width: parent.width - 48
                    spacing: 4
                    AppText {
                        text: form.t.addSource
                        style: Theme.titleBold
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: form.t.chooseHowYouConnect
                        color: Theme.textSecondary
                        width: parent.width
                        wrapMode: Text.Wrap
                    }
                }
                IconButton {
                    objectName: "addSourceClose"
                    visible: !form.viewModel.tvShell
                    anchors.right: parent.right
                    iconName: "close"
                    enabled: !form.viewModel.saving
                    tip: form.t.cancel
                    onClicked: form.viewModel.close()
                }
            }
            Repeater {
                model: form.viewModel.typeSections
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: parent.width
                    spacing: 6
                    Divider {
                        visible: section.modelData.secondary
                        width: parent.width
                        color: Theme.outline
                    }
                    AppText {
                        text: section.modelData.label
                        color: section.modelData.secondary ? Theme.textHint : Theme.textSecondary
                        style: Theme.smallStrong
                    }
                    Rectangle {
                        width: parent.width
                        height: tiles.implicitHeight
                        radius: Theme.radiusXl
                        color: "transparent"
                        border.color: section.modelData.secondary ? Theme.divider : Theme.outline
                        Column {
                            id: tiles
                            width: parent.width
                            Repeater {
                                model: section.modelData.options
                                delegate: ItemDelegate {
                                    id: tile
                                    required property var modelData
                                    required property int index
                                    objectName: "typeTile:" + modelData.kind
                                    width: tiles.width
                                    height: 64
                                    focus: section.index === 0 && index === 0
                                    focusPolicy: Qt.StrongFocus
                                    enabled: !form.viewModel.saving
                                    highlighted: hovered
                                    Accessible.name: modelData.title
                                    onClicked: form.viewModel.chooseKind(modelData.kind)
                                    Keys.onReturnPressed: form.viewModel.chooseKind(modelData.kind)
                                    Keys.onEnterPressed: form.viewModel.chooseKind(modelData.kind)
                                    Keys.onSpacePressed: form.viewModel.chooseKind(modelData.kind)
                                    // The arrows walk the tiles as Tab does.
                                    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                    contentItem: Item {
                                        AppIcon {
                                            id: tileIcon
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: tile.modelData.icon
                                            color: section.modelData.secondary ? Theme.textSecondary : Theme.accentBright
                                        }
                                        Column {
                                            anchors.left: tileIcon.right
                                            anchors.leftMargin: 12
                                            anchors.right: chevron.left
                                            anchors.verticalCenter: parent.verticalCenter
                                            Text {
                                                horizontalAlignment: Text.AlignLeft
                                                text: tile.modelData.title
                                                color: Theme.textMain
                                                font.weight: section.modelData.secondary ? Font.Normal : Font.DemiBold
                                            }
                                            AppText {
                                                width: parent.width
                                                text: tile.modelData.subtitle
                                                color: Theme.textSecondary
                                                style: Theme.small
                                                maximumLineCount: 2
                                                elide: Text.ElideRight
                                                wrapMode: Text.Wrap
                                            }
                                        }
                                        AppIcon {
                                            id: chevron
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: "chevron_right"
                                            color: Theme.textSecondary
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // ---- Fields of the kind
        Column {
            objectName: "credentialsForm"
            visible: form.kind !== ""
            width: parent.width
            spacing: 12

            Row {
                spacing: 8
                IconButton {
                    objectName: "backButton"
                    iconName: "arrow_back"
                    enabled: !form.viewModel.saving
                    tip: form.t.back
                    onClicked: form.viewModel.back()
                    // On a remote a stop above the first field; OK goes back.
                    TvFocus.stop: form.viewModel.tvShell
                    TvFocus.enabled: enabled
                    Keys.onPressed: (event) => {
                        if (!form.viewModel.tvShell)
                            return
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
                            event.accepted = true
                            if (!event.isAutoRepeat)
                                clicked()
                        }
                    }
                    Rectangle {
                        objectName: "tvFocusRing"
                        anchors.fill: parent
                        visible: form.viewModel.tvShell && parent.activeFocus
                        radius: Theme.radiusSm
                        color: "transparent"
                        border.width: Theme.tv.focusRing
                        border.color: Theme.white
                    }
                }
                AppText {
                    objectName: "formTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: form.viewModel.title
                    style: Theme.titleBold
                }
            }

            Column {
                visible: !form.plex
                width: parent.width
                spacing: 4
                AppText {
                    text: form.t.displayName
                    color: Theme.textSecondary
                    style: Theme.small
                }
                KivoTextField {
                    id: nameField
                    objectName: "nameField"
                    width: parent.width
                    text: form.viewModel.name
                    enabled: !form.viewModel.saving
                    onTextEdited: form.viewModel.name = text
                }
            }

            Column {
                objectName: "sourceColorField"
                visible: form.viewModel.editing
                width: parent.width
                spacing: 6
                AppText {
                    text: form.t.sourceColor
                    color: Theme.textSecondary
                    style: Theme.small
                }
                SourceColorSwatchRow {
                    width: parent.width
                    current: form.viewModel.sourceColor
                    onPicked: function(value) { form.viewModel.chooseColor(value) }
                }
            }

            // m3u
            LocationField {
                visible: form.kind === "m3u"
                field: "playlist"
                mode: form.viewModel.playlistMode
                value: form.viewModel.playlist
                label: form.t.m3uUrl
                hint: "https://…/playlist.m3u"
                pickLabel: form.t.pickM3u
            }
            // xmltv
            LocationField {
                visible: form.kind === "xmltv"
                field: "epg"
                mode: form.viewModel.epgMode
                value: form.viewModel.epg
                label: form.t.epgXmlUrl
                hint: "https://example.com/epg.xml"
                pickLabel: form.t.pickXmltv
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                visible: form.kind === "xmltv"
                width: parent.width
                text: form.t.xmltvEpgSubtitle
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            // ---- Plex steps above the guide fields
            Column {
                objectName: "plexLanding"
                visible: form.plex && form.plexStep === "landing"
                width: parent.width
                spacing: 12
                Text {
                    horizontalAlignment: Text.AlignLeft
                    width: parent.width
                    text: form.t.plexAccountSignInHelp
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                AppActionButton {
                    objectName: "plexSignIn"
                    expand: true
                    icon: "person"
                    label: form.t.signInWithPlex
                    enabled_: !form.viewModel.saving
                    onPressed: function() { form.viewModel.startPlexSignIn() }
                }
                AppActionButton {
                    objectName: "plexUseManual"
                    variant: 3
                    label: form.t.useServerUrlToken
                    enabled_: !form.viewModel.saving
                    onPressed: function() { form.viewModel.usePlexServerUrlToken() }
                }
            }
            Column {
                objectName: "plexWaiting"
                visible: form.plex && form.plexStep === "waiting"
                width: parent.width
                spacing: 12
                Text {
                    horizontalAlignment: Text.AlignLeft
                    width: parent.width
                    text: "In the browser: sign in (if needed) and allow KIVO as a player. Then switch back to this app — sign-in finishes here, not in the browser."
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                TextEdit {
                    objectName: "plexCode"
                    visible: form.viewModel.plexCode.length > 0
                    readOnly: true
                    selectByMouse: true
                    text: "Code: " + form.viewModel.plexCode
                    color: Theme.textMain
                    selectionColor: Theme.accent
                    font.bold: true
                    font.letterSpacing: 1.2
                    font.pixelSize: Theme.titleBold.size
                }
                Flow {
                    visible: form.viewModel.plexCode.length > 0
                    width: parent.width
                    spacing: 8
                    AppActionButton {
                        objectName: "plexOpenSignIn"
                        icon: "open_in_new"
                        label: form.t.openPlexSignIn
                        onPressed: function() { form.viewModel.openPlexSignIn() }
                    }
                    AppActionButton {
                        objectName: "plexImBack"
                        variant: 1
                        label: "I'm back — continue"
                        onPressed: function() { form.viewModel.nudgePlexSignIn() }
                    }
                }
                BusyIndicator {
                    running: visible
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                AppActionButton {
                    objectName: "plexWaitingCancel"
                    variant: 3
                    label: form.t.cancel
                    onPressed: function() { form.viewModel.cancelPlexSignIn() }
                }
            }
            LabeledField {
                objectName: "plexNameField"
                visible: form.plex && (form.plexStep === "picker" || form.plexStep === "manual")
                label: form.plexStep === "picker" ? "Display name (optional)" : form.t.displayName
                hint: form.plexStep === "picker" ? form.t.defaultsToServerName : ""
                value: form.viewModel.name
                onEdited: function(text) { form.viewModel.name = text }
            }
            LabeledField {
                objectName: "plexServerField"
                visible: form.plex && form.plexStep === "manual"
                label: "Plex server URL"
                hint: "http://192.168.1.10:32400"
                value: form.viewModel.server
                url: true
                onEdited: function(text) { form.viewModel.server = text }
            }
            LabeledField {
                objectName: "plexTokenField"
                visible: form.plex && form.plexStep === "manual"
                label: "X-Plex-Token"
                value: form.viewModel.password
                obscure: true
                help: form.viewModel.editing ? form.t.leaveBlankKeepPassword : ""
                onEdited: function(text) { form.viewModel.password = text }
                onSubmitted: function() { if (!form.viewModel.saving) form.viewModel.save() }
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                visible: form.plex && form.plexStep === "manual"
                width: parent.width
                text: form.t.useServerUrlTokenHelp
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }

            // server-based kinds
            LabeledField {
                objectName: "serverField"
                visible: ["xtream", "stalker", "jellyfin", "emby"].indexOf(form.kind) >= 0
                label: form.kind === "stalker" ? form.t.portalUrl : form.t.serverUrl
                hint: form.kind === "stalker" ? "http://host:port/c/"
                      : form.kind === "xtream" ? "http://host:port" : "http://host:8096"
                value: form.viewModel.server
                url: true
                onEdited: function(text) { form.viewModel.server = text }
            }
            LabeledField {
                objectName: "alternateServerField"
                visible: form.kind === "xtream"
                label: "Samsung / LG DNS (optional)"
                hint: "http://host for IPTV Smarters"
                value: form.viewModel.alternateServer
                url: true
                onEdited: function(text) { form.viewModel.alternateServer = text }
            }
            LabeledField {
                objectName: "usernameField"
                visible: ["xtream", "stalker", "jellyfin", "emby"].indexOf(form.kind) >= 0
                label: form.kind === "stalker" ? form.t.macAddress : form.t.username
                value: form.viewModel.username
                onEdited: function(text) { form.viewModel.username = text }
            }
            LabeledField {
                objectName: "passwordField"
                visible: ["xtream", "stalker", "jellyfin", "emby"].indexOf(form.kind) >= 0
                label: form.kind === "stalker" ? form.t.serialOptional : form.t.password
                value: form.viewModel.password
                obscure: true
                help: form.viewModel.editing ? form.t.leaveBlankKeepPassword : ""
                onEdited: function(text) { form.viewModel.password = text }
                onSubmitted: function() { if (!form.viewModel.saving) form.viewModel.save() }
            }
            Switch {
                objectName: "vodSwitch"
                visible: form.kind === "xtream"
                width: parent.width
                text: form.t.includeXtreamVod + "\n" + form.t.includeXtreamVodSubtitle
                checked: form.viewModel.vodEnabled
                enabled: !form.viewModel.saving
                onToggled: form.viewModel.vodEnabled = checked
            }
            // the guide of a live kind
            LiveEpgSourcePicker {
                tvShell: form.viewModel.tvShell
                visible: form.viewModel.showsGuideFields
                         && (!form.plex || form.plexStep === "picker" || form.plexStep === "manual")
                width: parent.width
                pickerModel: form.viewModel.guidePicker
                LocationField {
                    field: "epg"
                    mode: form.viewModel.epgMode
                    value: form.viewModel.epg
                    label: form.t.epgXmlUrl
                    hint: "https://example.com/epg.xml"
                    pickLabel: form.t.pickXmltv
                }
            }
            // ---- Plex server picker below the guide fields
            Column {
                id: plexPicker
                objectName: "plexPicker"
                visible: form.plex && form.plexStep === "picker"
                width: parent.width
                spacing: 8
                component PickerTile: ItemDelegate {
                    id: pickerTile
                    property string iconName
                    property string title
                    property string detail
                    property bool strong: false
                    width: plexPicker.width
                    height: 64
                    focusPolicy: Qt.StrongFocus
                    enabled: !form.viewModel.saving
                    highlighted: hovered
                    Accessible.name: title
                    background: Rectangle {
                        radius: Theme.radiusLg
                        color: pickerTile.highlighted || pickerTile.activeFocus ? Theme.high : Theme.raised
                        border.color: pickerTile.activeFocus ? Theme.accent : Theme.outline
                    }
                    contentItem: Item {
                        AppIcon {
                            id: pickerIcon
                            anchors.verticalCenter: parent.verticalCenter
                            name: pickerTile.iconName
                            color: Theme.accentBright
                        }
                        Column {
                            anchors.left: pickerIcon.right
                            anchors.leftMargin: 12
                            anchors.right: pickerChevron.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                width: parent.width
                                text: pickerTile.title
                                color: Theme.textMain
                                font.weight: pickerTile.strong ? Font.Bold : Font.DemiBold
                                elide: Text.ElideRight
                            }
                            AppText {
                                width: parent.width
                                text: pickerTile.detail
                                color: Theme.textSecondary
                                style: Theme.small
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                            }
                        }
                        AppIcon {
                            id: pickerChevron
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            color: Theme.textSecondary
                        }
                    }
                }
                PickerTile {
                    objectName: "plexFastLive"
                    visible: form.viewModel.plexSignedIn
                    iconName: "live_tv"
                    title: form.t.plexLiveTv
                    detail: form.t.plexLiveTvFastSubtitle
                    onClicked: form.viewModel.pickPlexFastLive()
                    Keys.onReturnPressed: form.viewModel.pickPlexFastLive()
                }
                AppText {
                    objectName: "plexNoServers"
                    visible: form.viewModel.plexServers.length === 0
                    text: form.t.noPlexServersFound
                    color: Theme.textSecondary
                }
                Repeater {
                    model: form.viewModel.plexServers
                    delegate: PickerTile {
                        required property var modelData
                        required property int index
                        objectName: "plexServer:" + index
                        iconName: "dns"
                        title: modelData.name
                        detail: modelData.detail
                        strong: true
                        onClicked: form.viewModel.pickPlexServer(index)
                        Keys.onReturnPressed: form.viewModel.pickPlexServer(index)
                    }
                }
                AppActionButton {
                    objectName: "plexPickerCancel"
                    variant: 3
                    label: form.t.cancel
                    enabled_: !form.viewModel.saving
                    onPressed: function() { form.viewModel.cancelPlexSignIn() }
                }
                Column {
                    visible: form.viewModel.saving
                    width: parent.width
                    spacing: 6
                    BusyIndicator {
                        running: visible
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: form.t.connectingAndSyncing
                        color: Theme.textSecondary
                    }
                }
            }

            // custom
            LocationField {
                visible: form.kind === "custom"
                field: "catalog"
                mode: form.viewModel.catalogMode
                value: form.viewModel.catalog
                label: form.t.catalogJsonUrl
                hint: "https://…/catalog.json"
                pickLabel: form.t.pickJsonCatalog
            }
            AppText {
                visible: form.kind === "custom"
                width: parent.width
                text: "Expects { \"name\", \"items\": [{ \"id\", \"title\", \"playUrl\", … }] } or a bare array of items. Local files are v1 bulk dumps only."
                color: Theme.textSecondary
                style: Theme.small
                wrapMode: Text.Wrap
            }
            Column {
                objectName: "tokenSection"
                visible: form.kind === "custom"
                width: parent.width
                spacing: 6
                ItemDelegate {
                    objectName: "tokenSectionHeader"
                    width: parent.width
                    onClicked: form.viewModel.catalogTokenExpanded = !form.viewModel.catalogTokenExpanded
                    contentItem: Column {
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: form.t.accessToken
                            color: Theme.textMain
                        }
                        AppText {
                            objectName: "tokenSubtitle"
                            text: form.viewModel.catalogTokenSubtitle
                            color: Theme.textSecondary
                            style: Theme.small
                        }
                    }
                }
                LabeledField {
                    objectName: "tokenField"
                    visible: form.viewModel.catalogTokenExpanded
                    label: form.t.accessToken
                    hint: "Bearer token / API key"
                    value: form.viewModel.password
                    obscure: true
                    help: form.viewModel.editing ? form.t.leaveBlankKeepPassword : ""
                    onEdited: function(text) { form.viewModel.password = text }
                }
            }

            // Message line and mismatch actions
            Text {
                objectName: "errorLine"
                horizontalAlignment: Text.AlignLeft
                visible: form.viewModel.error.length > 0
                width: parent.width
                text: form.viewModel.error
                color: Theme.accentLabel
                wrapMode: Text.Wrap
            }
            Flow {
                width: parent.width
                spacing: 8
                AppActionButton {
                    objectName: "mismatchSwitch"
                    visible: form.viewModel.mismatchSwitchLabel.length > 0
                    label: form.viewModel.mismatchSwitchLabel
                    variant: 2
                    enabled_: !form.viewModel.saving
                    onPressed: function() { form.viewModel.applyMismatchSuggestion() }
                }
                AppActionButton {
                    objectName: "continueAsM3u"
                    visible: form.viewModel.offersContinueAsM3u
                    label: form.t.addAsM3uPlaylist
                    variant: 2
                    enabled_: !form.viewModel.saving
                    onPressed: function() { form.viewModel.continueAsM3u() }
                }
            }

            AppActionButton {
                objectName: "saveButton"
                visible: !form.plex || form.plexStep === "manual"
                expand: true
                label: form.viewModel.saveLabel
                busy: form.viewModel.saving
                enabled_: !form.viewModel.saving
                onPressed: function() { form.viewModel.save() }
            }
            AppActionButton {
                objectName: "plexSignInInstead"
                visible: form.plex && form.plexStep === "manual" && form.viewModel.editing
                variant: 3
                label: form.t.signInWithPlex
                enabled_: !form.viewModel.saving
                onPressed: function() { form.viewModel.signInWithPlexInstead() }
            }
        }
    }
}
