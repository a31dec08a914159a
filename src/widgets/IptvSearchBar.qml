import QtQuick
import QtQuick.Controls
import Kivo

// A search field with a clear button while it holds text. Every edit reports
// the whole text at once; the clear button empties the field, then reports
// `cleared` and an edit to "". Searching, trimming and debouncing are the
// caller's business. `countText` shows at the end while the field is empty.
KivoTextField {
    id: bar
    objectName: "iptvSearchBar"
    property string hintText
    property bool autofocus: false
    property string countText
    property Texts texts: null
    property string clearLabel: texts ? texts.current.clear : ""
    signal edited(string text)
    signal cleared()

    placeholderText: hintText
    focus: autofocus
    // The icon's side and the count's side trade places when mirrored.
    readonly property real iconPadding: 36
    readonly property real endPadding: clearButton.visible ? 40 : (countLabel.visible ? countLabel.implicitWidth + 20 : 12)
    leftPadding: LayoutMirroring.enabled ? endPadding : iconPadding
    rightPadding: LayoutMirroring.enabled ? iconPadding : endPadding
    inputMethodHints: Qt.ImhNoAutoUppercase
    EnterKey.type: Qt.EnterKeySearch
    onTextEdited: bar.edited(text)
    Component.onCompleted: if (autofocus) forceActiveFocus()

    function clearText() {
        clear()
        bar.cleared()
        bar.edited("")
    }

    AppIcon {
        objectName: "searchBarIcon"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: bar.activeFocus ? Theme.accentBright : Theme.textSecondary
    }
    IconButton {
        id: clearButton
        objectName: "searchBarClear"
        visible: bar.text.length > 0
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: Math.min(implicitHeight, bar.height)
        width: height
        iconName: "close"
        iconSize: 20
        iconColor: Theme.textSecondary
        focusPolicy: Qt.NoFocus
        tip: bar.clearLabel
        onClicked: bar.clearText()
    }
    AppText {
        id: countLabel
        objectName: "searchBarCount"
        visible: bar.text.length === 0 && bar.countText.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: bar.countText
        color: Theme.textSecondary
        style: Theme.caption
    }
}
