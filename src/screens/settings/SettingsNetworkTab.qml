import QtQuick
import QtQuick.Controls
import Kivo

// The Network tab: the proxy form, its provider presets and routes, and
// Save, which stores the form and tests the proxy. The form lives in the
// view model until Save.
FocusScope {
    id: tab
    objectName: "settingsNetworkTab"
    required property KivoRouter router
    required property Texts texts
    property QtObject app: ApplicationWindow.window
    readonly property var t: texts.current
    readonly property alias model: vm
    focus: true

    SettingsNetworkTabModel {
        id: vm
        texts: tab.texts
        library: tab.app ? tab.app.library : null
    }

    // One preset row: the radio mark, title and subtitle; the selected
    // service's row also shows the credentials hint and its link.
    component PresetRow: FocusScope {
        id: presetRow
        required property var modelData
        required property int index
        required property bool selected
        required property string hint
        readonly property bool expanded: selected && modelData.expandable
        objectName: "proxyPreset:" + index
        width: parent ? parent.width : 0
        implicitHeight: rowColumn.implicitHeight + (expanded ? 24 : 20)
        activeFocusOnTab: !vm.tvShell
        Accessible.role: Accessible.RadioButton
        Accessible.name: modelData.title
        Accessible.checked: selected
        Keys.onReturnPressed: vm.applyPreset(index)
        Keys.onSpacePressed: vm.applyPreset(index)

        Rectangle {
            anchors.fill: parent
            color: presetRow.selected ? Theme.alpha(Theme.accent, 0.2) : "transparent"
            border.width: presetRow.activeFocus && !vm.tvShell ? 2 : 0
            border.color: Theme.accent
            Behavior on color { ColorAnimation { duration: AppMotion.disabled ? 0 : 200 } }
        }
        TvFocusable {
            anchors.fill: parent
            visible: vm.tvShell
            enabled: vm.tvShell
            onSelected: vm.applyPreset(presetRow.index)
        }
        Row {
            id: rowColumn
            x: 12
            y: presetRow.expanded ? 12 : 10
            width: presetRow.width - 20
            spacing: 12
            Item {
                width: 22
                height: 22
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: presetRow.selected ? Theme.accent : Theme.textSecondary
                }
                Rectangle {
                    visible: presetRow.selected
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: width / 2
                    color: Theme.accent
                }
            }
            Column {
                width: rowColumn.width - 34
                spacing: 2
                AppText {
                    width: parent.width
                    text: presetRow.modelData.title
                    style: Theme.bodyStrong
                    elide: Text.ElideRight
                }
                AppText {
                    width: parent.width
                    text: presetRow.modelData.subtitle
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
                Item { visible: presetRow.expanded && presetRow.hint.length > 0; width: 1; height: 6 }
                AppText {
                    objectName: "proxyPresetHint:" + presetRow.index
                    visible: presetRow.expanded && presetRow.hint.length > 0
                    width: parent.width
                    text: presetRow.hint
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
                Item { visible: presetRow.expanded; width: 1; height: 8 }
                OpenLinkButton {
                    objectName: "proxyGetCredentials:" + presetRow.index
                    visible: presetRow.expanded
                    label: tab.t.proxyGetCredentials
                    onOpen: vm.openCredentials(presetRow.index)
                }
            }
        }
        TapHandler {
            enabled: !vm.tvShell
            onTapped: vm.applyPreset(presetRow.index)
        }
    }

    Flickable {
        id: list
        objectName: "settingsNetworkList"
        anchors.fill: parent
        clip: true
        contentHeight: content.implicitHeight + 8 + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ListWheel { view: list; rowHeight: 64 }

        // Keeps the focused row in view as the keys move the focus.
        function reveal(item) {
            if (!item || !content.contains(content.mapFromItem(item, 0, 0)))
                return
            const top = item.mapToItem(content, 0, 0).y + content.y
            const bottom = top + item.height
            if (top < contentY + 8)
                contentY = Math.max(0, top - 8)
            else if (bottom > contentY + height - 8)
                contentY = Math.min(Math.max(0, contentHeight - height), bottom - height + 8)
        }
        Connections {
            target: tab.Window.window
            function onActiveFocusItemChanged() { list.reveal(tab.Window.activeFocusItem) }
        }

        Column {
            id: content
            x: 16
            y: 8
            width: list.width - 32

            AppText {
                width: parent.width
                text: tab.t.networkProxy
                style: Theme.titleStrong
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 6 }
            AppText {
                width: parent.width
                text: tab.t.networkProxyHelp
                color: Theme.textSecondary
                style: Theme.body
                lineHeight: 1.3
                wrapMode: Text.Wrap
            }
            SettingsSwitchListTile {
                id: useProxy
                objectName: "networkUseProxy"
                width: parent.width
                contentPadding: 0
                focus: true
                title: tab.t.useProxy
                subtitle: vm.enabledSubtitle
                value: vm.enabled
                readonly property bool selected: effectiveValue
                onChangedImmediate: (v) => vm.enabled = v
            }

            Column {
                objectName: "networkProxyForm"
                width: parent.width
                visible: vm.enabled
                Item { width: 1; height: 8 }
                AppText {
                    text: tab.t.proxyProviderPreset
                    style: Theme.subtitleStrong
                }
                Item { width: 1; height: 8 }
                Rectangle {
                    objectName: "proxyPresetList"
                    width: parent.width
                    height: presetColumn.implicitHeight
                    radius: Theme.radiusField
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.outline
                    clip: true
                    Column {
                        id: presetColumn
                        width: parent.width
                        Repeater {
                            model: vm.presetRows
                            delegate: Column {
                                id: presetCell
                                required property var modelData
                                required property int index
                                width: presetColumn.width
                                Rectangle {
                                    visible: presetCell.index > 0
                                    width: parent.width
                                    height: 1
                                    color: Theme.divider
                                }
                                PresetRow {
                                    modelData: presetCell.modelData
                                    index: presetCell.index
                                    selected: vm.selectedPreset === presetCell.index
                                    hint: vm.credentialsHint
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 16 }
                SettingsSegmentedControl {
                    objectName: "networkType"
                    width: 2 * 140
                    tvShell: vm.tvShell
                    segments: [{ icon: "language", label: tab.t.proxyTypeHttp },
                               { icon: "lock", label: tab.t.proxyTypeSocks5 }]
                    selected: vm.type
                    onChosen: (index) => vm.type = index
                }
                Item { width: 1; height: 12 }
                AppText {
                    text: tab.t.host
                    color: Theme.textSecondary
                    style: Theme.detail
                    bottomPadding: 4
                }
                PlainTextField {
                    objectName: "networkHost"
                    width: parent.width
                    keyboard: 5
                    placeholderText: vm.hostHint
                    text: vm.host
                    onTextEdited: vm.host = text
                }
                Item { width: 1; height: 10 }
                AppText {
                    text: tab.t.port
                    color: Theme.textSecondary
                    style: Theme.detail
                    bottomPadding: 4
                }
                KivoTextField {
                    objectName: "networkPort"
                    width: parent.width
                    keyboard: 4
                    autocorrect: false
                    placeholderText: vm.portHint
                    text: vm.port
                    onTextEdited: vm.port = text
                }
                Item { width: 1; height: 10 }
                AppText {
                    text: vm.usernameLabel
                    color: Theme.textSecondary
                    style: Theme.detail
                    bottomPadding: 4
                }
                PlainTextField {
                    objectName: "networkUser"
                    width: parent.width
                    placeholderText: vm.credentialsHint
                    text: vm.username
                    onTextEdited: vm.username = text
                }
                Item { width: 1; height: 10 }
                AppText {
                    text: vm.passwordLabel
                    color: Theme.textSecondary
                    style: Theme.detail
                    bottomPadding: 4
                }
                PlainTextField {
                    objectName: "networkPass"
                    width: parent.width
                    obscure: true
                    text: vm.password
                    onTextEdited: vm.password = text
                }
                Item { width: 1; height: 16 }
                AppText {
                    text: tab.t.proxyRouteThrough
                    style: Theme.subtitleStrong
                }
                Item { width: 1; height: 4 }
                AppText {
                    width: parent.width
                    text: tab.t.proxyRouteThroughHelp
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: vm.routeRows
                    delegate: SettingsSwitchListTile {
                        required property var modelData
                        objectName: "networkRoute:" + modelData.key
                        width: parent.width
                        contentPadding: 0
                        title: modelData.title
                        subtitle: modelData.subtitle
                        value: vm.routes[modelData.key] === true
                        readonly property bool selected: effectiveValue
                        onChangedImmediate: (v) => vm.setRoute(modelData.key, v)
                    }
                }
            }

            Item { width: 1; height: 12 }
            AppActionButton {
                objectName: "networkSave"
                variant: 0
                label: vm.saving ? tab.t.proxyTesting : tab.t.saveProxy
                enabled_: !vm.saving
                onPressed: () => vm.save()
            }
            Item { visible: vm.statusText.length > 0; width: 1; height: 8 }
            AppText {
                objectName: "networkStatus"
                visible: text.length > 0
                width: parent.width
                text: vm.statusText
                readonly property bool error: vm.statusError
                color: vm.statusError ? Theme.accentLabel : Theme.success
                style: Theme.body
                wrapMode: Text.Wrap
            }
        }
    }
}
