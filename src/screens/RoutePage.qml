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

    // True while the screen itself, not one of its controls, holds the focus
    // in the TV layout (and the screen does not take the arrows itself, as
    // the full-screen player does).
    function screenHoldsFocus() {
        const screen = loader.item
        return loader.focus && !!screen && screen.holdsArrowKeys !== true && !!host.window
                && host.window.activeFocusItem === screen
    }
    // Moves the focus from the screen onto its first stop, else the first
    // focus-chain item inside it; false when it has neither.
    function focusFirstStop() {
        const screen = loader.item
        if (SpatialNavigator.next(screen, true))
            return true
        const first = screen.nextItemInFocusChain(true)
        let inside = false
        for (let p = first ? first.parent : null; p && !inside; p = p.parent)
            inside = p === screen
        if (inside)
            first.forceActiveFocus(Qt.TabFocusReason)
        return inside
    }

    // True when `f` is nothing or holds this page inside it, while this page
    // is the top page of the window's own navigator.
    function focusRestsAbove(f) {
        if (host.page.branch >= 0 || host.StackView.status !== StackView.Active)
            return false
        if (!f)
            return true
        for (let p = host.parent; p; p = p.parent)
            if (p === f)
                return true
        return false
    }

    // An arrow that reaches the page while the screen holds the focus moves
    // it onto the screen's first stop.
    Keys.onPressed: (event) => {
        if (!host.screenHoldsFocus())
            return
        if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down && event.key !== Qt.Key_Left
                && event.key !== Qt.Key_Right)
            return
        if (host.focusFirstStop())
            event.accepted = true
    }

    // A screen that opens holding the focus itself hands it on to its first
    // stop once its controls are built (rows may arrive a little later).
    Timer {
        id: openingFocus
        interval: 50
        repeat: true
        property int tries: 0
        onTriggered: {
            if (++tries > 40) {
                stop()
                return
            }
            const f = host.window ? host.window.activeFocusItem : null
            // The focus rests on a scope above the page (the page that held it
            // went before this one was built): the page on top takes it.
            if (host.focusRestsAbove(f)) {
                loader.forceActiveFocus()
                return
            }
            // Done once a control (or another page) took the focus, or after two seconds.
            const elsewhere = !!f && f !== loader.item && f !== loader && f !== host
            if (elsewhere || (host.screenHoldsFocus() && host.focusFirstStop()))
                stop()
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
            if (item && focus) {
                openingFocus.tries = 0
                openingFocus.restart()
            }
        }
    }
}
