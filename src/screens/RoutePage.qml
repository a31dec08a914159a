import QtQuick
import QtQuick.Controls

// One page of a navigator: the screen a route names, the plain page of a
// missing or refused extra, or, for a screen that is not built yet, a page
// with the route's title that every back gesture leaves.
Item {
    id: host
    required property var page
    required property QtObject router
    required property QtObject shell
    required property QtObject texts
    objectName: "page:" + page.path

    Loader {
        anchors.fill: parent
        Component.onCompleted: {
            if (host.page.screen === "ShellScreen") {
                // By address: the shell holds route stacks, which hold pages,
                // and a type cycle among the files would stall the type loader.
                setSource(Qt.resolvedUrl("shell/ShellScreen.qml"),
                          { router: host.router, shell: host.shell, texts: host.texts })
            } else if (host.page.screen === "SourcesScreen") {
                // The window's root objects, which the route page does not carry.
                const w = ApplicationWindow.window
                setSource(Qt.resolvedUrl("sources/SourcesScreen.qml"),
                          { router: host.router, texts: host.texts, library: w.library,
                            parental: w.parental, modals: w.modals, messenger: w.messenger })
            } else if (host.page.screen === "TvScreen") {
                const tw = ApplicationWindow.window
                setSource(Qt.resolvedUrl("tv/TvScreen.qml"),
                          { texts: host.texts, library: tw.library, actions: tw.itemActions,
                            playback: tw.playback })
            } else if (host.page.screen === "PlayerScreen") {
                const pw = ApplicationWindow.window
                setSource(Qt.resolvedUrl("player/PlayerScreen.qml"),
                          { router: host.router, texts: host.texts, playback: pw.playback,
                            messenger: pw.messenger || null,
                            modals: pw.modals || null, captionStyle: pw.captionStyle || null,
                            item: host.page.extra, pageKey: host.page.key })
            } else if (host.page.screen === "WelcomeScreen" && ApplicationWindow.window
                       && ApplicationWindow.window.welcome) {
                setSource(Qt.resolvedUrl("welcome/WelcomeScreen.qml"),
                          { model: ApplicationWindow.window.welcome, texts: host.texts })
            } else if (host.page.screen === "CaptionStyleScreen") {
                const cw = ApplicationWindow.window
                setSource(Qt.resolvedUrl("captions/CaptionStyleScreen.qml"),
                          { router: host.router, texts: host.texts, captionStyle: cw.captionStyle || null,
                            playback: cw.playback || null })
            } else if (host.page.screen === "SportsScreen") {
                const sw = ApplicationWindow.window
                setSource(Qt.resolvedUrl("sports/SportsScreen.qml"),
                          { router: host.router, texts: host.texts, sports: sw.sports || null,
                            library: sw.library, actions: sw.itemActions || null })
            } else if (host.page.screen === "CastRemoteScreen") {
                const rw = ApplicationWindow.window
                setSource(Qt.resolvedUrl("cast/CastRemoteScreen.qml"),
                          { router: host.router, texts: host.texts, library: rw.library,
                            playback: rw.playback || null, modals: rw.modals || null })
            } else if (host.page.screen === "SettingsScreen") {
                setSource(Qt.resolvedUrl("settings/SettingsScreen.qml"),
                          { router: host.router, texts: host.texts })
            } else if (host.page.screen === "SettingsSubpage") {
                setSource(Qt.resolvedUrl("settings/SettingsSubpage.qml"),
                          { router: host.router, texts: host.texts, tab: host.page.tab || "",
                            title: (host.page.titleKey && host.texts.current[host.page.titleKey]) || "" })
            } else if (host.page.screen === "RouteMessagePage") {
                sourceComponent = messageComponent
            } else {
                // Over the shell, the page brings the rail; inside a branch the shell shows it.
                setSource(Qt.resolvedUrl("PendingScreen.qml"),
                          { router: host.router, shell: host.shell, rail: host.page.branch < 0,
                            title: (host.page.titleKey && host.texts.current[host.page.titleKey]) || "KIVO",
                            backLabel: host.texts.current.back || "" })
                item.objectName = "fallback:" + host.page.screen
            }
        }
    }
    Component {
        id: messageComponent
        RouteMessagePage {
            text: host.texts.current[host.page.messageKey] || ""
        }
    }
}
