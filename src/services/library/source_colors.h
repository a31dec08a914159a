#pragma once

#include "models/iptv_source.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// The ten source colours (ARGB), in the order swatches and default colours use.
inline constexpr std::array<std::uint32_t, 10> kSourceColorPalette{
    0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF43A047, 0xFF00ACC1,
    0xFF1E88E5, 0xFF5E35B1, 0xFFD81B60, 0xFF6D4C41, 0xFF78909C};

// The stored form of a colour: "#" and six upper-case hexadecimal digits of
// its red, green and blue (alpha dropped).
QString encodeSourceColor(std::uint32_t argb);

// A colour from six hexadecimal digits (RGB, alpha FF) or eight (ARGB),
// trimmed, with or without a leading "#"; nothing for anything else.
std::optional<std::uint32_t> parseSourceColor(const QString &text);

// The first colour of the default palette whose RGB part none of `colors`
// has (alpha ignored; unreadable colours are skipped); when all are taken,
// the palette entry at `count` modulo 10. As stored: "#RRGGBB", upper case.
QString nextDefaultSourceColor(const QStringList &colors, int count);

// The sources in order, each without a colour given the next default colour
// of the sources before it (colours handed out in this pass count as used).
std::vector<IptvSource> assignMissingSourceColors(const std::vector<IptvSource> &sources);

} // namespace kivo
