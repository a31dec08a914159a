/*
 * Holds a text field's settings and its editing flag, which on the TV shell separates moving past
 * a field from typing in it. The select key starts editing; the back key, lost focus, disabling
 * the field or leaving the TV shell ends it. tvKey() answers with a code that tells the caller
 * whether the key was used or where to move.
 */
#include "widgets/kivo_text_field_state.h"
#include "widgets/assign_field.h"

#include "platform/tv_platform.h"
#include "widgets/tv/tv_keys.h"

namespace kivo {

KivoTextFieldState::KivoTextFieldState(QObject *parent)
    : QObject(parent), m_tvShell(TvPlatform::isTvShell()) {}

void KivoTextFieldState::setTvShell(bool value) {
    if (!assignField(m_tvShell, value))
        return;
    // Cleared directly instead of through setEditing(), so that one changed() covers both values.
    if (!m_tvShell)
        m_editing = false;
    emit changed();
}

void KivoTextFieldState::setEnabled(bool value) {
    if (!assignField(m_enabled, value))
        return;
    // Enabling the field again doesn't resume editing.
    if (!m_enabled)
        m_editing = false;
    emit changed();
}

void KivoTextFieldState::setObscure(bool value) {
    if (assignField(m_obscure, value))
        emit changed();
}

void KivoTextFieldState::setMaxLines(int value) {
    if (assignField(m_maxLines, value))
        emit changed();
}

void KivoTextFieldState::setKeyboard(Keyboard value) {
    if (assignField(m_keyboard, value))
        emit changed();
}

void KivoTextFieldState::setSmartDashes(Smart value) {
    if (assignField(m_smartDashes, value))
        emit changed();
}

void KivoTextFieldState::setSmartQuotes(Smart value) {
    if (assignField(m_smartQuotes, value))
        emit changed();
}

// Deferral overrides even an explicit keyboard; the line count decides only when none was set.
KivoTextFieldState::Keyboard KivoTextFieldState::effectiveKeyboard() const {
    if (deferred())
        return Keyboard::none;
    if (m_keyboard != Keyboard::unset)
        return m_keyboard;
    return m_maxLines > 1 ? Keyboard::multiline : Keyboard::text;
}

// Left unset, the feature is on for plain text and off for obscured text.
bool KivoTextFieldState::smartOn(Smart value) const {
    if (value != Smart::unset)
        return value == Smart::on;
    return !m_obscure;
}

void KivoTextFieldState::setEditing(bool value) {
    if (assignField(m_editing, value))
        emit changed();
}

void KivoTextFieldState::beginEditing() {
    if (m_tvShell && m_enabled)
        setEditing(true);
}

void KivoTextFieldState::endEditing() {
    setEditing(false);
}

// Gaining focus alone doesn't start editing.
void KivoTextFieldState::focusChanged(bool hasFocus) {
    if (!hasFocus)
        setEditing(false);
}

// The result tells the caller whether the press was used up here; false leaves it free for other
// handling.
bool KivoTextFieldState::back() {
    if (!m_editing)
        return false;
    setEditing(false);
    return true;
}

int KivoTextFieldState::tvKey(int key, bool autoRepeat) {
    if (!m_tvShell)
        return NotHandled;
    if (!m_editing) {
        if (isTvSelectKey(key)) {
            // Repeats of a held select key are still consumed, but only a fresh press starts
            // editing.
            if (!autoRepeat)
                beginEditing();
            return Handled;
        }
        switch (key) {
        case Qt::Key_Left:
            return MoveLeft;
        case Qt::Key_Right:
            return MoveRight;
        case Qt::Key_Up:
            return MoveUp;
        case Qt::Key_Down:
            return MoveDown;
        default:
            return NotHandled;
        }
    }
    // While editing, every other key, arrows included, is reported as not handled, and so is a
    // repeated back key.
    if (isTvBackKey(key) && !autoRepeat) {
        endEditing();
        return Handled;
    }
    return NotHandled;
}

} // namespace kivo
