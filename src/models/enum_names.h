#pragma once

#include <QLatin1String>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace kivo {

// Stored enum names: a table indexed by the value's declaration position.
template <std::size_t N>
using EnumNames = std::array<const char *, N>;

// The value whose name equals `text` exactly (letter case counts).
template <typename E, std::size_t N>
std::optional<E> enumFromName(const EnumNames<N> &names, const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        if (*text == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
QString enumName(const EnumNames<N> &names, E value) {
    return QLatin1String(names[static_cast<std::size_t>(value)]);
}

} // namespace kivo
