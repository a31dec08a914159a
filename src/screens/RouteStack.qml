import QtQuick
import QtQuick.Controls
import Kivo

// Renders one navigator of the router: the root one (scope -1) or a branch.
// The router owns the stack; this view follows its change signals.
StackView {
    id: stack
    required property KivoRouter router
    required property QtObject shell
    required property Texts texts
    required property int scope

    function pages() {
        return scope < 0 ? router.rootPages() : router.branchPages(scope)
    }
    function props(page) {
        return { page: page, router: router, shell: shell, texts: texts }
    }
    function sync(op) {
        const list = pages()
        if (op === "push" && list.length > 0) {
            const top = list[list.length - 1]
            push(pageComponent, props(top), top.instant ? StackView.Immediate : StackView.PushTransition)
        } else if (op === "pop" && depth > 1) {
            pop()
        } else if (op === "truncate" && list.length > 0 && depth > list.length) {
            pop(get(list.length - 1), StackView.Immediate)
        } else {
            clear(StackView.Immediate)
            for (let i = 0; i < list.length; ++i)
                push(pageComponent, props(list[i]), StackView.Immediate)
        }
    }

    Component {
        id: pageComponent
        RoutePage {}
    }
    Connections {
        target: stack.router
        enabled: stack.scope < 0
        function onRootChanged(op) { stack.sync(op) }
    }
    Connections {
        target: stack.router
        enabled: stack.scope >= 0
        function onBranchChanged(branch, op) {
            if (branch === stack.scope)
                stack.sync(op)
        }
    }
    Component.onCompleted: sync("reset")
}
