#include "services/library/source_colors.h"

#include <array>

namespace kivo {

namespace {

constexpr std::array<std::uint32_t, 10> kPalette{0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF43A047, 0xFF00ACC1,
                                                 0xFF1E88E5, 0xFF5E35B1, 0xFFD81B60, 0xFF6D4C41, 0xFF78909C};

QString storedForm(std::uint32_t argb) {
    return QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace

std::optional<std::uint32_t> parseSourceColor(const QString &text) {
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    for (QChar c : hex) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    bool ok = false;
    const std::uint32_t value = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return hex.size() == 6 ? (0xFF000000u | value) : value;
}

QString nextDefaultSourceColor(const QStringList &colors, int count) {
    std::array<bool, kPalette.size()> taken{};
    for (const QString &c : colors) {
        const auto parsed = parseSourceColor(c);
        if (!parsed)
            continue;
        for (std::size_t i = 0; i < kPalette.size(); ++i) {
            if ((kPalette[i] & 0xFFFFFF) == (*parsed & 0xFFFFFF))
                taken[i] = true;
        }
    }
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
        if (!taken[i])
            return storedForm(kPalette[i]);
    }
    const int n = int(kPalette.size());
    return storedForm(kPalette[std::size_t(((count % n) + n) % n)]);
}

} // namespace kivo
