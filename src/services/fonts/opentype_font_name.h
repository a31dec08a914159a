#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kivo {

// The family name of an OpenType or TrueType font, read from the name table
// of its bytes: the typographic family (name 16) before the family (name 1),
// Windows Unicode before Macintosh Roman, English before other languages,
// the first record among equals. A collection (.ttc, .otc) gives the name of
// its first font. Short, truncated or foreign bytes give nothing.
std::optional<QString> readOpenTypeFamilyName(const QByteArray &bytes);

} // namespace kivo
