import QtQuick
import QtQuick.Controls
import Kivo

// One page of a navigator: the QML file its route names, given the services
// and the page's inputs it declares properties for (the loader hands each
// screen only those). In the TV layout the page hands its focus on to its
// screen, so that the screen's own first focus takes the keys.
FocusScope {
    id: host
    required property var page
    required property KivoRouter router
    required property QtObject shell
    required property Texts texts
    objectName: "page:" + page.path
    readonly property var window: ApplicationWindow.window
    readonly property string title: (page.titleKey && texts.current[page.titleKey]) || ""
    // A root object of the window; null where the window has none.
    function service(name) {
        return (window && window[name]) || null
    }

    // In the TV layout an arrow that reaches the page while the screen itself
    // holds the focus moves it onto the screen's first stop (unless the screen
    // takes the arrows itself, as the full-screen player does).
    Keys.onPressed: (event) => {
        const screen = loader.item
        if (!loader.focus || !screen || screen.holdsArrowKeys === true || !host.window
                || host.window.activeFocusItem !== screen)
            return
        if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down && event.key !== Qt.Key_Left
                && event.key !== Qt.Key_Right)
            return
        if (SpatialNavigator.next(screen, true)) {
            event.accepted = true
            return
        }
        const first = screen.nextItemInFocusChain(true)
        let inside = false
        for (let p = first ? first.parent : null; p && !inside; p = p.parent)
            inside = p === screen
        if (inside) {
            first.forceActiveFocus(Qt.TabFocusReason)
            event.accepted = true
        }
    }

    ScreenLoader {
        id: loader
        anchors.fill: parent
        focus: !!host.shell && host.shell.tvShell === true
        services: ({
            router: host.router, shell: host.shell, texts: host.texts,
            library: host.service("library"),
            playback: host.service("playback"),
            modals: host.service("modals"),
            messenger: host.service("messenger"),
            parental: host.service("parental"),
            actions: host.service("itemActions"),
            sports: host.service("sports"),
            captionStyle: host.service("captionStyle"),
            profiles: host.service("profiles"),
            welcome: host.service("welcome")
        })
        inputs: ({
            item: host.page.extra, pageKey: host.page.key, tab: host.page.tab || "",
            title: host.page.qml === "PendingScreen.qml" ? host.title || "KIVO" : host.title,
            // Over the shell, the page brings the rail; inside a branch the shell shows it.
            rail: host.page.branch < 0,
            backLabel: host.texts.current.back || "",
            text: host.texts.current[host.page.messageKey] || ""
        })
        source: Qt.resolvedUrl(host.page.qml)
        onItemChanged: {
            if (item && host.page.qml === "PendingScreen.qml")
                item.objectName = "fallback:" + host.page.screen
        }
    }
}
