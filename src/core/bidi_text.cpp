/*
 * Puts U+2068 and U+2069 around text that holds a right-to-left character.
 */
#include "core/bidi_text.h"

namespace kivo {

namespace {

bool hasRightToLeft(const QString &text) {
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL)
            return true;
    }
    return false;
}

} // namespace

QString bidiIsolated(const QString &text) {
    // Text that already starts and ends with the pair is not wrapped again.
    if (!hasRightToLeft(text) || (text.startsWith(QChar(0x2068)) && text.endsWith(QChar(0x2069))))
        return text;
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace kivo
