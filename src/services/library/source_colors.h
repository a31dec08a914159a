#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kivo {

// A colour from six hexadecimal digits (RGB, alpha FF) or eight (ARGB),
// trimmed, with or without a leading "#"; nothing for anything else.
std::optional<std::uint32_t> parseSourceColor(const QString &text);

// The first colour of the default palette whose RGB part none of `colors`
// has (alpha ignored; unreadable colours are skipped); when all are taken,
// the palette entry at `count` modulo 10. As stored: "#RRGGBB", upper case.
QString nextDefaultSourceColor(const QStringList &colors, int count);

} // namespace kivo
