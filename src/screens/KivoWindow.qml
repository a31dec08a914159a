import QtQuick
import QtQuick.Controls
import Kivo

// The one application window: the root navigator over the whole window.
ApplicationWindow {
    id: window
    objectName: "kivoWindow"
    required property KivoRouter router
    required property LibraryProvider library
    required property PlaybackProvider playback
    required property Texts texts
    required property AppScaffoldMessenger messenger
    required property AppModalHost modals
    required property ProfileProvider profiles
    required property ParentalLockProvider parental
    required property ShellActions shellActions
    // Item action lists and play helpers for the screens.
    property ItemActions itemActions: null
    property CaptionStyleProvider captionStyle: null
    property SportsProvider sports: null
    // The multi-view state (the player's multi-view entry looks it up here).
    property QtObject multiView: null
    // The first-run screen's model, when the app gives one.
    property WelcomeScreenModel welcome: null

    title: "KIVO"
    // Shown by the app in a turn after the one that builds it.
    visible: false
    width: 1280
    height: 720
    minimumWidth: 960
    minimumHeight: 600
    color: Theme.scaffold
    // A right-to-left language (Arabic) mirrors the whole layout.
    readonly property bool rightToLeft: Qt.locale(texts.languageCode).textDirection === Qt.RightToLeft
    LayoutMirroring.enabled: rightToLeft
    LayoutMirroring.childrenInherit: true

    ShellViewModel {
        id: shellModel
        router: window.router
        library: window.library
        texts: window.texts
    }

    // The window's first frame is drawn empty, which is cheap, and the
    // content is built after it (the app clears `contentHeld`): the first
    // frame blocks this thread until it is drawn.
    property bool contentHeld: true
    // Parts of the content that may come a frame later (the home's shelves)
    // are built in a turn after the first frame with the rest is shown (the
    // app clears `laterContentHeld`).
    property bool laterContentHeld: true

    // Outermost first: the TV layout's key layer, the profile veil, the
    // parental veil, the desktop layout's keys, the mini player dock, then
    // the routed content.
    Loader {
        id: content
        objectName: "windowContent"
        anchors.fill: parent
        focus: true
        active: !window.contentHeld
        sourceComponent: Component {
            TvShellShortcuts {
                anchors.fill: parent
                router: window.router
                playback: window.playback

                ProfileLockOverlay {
                    anchors.fill: parent
                    profiles: window.profiles
                    texts: window.texts
                    actions: window.shellActions

                    ParentalUnlockOverlay {
                        anchors.fill: parent
                        parental: window.parental
                        texts: window.texts

                        DesktopShortcuts {
                            anchors.fill: parent
                            router: window.router
                            messenger: window.messenger
                            modals: window.modals

                            PersistentMiniPlayer {
                                anchors.fill: parent
                                router: window.router
                                playback: window.playback
                                texts: window.texts

                                RouteStack {
                                    id: rootStack
                                    objectName: "rootStack"
                                    anchors.fill: parent
                                    router: window.router
                                    shell: shellModel
                                    texts: window.texts
                                    scope: -1
                                }
                                ProfileSyncBanner {
                                    profiles: window.profiles
                                    router: window.router
                                    texts: window.texts
                                    useRail: !shellModel.tvShell
                                    railWidth: shellModel.railWidth(shellModel.isExtended(window.width))
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    AppModalLayer {
        host: window.modals
        tvShell: shellModel.tvShell
    }
    SnackBarHost {
        messenger: window.messenger
    }
}
