#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The text trimmed, or none when it is absent or blank.
inline std::optional<QString> trimmedOrNone(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace kivo
