import QtQuick
import QtQuick.Controls
import Kivo

// The app's one text field. In the TV shell the on-screen keyboard opens only
// once the user selects the field; elsewhere it is editable at once.
TextField {
    id: field
    objectName: "kivoTextField"
    property bool obscure: false
    property int maxLines: 1
    // KivoTextFieldState.Keyboard: 0 unset, 1 none, 2 text, 3 multiline,
    // 4 number, 5 url, 6 email; Smart: 0 unset, 1 off, 2 on.
    property int keyboard: 0
    property int smartDashes: 0
    property int smartQuotes: 0
    property bool autocorrect: true
    property bool suggestions: true
    property string errorText
    readonly property alias fieldState: model

    KivoTextFieldState {
        id: model
        enabled: field.enabled
        obscure: field.obscure
        maxLines: field.maxLines
        keyboard: field.keyboard
        smartDashes: field.smartDashes
        smartQuotes: field.smartQuotes
    }

    echoMode: obscure ? TextInput.Password : TextInput.Normal
    passwordCharacter: model.obscuringCharacter
    readOnly: model.readOnly
    selectByMouse: model.interactiveSelection
    color: Theme.textMain
    placeholderTextColor: Theme.textSecondary
    // The layout's start edge, whatever the script (the right one when mirrored).
    horizontalAlignment: TextInput.AlignLeft
    inputMethodHints: {
        var hints = Qt.ImhNone
        switch (model.effectiveKeyboard) {
        case 1: hints |= Qt.ImhNoPredictiveText; break
        case 4: hints |= Qt.ImhDigitsOnly; break
        case 5: hints |= Qt.ImhUrlCharactersOnly; break
        case 6: hints |= Qt.ImhEmailCharactersOnly; break
        case 3: hints |= Qt.ImhMultiLine; break
        }
        if (obscure)
            hints |= Qt.ImhSensitiveData | Qt.ImhHiddenText
        if (!autocorrect || !suggestions)
            hints |= Qt.ImhNoPredictiveText
        return hints
    }
    // A focus stop of the TV layout, read-only until Select.
    TvFocus.stop: model.tvShell
    TvFocus.enabled: field.enabled
    onActiveFocusChanged: model.focusChanged(activeFocus)
    Keys.onPressed: function(event) {
        const r = model.tvKey(event.key, event.isAutoRepeat)
        if (r > KivoTextFieldState.Handled && !SpatialNavigator.move(field, r - KivoTextFieldState.MoveLeft))
            SpatialNavigator.moveInChain(field, r - KivoTextFieldState.MoveLeft)
        event.accepted = r !== KivoTextFieldState.NotHandled
    }
    TapHandler { onTapped: model.beginEditing() }

    background: Rectangle {
        implicitHeight: 48
        radius: Theme.radiusLg
        color: Theme.raised
        border.width: field.activeFocus ? 2 : 1
        border.color: field.errorText.length > 0 ? Theme.accent
                      : field.activeFocus ? Theme.accent : Theme.outline
    }
}
