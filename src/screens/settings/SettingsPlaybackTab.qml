import QtQuick
import QtQuick.Controls
import Kivo

// The Playback tab: skipping, downloads and catch-up padding, media-server
// and live quality, track languages, captions, the decoder and
// deinterlacing, the cast fallback and the player hints. Every value and
// every change goes through the view model.
FocusScope {
    id: tab
    objectName: "settingsPlaybackTab"
    required property KivoRouter router
    required property Texts texts
    property QtObject app: ApplicationWindow.window
    readonly property var t: texts.current
    readonly property alias model: vm
    focus: true

    SettingsPlaybackTabModel {
        id: vm
        texts: tab.texts
        router: tab.router
        library: tab.app ? tab.app.library : null
        playback: tab.app ? tab.app.playback : null
        modals: tab.app ? tab.app.modals : null
    }

    // A section's title in the large section-title style and its muted help.
    component SectionHead: Column {
        property string title
        property string help
        width: parent ? parent.width : 0
        spacing: 6
        AppText {
            width: parent.width
            text: parent.title
            style: Theme.titleStrong
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            visible: text.length > 0
            text: parent.help
            color: Theme.textSecondary
            style: Theme.body
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
    }

    // A switch row bound to one boolean of the library.
    component LibrarySwitch: SettingsSwitchListTile {
        id: librarySwitch
        required property QtObject tabModel
        property string key
        objectName: "playbackSwitch:" + key
        width: parent ? parent.width : 0
        contentPadding: 0
        value: tabModel.switches[key] === true
        // The probe reads the switch's position as `selected`.
        readonly property bool selected: effectiveValue
        onChanged: (v) => librarySwitch.tabModel.setSwitch(librarySwitch.key, v)
    }

    // Whole minutes between 0 and 15 with a minus and a plus button.
    component MinuteStepper: Row {
        id: stepper
        property string name
        property string label
        property int minutes
        property string valueText
        property bool tvShell: false
        signal step(int delta)
        spacing: 8
        height: 48
        AppText {
            width: 72
            anchors.verticalCenter: parent.verticalCenter
            text: stepper.label
            style: Theme.item
            elide: Text.ElideRight
        }
        StepButton {
            objectName: stepper.name + "Minus"
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\u2212"
            tip: stepper.label + " \u2212"
            active: stepper.minutes > 0
            tvShell: stepper.tvShell
            onPressed: stepper.step(-1)
        }
        AppText {
            objectName: stepper.name + "Value"
            width: 64
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: stepper.valueText
            style: Theme.itemStrong
        }
        StepButton {
            objectName: stepper.name + "Plus"
            anchors.verticalCenter: parent.verticalCenter
            glyph: "+"
            tip: stepper.label + " +"
            active: stepper.minutes < 15
            tvShell: stepper.tvShell
            onPressed: stepper.step(1)
        }
    }

    // An outlined round button of a stepper.
    component StepButton: FocusScope {
        id: button
        property string glyph
        property string tip
        property bool active: true
        property bool tvShell: false
        signal pressed()
        width: 40
        height: 40
        activeFocusOnTab: active && !button.tvShell
        Accessible.role: Accessible.Button
        Accessible.name: tip
        opacity: active ? 1 : 0.4
        function press() { if (button.active) button.pressed() }
        Keys.onReturnPressed: press()
        Keys.onEnterPressed: press()
        Keys.onSpacePressed: press()
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: stepHover.hovered && button.active ? Theme.raised : "transparent"
            border.width: button.activeFocus && !button.tvShell ? 2 : 1.5
            border.color: button.activeFocus && !button.tvShell ? Theme.accent : Theme.textSecondary
        }
        AppText {
            anchors.centerIn: parent
            text: button.glyph
            style: Theme.title
        }
        TvFocusable {
            anchors.fill: parent
            visible: button.tvShell
            enabled: button.tvShell
            disabled: !button.active
            borderRadius: Theme.radiusPanel
            onSelected: button.press()
        }
        HoverHandler {
            id: stepHover
            enabled: !button.tvShell
            cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
        TapHandler {
            enabled: !button.tvShell
            onTapped: button.press()
        }
    }

    Flickable {
        id: list
        objectName: "settingsPlaybackList"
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
            spacing: 28

            // 1. Skipping.
            Column {
                objectName: "playbackSectionSkip"
                width: parent.width
                SectionHead { title: tab.t.skipIntroCredits; help: tab.t.skipIntroCreditsHelp }
                LibrarySwitch {
                    tabModel: vm; key: "autoSkipIntro"; title: tab.t.autoSkipIntro; focus: true }
                LibrarySwitch {
                    tabModel: vm; key: "autoSkipRecap"; title: tab.t.autoSkipRecap }
                LibrarySwitch {
                    tabModel: vm; key: "autoSkipCredits"; title: tab.t.autoSkipCredits }
            }

            // 2. Downloads and catch-up padding.
            Column {
                objectName: "playbackSectionDownloads"
                width: parent.width
                SectionHead { title: tab.t.downloads; help: tab.t.downloadsHelp }
                LibrarySwitch {
                    tabModel: vm
                    key: "wifiOnly"
                    visible: vm.showWifiOnly
                    title: tab.t.downloadWifiOnly
                    subtitle: tab.t.downloadWifiOnlySubtitle
                }
                LibrarySwitch {
                    tabModel: vm; key: "downloadAheadWhileWatching"; title: tab.t.downloadAheadWhileWatching }
                Column {
                    objectName: "episodesAhead"
                    visible: vm.downloadAhead
                    width: parent.width
                    topPadding: 4
                    spacing: 8
                    AppText {
                        text: tab.t.episodesAhead
                        color: Theme.textSecondary
                        style: Theme.body
                    }
                    SettingsSegmentedControl {
                        objectName: "aheadSelector"
                        width: 5 * 64
                        tvShell: vm.tvShell
                        segments: vm.aheadCountLabels.map((label) => ({ icon: "", label: label }))
                        // No segment for a stored count that is none of the choices.
                        selected: vm.aheadCountIndex
                        onChosen: (index) => vm.chooseAheadCount(index)
                    }
                }
                LibrarySwitch {
                    tabModel: vm
                    key: "removeAfterWatch"
                    title: tab.t.removeAfterWatching
                    subtitle: tab.t.removeAfterWatchingSubtitle
                }
                LibrarySwitch {
                    tabModel: vm
                    key: "downloadNewOnUpdate"
                    title: tab.t.downloadNewEpisodesMyList
                    subtitle: tab.t.downloadNewEpisodesMyListSubtitle
                }
                Item { width: 1; height: 12 }
                AppText {
                    text: tab.t.defaultCatchupPadding
                    color: Theme.textSecondary
                    style: Theme.body
                }
                MinuteStepper {
                    name: "padBefore"
                    label: tab.t.before
                    minutes: vm.padBeforeMinutes
                    valueText: vm.padBeforeText
                    tvShell: vm.tvShell
                    onStep: (delta) => vm.stepPadding(true, delta)
                }
                MinuteStepper {
                    name: "padAfter"
                    label: tab.t.after
                    minutes: vm.padAfterMinutes
                    valueText: vm.padAfterText
                    tvShell: vm.tvShell
                    onStep: (delta) => vm.stepPadding(false, delta)
                }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:downloads"
                    icon: "download"
                    title: tab.t.downloads
                    subtitle: tab.t.downloadsLinkSubtitle
                    onOpened: vm.openDownloads()
                }
            }

            // 3. Media servers.
            Column {
                objectName: "playbackSectionMediaServers"
                width: parent.width
                spacing: 4
                SectionHead { title: tab.t.capabilityMediaServers; help: tab.t.mediaServersHelp }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:streamQuality"
                    title: tab.t.streamQuality
                    subtitle: vm.mediaServerQualityLabel
                    onOpened: vm.pickMediaServerQuality()
                }
            }

            // 4. Live TV.
            Column {
                objectName: "playbackSectionLive"
                width: parent.width
                spacing: 4
                SectionHead { title: tab.t.liveQualityMode; help: tab.t.liveQualityModeHelp }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:liveQuality"
                    title: tab.t.liveQualityMode
                    subtitle: vm.liveQualityLabel
                    onOpened: vm.pickLiveQualityMode()
                }
            }

            // 5. Audio and subtitles.
            Column {
                objectName: "playbackSectionTracks"
                width: parent.width
                spacing: 4
                SectionHead { title: tab.t.audioAndSubtitles; help: tab.t.audioSubtitlesHelp }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:subtitles"
                    title: tab.t.preferredSubtitles
                    subtitle: vm.subtitleSummary
                    onOpened: vm.pickSubtitleLanguage()
                }
                LibrarySwitch {
                    tabModel: vm
                    key: "rememberLastSubtitlePick"
                    title: tab.t.rememberLastSubtitlePick
                    subtitle: tab.t.rememberLastSubtitlePickSubtitle
                }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:audio"
                    title: tab.t.audio
                    subtitle: vm.audioSummary
                    onOpened: vm.pickAudioMode()
                }
                LibrarySwitch {
                    tabModel: vm
                    key: "rememberLastAudioPick"
                    title: tab.t.rememberLastAudioPick
                    subtitle: tab.t.rememberLastAudioPickSubtitle
                }
            }

            // 6. Captions.
            Column {
                objectName: "playbackSectionCaptions"
                width: parent.width
                spacing: 4
                SectionHead { title: tab.t.captions; help: tab.t.captionsHelp }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:captionStyle"
                    icon: "subtitles"
                    title: tab.t.captionStyle
                    subtitle: tab.t.captionStyleSubtitle
                    onOpened: vm.openCaptionStyle()
                }
            }

            // 7. Decoder.
            Column {
                objectName: "playbackSectionDecoder"
                width: parent.width
                spacing: 4
                SectionHead { title: tab.t.decoder; help: tab.t.decoderHelp }
                LibrarySwitch {
                    tabModel: vm
                    key: "softwareVideoDecoder"
                    title: tab.t.softwareVideoDecoder
                    subtitle: vm.decoderSubtitle
                }
                Item { visible: vm.showDeinterlace; width: 1; height: 8 }
                SettingsDestinationTile {
                    width: parent.width
                    tvShell: vm.tvShell
                    objectName: "playbackRow:deinterlace"
                    visible: vm.showDeinterlace
                    icon: "scan_lines"
                    title: tab.t.deinterlace
                    subtitle: vm.deinterlaceLabel
                    onOpened: vm.pickDeinterlaceMode()
                }
                AppText {
                    objectName: "deinterlaceHelp"
                    visible: vm.showDeinterlace
                    x: 56
                    width: parent.width - 56
                    text: tab.t.deinterlaceHelp
                    color: Theme.textSecondary
                    style: Theme.detail
                    wrapMode: Text.Wrap
                }
            }

            // 8. Casting.
            Column {
                objectName: "playbackSectionCast"
                width: parent.width
                SectionHead { title: tab.t.googleCast; help: tab.t.castServerTranscodeFallbackHelp }
                LibrarySwitch {
                    tabModel: vm; key: "castServerTranscodeFallback"; title: tab.t.castServerTranscodeFallback }
            }

            // 9. Player hints.
            Column {
                objectName: "playbackSectionPlayer"
                width: parent.width
                spacing: 8
                SectionHead { title: tab.t.playerSection }
                SettingsInfoTile {
                    width: parent.width
                    icon: "fast_forward"
                    title: tab.t.holdSidesFor2x
                    subtitle: tab.t.holdSidesFor2xSubtitle
                }
                SettingsInfoTile {
                    width: parent.width
                    icon: "touch_app"
                    title: tab.t.doubleTapSeek
                    subtitle: tab.t.doubleTapSeekSubtitle
                }
                SettingsInfoTile {
                    width: parent.width
                    icon: "lock"
                    title: tab.t.lockControls
                    subtitle: tab.t.lockControlsSubtitle
                }
            }
        }
    }
}
