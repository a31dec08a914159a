/*
 * Computes FNV-1a hashes in 64 and 32 bits, either fed piece by piece through a struct whose
 * `value` is the running hash, or in one call through the free functions. The order of the pieces
 * matters, and a fresh struct is needed for each new hash.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace kivo {

// FNV-1a: stable across runs and processes (unlike qHash, which is seeded).
struct Fnv1a64 {
    static constexpr std::uint64_t kOffset = 14695981039346656037ull;
    static constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t value = kOffset;

    void addByte(std::uint8_t b) noexcept {
        // XOR comes before the multiplication; swapping them gives other hashes. The unsigned
        // product wraps modulo 2^64 by design.
        value ^= b;
        value *= kPrime;
    }
    void addBytes(const char *data, qsizetype size) noexcept {
        for (qsizetype i = 0; i < size; ++i)
            addByte(static_cast<std::uint8_t>(data[i]));
    }
    void add(const QByteArray &bytes) noexcept { addBytes(bytes.constData(), bytes.size()); }
    // Hashes UTF-16 code units, low byte first.
    void add(QStringView text) noexcept {
        for (QChar c : text) {
            // "A" feeds 0x41 and then 0x00, so text hashes differently from a QByteArray holding
            // the same letters.
            addByte(static_cast<std::uint8_t>(c.unicode() & 0xff));
            addByte(static_cast<std::uint8_t>(c.unicode() >> 8));
        }
    }
    void addUInt64(std::uint64_t v) noexcept {
        // Shifting takes the low byte first on every machine, whatever its own byte order.
        for (int i = 0; i < 8; ++i)
            addByte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A separator so that ("ab","c") and ("a","bc") differ.
    void addSeparator() noexcept { addByte(0x1f); }
};

struct Fnv1a32 {
    static constexpr std::uint32_t kOffset = 2166136261u;
    static constexpr std::uint32_t kPrime = 16777619u;
    std::uint32_t value = kOffset;

    void addByte(std::uint8_t b) noexcept {
        value ^= b;
        value *= kPrime;
    }
    void add(const QByteArray &bytes) noexcept {
        for (char c : bytes)
            addByte(static_cast<std::uint8_t>(c));
    }
};

inline std::uint64_t fnv1a64(const QByteArray &bytes) noexcept {
    Fnv1a64 h;
    h.add(bytes);
    return h.value;
}
inline std::uint64_t fnv1a64(QStringView text) noexcept {
    Fnv1a64 h;
    h.add(text);
    return h.value;
}
inline std::uint32_t fnv1a32(const QByteArray &bytes) noexcept {
    Fnv1a32 h;
    h.add(bytes);
    return h.value;
}
// Sixteen lower-case hex digits.
inline QString fnv1a64Hex(std::uint64_t v) {
    // Zero padding keeps the width fixed: 255 gives "00000000000000ff".
    return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0'));
}

} // namespace kivo
