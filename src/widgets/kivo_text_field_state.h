#pragma once

#include <QObject>

namespace kivo {

// The app's text field behind the deferred TV keyboard. Outside the TV shell
// the field is editable at once. Inside it the field stays read-only and asks
// for no keyboard until editing begins (a tap, or Select while focused, when
// enabled); Back or losing focus ends editing.
class KivoTextFieldState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool tvShell READ tvShell WRITE setTvShell NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool obscure READ obscure WRITE setObscure NOTIFY changed)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY changed)
    Q_PROPERTY(Keyboard keyboard READ keyboard WRITE setKeyboard NOTIFY changed)
    Q_PROPERTY(Smart smartDashes READ smartDashes WRITE setSmartDashes NOTIFY changed)
    Q_PROPERTY(Smart smartQuotes READ smartQuotes WRITE setSmartQuotes NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool deferred READ deferred NOTIFY changed)
    Q_PROPERTY(bool readOnly READ deferred NOTIFY changed)
    Q_PROPERTY(Keyboard effectiveKeyboard READ effectiveKeyboard NOTIFY changed)
    Q_PROPERTY(bool smartDashesOn READ smartDashesOn NOTIFY changed)
    Q_PROPERTY(bool smartQuotesOn READ smartQuotesOn NOTIFY changed)
    Q_PROPERTY(bool interactiveSelection READ interactiveSelection NOTIFY changed)
    Q_PROPERTY(QString obscuringCharacter READ obscuringCharacter CONSTANT)

public:
    // `unset` picks from the line count; `none` asks for no keyboard.
    enum class Keyboard { unset, none, text, multiline, number, url, email };
    Q_ENUM(Keyboard)
    // `unset` picks from the obscuring: off for secrets, on otherwise.
    enum class Smart { unset, off, on };
    Q_ENUM(Smart)

    explicit KivoTextFieldState(QObject *parent = nullptr);

    bool tvShell() const { return m_tvShell; }
    bool enabled() const { return m_enabled; }
    bool obscure() const { return m_obscure; }
    int maxLines() const { return m_maxLines; }
    Keyboard keyboard() const { return m_keyboard; }
    Smart smartDashes() const { return m_smartDashes; }
    Smart smartQuotes() const { return m_smartQuotes; }
    void setTvShell(bool value);
    void setEnabled(bool value);
    void setObscure(bool value);
    void setMaxLines(int value);
    void setKeyboard(Keyboard value);
    void setSmartDashes(Smart value);
    void setSmartQuotes(Smart value);

    bool editing() const { return m_editing; }
    bool deferred() const { return m_tvShell && !m_editing; }
    Keyboard effectiveKeyboard() const;
    bool smartDashesOn() const { return smartOn(m_smartDashes); }
    bool smartQuotesOn() const { return smartOn(m_smartQuotes); }
    bool interactiveSelection() const { return !deferred() || !m_obscure; }
    QString obscuringCharacter() const { return QStringLiteral("\u2022"); }

    // Editing begins only in the TV shell and only while enabled.
    Q_INVOKABLE void beginEditing();
    Q_INVOKABLE void endEditing();
    // Losing focus ends editing.
    Q_INVOKABLE void focusChanged(bool hasFocus);
    // The Back key: true when it ended editing (the key is then used up).
    Q_INVOKABLE bool back();
    // A key down or repeat reaching the field in the TV shell: NotHandled
    // passes it on (to the field's own handling), Handled uses it up, and a
    // direction asks the caller to move focus that way. Not editing, Select
    // begins editing and the arrows move focus; editing, a back key ends it.
    enum KeyResult { NotHandled = -1, Handled = 0, MoveLeft, MoveRight, MoveUp, MoveDown };
    Q_ENUM(KeyResult)
    Q_INVOKABLE int tvKey(int key, bool autoRepeat);

signals:
    void changed();

private:
    bool smartOn(Smart value) const;
    void setEditing(bool value);

    bool m_tvShell = false;
    bool m_enabled = true;
    bool m_obscure = false;
    int m_maxLines = 1;
    Keyboard m_keyboard = Keyboard::unset;
    Smart m_smartDashes = Smart::unset;
    Smart m_smartQuotes = Smart::unset;
    bool m_editing = false;
};

} // namespace kivo
