/*
 * Maps enum values to their stored names and back through one constant array, where the position
 * of a name is the value of its enumerator. Writing indexes the array, and reading scans it and
 * casts the index back, so reordering or inserting enumerators requires the same change in the
 * names.
 */
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kivo {

// Name table of an enum class whose values are 0..N-1 in declaration order.
// Stored forms use the exact names (letter case counts).
//
//   inline constexpr EnumNames<MediaKind, 6> kMediaKindNames{"MediaKind", {"local", ...}};
template <typename E, std::size_t N>
struct EnumNames {
    const char *typeName;
    // Needs exactly N entries: a shorter list compiles, but leaves null pointers at the end.
    std::array<const char *, N> names;

    static constexpr std::size_t size() { return N; }
    static constexpr E at(std::size_t index) { return static_cast<E>(index); }
    static constexpr std::array<E, N> values() {
        std::array<E, N> out{};
        for (std::size_t i = 0; i < N; ++i)
            out[i] = static_cast<E>(i);
        return out;
    }

    // The value isn't checked against N, so one cast from a stored number must be in range
    // already.
    QLatin1String name(E value) const { return QLatin1String(names[static_cast<std::size_t>(value)]); }
    std::string_view stdName(E value) const { return names[static_cast<std::size_t>(value)]; }
    // "Type.value".
    QString qualifiedName(E value) const {
        return QLatin1String(typeName) + QLatin1Char('.') + name(value);
    }

    std::optional<E> fromName(QStringView text) const {
        for (std::size_t i = 0; i < N; ++i) {
            // The first match wins if a name occurs twice.
            if (text == QLatin1String(names[i]))
                return static_cast<E>(i);
        }
        return std::nullopt;
    }
    std::optional<E> fromName(std::string_view text) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (text == names[i])
                return static_cast<E>(i);
        }
        return std::nullopt;
    }
    E fromName(QStringView text, E fallback) const { return fromName(text).value_or(fallback); }
};

} // namespace kivo
