#pragma once

#include <QLatin1String>
#include <QStringView>
#include <initializer_list>
#include <span>

namespace kivo {

// No code unit above U+007F.
inline bool isAscii(QStringView text) noexcept {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

inline bool isAsciiLetter(QChar c) noexcept {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

inline char16_t asciiLower(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// `text` holds `lowerNeedle` (lower-case ASCII) at `at`, ASCII letters matched in either case.
inline bool hasAsciiCaselessAt(QStringView text, qsizetype at, const char *lowerNeedle) noexcept {
    const char16_t *p = text.utf16() + at;
    const qsizetype left = text.size() - at;
    for (qsizetype k = 0; lowerNeedle[k]; ++k)
        if (k == left || asciiLower(p[k]) != char16_t(static_cast<unsigned char>(lowerNeedle[k])))
            return false;
    return true;
}

// `text` holds one of the lower-case ASCII needles with ASCII letters matched in either case;
// no other character matches. One pass, cheaper than Unicode caseless searches.
inline bool containsAsciiCaseless(QStringView text, std::span<const char *const> lowerNeedles) noexcept {
    for (const char *needle : lowerNeedles)
        if (!needle[0])
            return true;
    const char16_t *p = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = asciiLower(p[i]);
        for (const char *needle : lowerNeedles)
            if (c == char16_t(static_cast<unsigned char>(needle[0])) && hasAsciiCaselessAt(text, i, needle))
                return true;
    }
    return false;
}

inline bool containsAsciiCaseless(QStringView text,
                                  std::initializer_list<const char *> lowerNeedles) noexcept {
    return containsAsciiCaseless(text,
                                 std::span<const char *const>(lowerNeedles.begin(), lowerNeedles.size()));
}

inline bool containsAsciiCaseless(QStringView text, const char *lowerNeedle) noexcept {
    return containsAsciiCaseless(text, {lowerNeedle});
}

} // namespace kivo
