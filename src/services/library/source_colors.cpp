/*
 * Converts source colours between their number and text forms and hands out palette colours to
 * sources that lack one. Handing out parses the colours already in use, so differences in case,
 * "#" or alpha do not hide a palette entry that is taken.
 */
#include "services/library/source_colors.h"

namespace kivo {

QString encodeSourceColor(std::uint32_t argb) {
    // Padded to six digits, so 0xFF00ACC1 gives "#00ACC1" with its leading zeros.
    return QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<std::uint32_t> parseSourceColor(const QString &text) {
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    // toUInt in base 16 would also accept a "0x" prefix or a sign; "0x1234" has six characters and
    // is turned down here.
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
    std::array<bool, kSourceColorPalette.size()> taken{};
    for (const QString &c : colors) {
        const auto parsed = parseSourceColor(c);
        if (!parsed)
            continue;
        for (std::size_t i = 0; i < kSourceColorPalette.size(); ++i) {
            if ((kSourceColorPalette[i] & 0xFFFFFF) == (*parsed & 0xFFFFFF))
                taken[i] = true;
        }
    }
    for (std::size_t i = 0; i < kSourceColorPalette.size(); ++i) {
        if (!taken[i])
            return encodeSourceColor(kSourceColorPalette[i]);
    }
    const int n = int(kSourceColorPalette.size());
    // The second modulo keeps a negative count in range: -1 gives -1, then 9.
    return encodeSourceColor(kSourceColorPalette[std::size_t(((count % n) + n) % n)]);
}

std::vector<IptvSource> assignMissingSourceColors(const std::vector<IptvSource> &sources) {
    std::vector<IptvSource> out;
    out.reserve(sources.size());
    QStringList colors;
    for (const IptvSource &source : sources) {
        IptvSource next = source;
        // The count is the number of sources handled so far, so with the whole palette taken the
        // eleventh source gets entry 0.
        if (!next.color || next.color->trimmed().isEmpty())
            next.color = nextDefaultSourceColor(colors, int(out.size()));
        colors.append(next.color.value_or(QString()));
        out.push_back(std::move(next));
    }
    return out;
}

} // namespace kivo
