import QtQuick
import QtQuick.Controls
import Kivo

// A PIN field: digits only, at most eight, obscured, with the number
// keyboard; its label above and its error line below.
FocusScope {
    id: root
    objectName: "pinField"
    property string label
    property string text
    property string errorText
    property bool submitsOnEnter: true
    // Takes the focus when shown.
    property bool autoFocus: false
    property alias input: field
    signal edited(string text)
    signal submitted()

    implicitWidth: 280
    implicitHeight: column.implicitHeight

    function takeFocus() {
        if (root.autoFocus && root.visible)
            field.forceActiveFocus()
    }
    Component.onCompleted: takeFocus()
    onVisibleChanged: takeFocus()

    Column {
        id: column
        width: parent.width
        spacing: 6
        AppText {
            text: root.label
            color: Theme.textSecondary
            style: Theme.detail
        }
        KivoTextField {
            id: field
            objectName: "pinInput"
            width: parent.width
            focus: true
            obscure: true
            keyboard: 4
            maximumLength: 8
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,8}/ }
            text: root.text
            errorText: root.errorText
            onTextChanged: if (text !== root.text) root.edited(text)
            onAccepted: if (root.submitsOnEnter) root.submitted()
        }
        AppText {
            objectName: "pinError"
            visible: root.errorText.length > 0
            width: parent.width
            text: root.errorText
            color: Theme.accentLabel
            style: Theme.detail
            wrapMode: Text.Wrap
        }
    }
}
